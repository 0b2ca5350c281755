/*
 * Loads the stored items of an app, pairs each with the entry of the current declaration that its
 * key belongs to, and hands them with both declarations to the compatibility check. Rows come from
 * every bucket of the app, so one account's data can stop the publication for all. They are all
 * held in memory at once.
 */
#include "orchestrator/storage/publish_check.h"

#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_decl_change.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/db/readers.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"

namespace qv::storage {

Result<void, CoreError> check_storage_publish(sql::Connection& db, std::string_view app_id,
                                              const def::AppDefinition& current, const def::AppDefinition& next) {
  // A definition without storage counts as one with no entries, so adding or dropping storage
  // altogether takes the same path.
  const def::StorageDecl old_decl = current.storage.value_or(def::StorageDecl{});
  const def::StorageDecl new_decl = next.storage.value_or(def::StorageDecl{});
  auto rows = sql::collect_rows(db,
                                "SELECT i.key,i.kind,i.content FROM app_storage_items i JOIN app_storage_buckets b ON "
                                "b.id=i.bucket_id WHERE b.app_id=?1",
                                {app_id}, orch::texts_from_row<3>);
  if (!rows) return Err(err_storage_publish_check_database_failed(app_id, rows.error().text));
  std::vector<validation::StoredStorageValue> stored;
  stored.reserve(rows->size());
  for (auto& [key, kind, content] : *rows) {
    auto value = json::parse(content);
    // Content is parsed as JSON whatever its kind, md included; one unreadable item ends the check
    // before any problems are gathered.
    if (!value) return Err(err_storage_stored_content_invalid(key));
    validation::StoredStorageValue v;
    // Stays in place when no current entry matches the key. Otherwise the first match in
    // declaration order wins.
    v.entry_id = "unknown";
    for (const def::StorageEntryDecl& e : old_decl.entries) {
      if (validation::storage_entry_matches_key(e, key)) {
        v.entry_id = e.id;
        break;
      }
    }
    // Moved only now, since the matching above and the parse error still need the key.
    v.key = std::move(key);
    v.value = std::move(value).value();
    // Any stored kind other than md is taken as json.
    v.kind = kind == "md" ? def::StorageKind::Md : def::StorageKind::Json;
    stored.push_back(std::move(v));
  }
  std::vector<std::string> problems = validation::check_storage_decl_change(old_decl, new_decl, stored);
  if (problems.empty()) return Ok();
  return Err(err_storage_publish_incompatible(app_id, std::move(problems)));
}

}  // namespace qv::storage
