/*
 * Fills in the workspace of stored app items from the storage declarations of the app that owns
 * them. One transaction covers the whole step: it reads the item keys, looks up each owning app's
 * declarations, derives a workspace from the key and writes it back, then records schema version
 * 20. An error on the way returns before the commit.
 */
#include "orchestrator/db/storage_scope_migration.h"

#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/definition_parse.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/db/storage_keys.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

struct StoredKey {
  std::string bucket_id, key, app_id;
};

// The declared entries of an app: `found` false when a built-in app has no spec row (its items are
// left alone); `entries` absent when the app declares nothing.
struct Declarations {
  bool found = true;
  std::optional<std::vector<def::StorageEntryDecl>> entries;
};

// Built-in apps are read from their spec row, other apps from the definition of their current
// version. In both lookups the outer optional tells whether a row exists and the inner one whether
// its column is non-null.
Result<Declarations, sql::DbError> declarations_of(sql::Connection& db, const std::string& app_id) {
  Declarations out;
  if (is_builtin_app_id(app_id)) {
    QV_TRY_ASSIGN(auto row, sql::query_optional(db, "SELECT storage_json FROM builtin_app_specs WHERE app_id=?1",
                                                {app_id}, sql::read_opt_text0));
    if (!row) {
      out.found = false;
      return out;
    }
    if (!*row) return out;
    auto decl = codec::from_text<def::StorageDecl>(**row);
    // An unreadable built-in declaration fails the migration, whereas an unreadable definition of
    // another app, below, counts as declaring nothing.
    if (!decl) return Err(sql::conversion_failed_error("Text", 0, decl.error().text()));
    out.entries = std::move(decl->entries);
    return out;
  }
  QV_TRY_ASSIGN(auto text, sql::query_optional(db,
                                               "SELECT v.definition FROM apps a JOIN app_versions v ON v.app_id=a.id "
                                               "AND v.version=a.current_version WHERE a.id=?1",
                                               {app_id}, sql::read_opt_text0));
  if (!text || !*text) return out;
  // Read from the stored text itself, as every stored definition is: a member given twice does not read.
  auto definition = codec::from_text<def::AppDefinition>(**text);
  if (!definition) return out;
  if (definition->storage) out.entries = std::move(definition->storage->entries);
  return out;
}

}  // namespace

Result<void, sql::DbError> storage_scope_migration(sql::Connection& db) {
  QV_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
  // All keys are collected before the first update, so no read cursor is open on the table while
  // its rows change.
  QV_TRY_ASSIGN(auto items,
                sql::collect_rows(db,
                                  "SELECT i.bucket_id,i.key,b.app_id FROM app_storage_items i JOIN app_storage_buckets b "
                                  "ON b.id=i.bucket_id ORDER BY i.bucket_id,i.key",
                                  {}, [](const sql::Row& r) -> Result<StoredKey, sql::DbError> {
                                    QV_TRY_ASSIGN(std::string a, r.text(0));
                                    QV_TRY_ASSIGN(std::string b, r.text(1));
                                    QV_TRY_ASSIGN(std::string c, r.text(2));
                                    return StoredKey{std::move(a), std::move(b), std::move(c)};
                                  }));
  std::string cached_app;
  Declarations cached;
  bool have_cache = false;
  for (const StoredKey& item : items) {
    // One cached entry is enough to avoid most repeats, since the ordering keeps a bucket's items
    // together. The flag marks the first pass, when cached_app is still empty and could equal an
    // empty app id.
    if (!have_cache || cached_app != item.app_id) {
      QV_TRY_ASSIGN(cached, declarations_of(db, item.app_id));
      cached_app = item.app_id;
      have_cache = true;
    }
    if (!cached.found) continue;
    std::optional<std::string> workspace =
        workspace_of_stored_key(cached.entries ? &*cached.entries : nullptr, item.key);
    // An absent workspace is written too, as NULL, so an item whose key matches no entry ends up
    // without one; only items skipped above keep their present value.
    QV_TRY(sql::execute(db, "UPDATE app_storage_items SET workspace_id = ?3 WHERE bucket_id = ?1 AND key = ?2",
                        {item.bucket_id, item.key, workspace}));
  }
  // Set inside the transaction, so the version and the updated rows take effect together or not at
  // all.
  QV_TRY(sql::execute_batch(db, "PRAGMA user_version=20"));
  return tx.commit();
}

}  // namespace qv::orch
