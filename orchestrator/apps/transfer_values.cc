// The stored-values step of the account import.

#include "contract/error/catalogue_gen.h"
#include "contract/validation/json_equality.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/apps/transfer_import.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

// Limit in bytes for values without a declared entry; a value of exactly this size still passes.
constexpr std::size_t kAppValueMaxBytes = 1048576;

// Keeps the key and kind as the bundle gives them and derives only the bucket, from the account
// and the app id.
storage::StorageTarget plain_value_target(std::string_view account_id, const TransferValue& value) {
  return storage::StorageTarget{std::string(account_id), value.app_id, storage::storage_bucket_id(account_id, value.app_id),
                                value.key, std::nullopt, value.kind};
}

// Works back from the full key to the parts resolve_storage_target expects: the workspace, and for
// a collection the item id after the collection's path. With path "notes", the key "notes/a" gives
// the prefix "notes/" and the item "a".
Result<storage::StorageTarget, CoreError> import_value_target(std::string_view account_id, const TransferValue& value,
                                                              const def::StorageEntryDecl& entry) {
  const std::optional<std::string> workspace_id = storage::workspace_id_in_key(entry, value.key);
  if (!entry.collection) return storage::resolve_storage_target(account_id, value.app_id, entry, workspace_id, std::nullopt);
  QV_TRY_ASSIGN(std::string path, storage::resolve_workspace_storage_key(entry, workspace_id));
  const std::string prefix = path + "/";
  // Strictly longer, so a key that is only the prefix, such as "notes/", never yields an empty
  // item id. It falls through to the plain target, like a key outside the prefix.
  if (value.key.size() > prefix.size() && value.key.compare(0, prefix.size(), prefix) == 0) {
    return storage::resolve_storage_target(account_id, value.app_id, entry, workspace_id,
                                           value.key.substr(prefix.size()));
  }
  return plain_value_target(account_id, value);
}

// The declared entry that covers the value's key; none for an app value of a built-in app.
Result<std::optional<def::StorageEntryDecl>, CoreError> value_entry(sql::Connection& db, const TransferValue& value) {
  if (orch::is_builtin_app_id(value.app_id)) {
    QV_TRY_ASSIGN(auto runtime, load_builtin_runtime_spec(db, value.app_id));
    // For a built-in app neither a missing runtime spec nor an undeclared key is an error: the
    // value is then handled as an app value, with the size limit as its check.
    if (!runtime) return std::optional<def::StorageEntryDecl>();
    const def::StorageEntryDecl* entry = validation::find_storage_entry_for_key(true, value.key, *runtime);
    if (!entry) return std::optional<def::StorageEntryDecl>();
    if (entry->kind != value.kind) return Err(err_server_transfer_import_collection_kind_mismatch(value.app_id, value.key));
    return std::optional<def::StorageEntryDecl>(*entry);
  }
  // The inner join with the deleted_at filter finds live apps only. The apps step ran earlier in
  // the transaction, so an app from the same bundle is found here.
  auto text = sql::query_optional(db,
                                  "SELECT v.definition FROM apps a JOIN app_versions v ON v.app_id=a.id AND "
                                  "v.version=a.current_version WHERE a.id=?1 AND a.deleted_at IS NULL",
                                  {value.app_id}, sql::read_text0);
  if (!text) return Err(err_server_transfer_import_database_failed(text.error().text));
  if (!*text) return Err(err_server_transfer_import_app_not_found(value.app_id));
  auto definition = orch::read_stored_definition(**text);
  if (!definition) return Err(err_server_transfer_import_stored_app_definition_json_invalid(value.app_id, definition.error()));
  const def::StorageEntryDecl* entry = validation::find_storage_entry_for_key(false, value.key, *definition);
  // Unlike a built-in app, an installed app must declare the key, and a value without an entry
  // ends the import.
  if (!entry) return Err(err_server_transfer_import_storage_entry_not_found(value.app_id, value.key));
  if (entry->kind != value.kind) return Err(err_server_transfer_import_storage_kind_mismatch(value.app_id, value.key));
  return std::optional<def::StorageEntryDecl>(*entry);
}

}  // namespace

Result<void, CoreError> import_stored_values(sql::Connection& db, std::string_view account_id,
                                             const std::vector<TransferValue>& values,
                                             const std::set<std::string>& skipped_apps, TransferResult& result) {
  // A value ends in one of four ways: written and counted, already here and passed silently, named
  // as skipped, or an error that ends the whole import.
  for (const TransferValue& value : values) {
    const std::string label = "value:" + value.app_id + "/" + value.key;
    // Checked before value_entry, which would look for an entry in the definition that is
    // installed here, not in the one the value was saved with.
    if (skipped_apps.contains(value.app_id) || !validation::valid_storage_path(value.key)) {
      result.skipped.push_back(label);
      continue;
    }
    if (auto owned = storage::ensure_workspace_owned(db, account_id, value.workspace_id); !owned) {
      // Only NotFound means the workspace is not this account's; any other error is a real failure
      // and ends the import.
      if (owned.error().code != ErrorCode::NotFound) return Err(std::move(owned).error());
      result.skipped.push_back(label);
      continue;
    }

    QV_TRY_ASSIGN(auto entry, value_entry(db, value));
    storage::StorageTarget target;
    if (entry) {
      // A value that does not fit its declared entry ends the import instead of being skipped.
      QV_TRY(validation::validate_storage_value(*entry, value.content));
      QV_TRY_ASSIGN(target, import_value_target(account_id, value, *entry));
    } else {
      // Markdown is measured as the raw string, anything else as its serialized JSON, where quotes
      // and escapes count too.
      if (value.kind == def::StorageKind::Md) {
        if (!value.content.is_string()) return Err(err_server_transfer_import_md_not_string(value.app_id, value.key, std::nullopt));
        if (value.content.as_string().size() > kAppValueMaxBytes) {
          return Err(err_server_transfer_import_value_too_large(value.app_id, value.key));
        }
      } else if (json::to_string(value.content).size() > kAppValueMaxBytes) {
        return Err(err_server_transfer_import_value_too_large(value.app_id, value.key));
      }
      target = plain_value_target(account_id, value);
    }

    // Looked up under the resolved target, not the bundle's key. An existing item is never
    // overwritten: the same kind with equal JSON passes silently, anything else is named.
    QV_TRY_ASSIGN(auto stored, storage::load_storage_item(db, target.bucket_id, target.key));
    if (stored) {
      if (stored->kind != value.kind || !validation::json_values_equal(stored->value, value.content)) {
        result.skipped.push_back(label);
      }
      continue;
    }
    auto put = storage::put_storage_item(db, target, value.content, std::nullopt);
    if (put) {
      ++result.imported;
      continue;
    }
    using Kind = storage::ItemFailure::Kind;
    const storage::ItemFailure& failure = put.error();
    switch (failure.kind) {
      // The continue belongs to the outer loop, so the next value is taken up; the other cases all
      // return.
      case Kind::Conflict:
        result.skipped.push_back(label);
        continue;
      // The same failure is reported by kind: for Markdown as content that is not a string,
      // otherwise as a failed revision. Both pass on the failure's text.
      case Kind::RevisionFailed:
        if (value.kind == def::StorageKind::Md) {
          return Err(err_server_transfer_import_md_not_string(value.app_id, value.key, failure.text));
        }
        return Err(err_server_transfer_import_revision_failed(value.app_id, value.key, failure.text));
      case Kind::SerializationFailed:
        return Err(err_server_transfer_import_revision_failed(value.app_id, value.key, failure.text));
      // An error carried by the failure is returned unchanged; without one the case falls through
      // and the database text is reported.
      case Kind::Error:
        if (failure.error) return Err(*failure.error);
        [[fallthrough]];
      default:
        return Err(err_server_transfer_import_database_failed(failure.database.text));
    }
  }
  return Ok();
}

}  // namespace qv::apps
