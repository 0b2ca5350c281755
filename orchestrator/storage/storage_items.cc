/*
 * Reads and changes single stored items under optimistic concurrency. Put, delete and rename each
 * load the current item first, compare its revision with the expected one, and only then touch the
 * tables. The comparison and the change are separate statements, so they hold together only under
 * the caller's lock and transaction. Loading is strict, which means that a row with an unknown
 * kind or broken content also blocks its own replacement, deletion or renaming. Stops are reported
 * as an ItemFailure whose kind says which of its fields is filled.
 */
#include "orchestrator/storage/storage_items.h"

#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/db/utilities.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::storage {
namespace {

ItemFailure conflict(const std::optional<StoredItem>& current) {
  ItemFailure f;
  f.kind = ItemFailure::Kind::Conflict;
  // Left empty when nothing is stored, which tells the client that the revision it expected is
  // gone.
  if (current) f.current_revision = current->revision;
  return f;
}

ItemFailure database(sql::DbError e) {
  ItemFailure f;
  f.kind = ItemFailure::Kind::Database;
  f.database = std::move(e);
  return f;
}

ItemFailure failure(ItemFailure::Kind kind, std::string text = {}) {
  ItemFailure f;
  f.kind = kind;
  f.text = std::move(text);
  return f;
}

ItemFailure error(CoreError e) {
  ItemFailure f;
  f.kind = ItemFailure::Kind::Error;
  f.error = std::move(e);
  return f;
}

// Nothing expected matches only an empty key; an expected revision matches only an item with that
// same text. Expecting "r1" on an empty key is thus a conflict.
bool revision_matches(const std::optional<StoredItem>& current, const std::optional<std::string>& expected) {
  if (!expected) return !current.has_value();
  return current.has_value() && current->revision == *expected;
}

}  // namespace

std::string_view storage_kind_text(StorageKind kind) { return kind == StorageKind::Md ? "md" : "json"; }

std::string storage_bucket_id(std::string_view account_id, std::string_view app_id) {
  std::string bytes(account_id);
  // The zero byte keeps the two ids apart: without it "ab" with "c" and "a" with "bc" would hash
  // alike. Changing these bytes would give existing buckets new ids and leave their items
  // unreachable.
  bytes.push_back('\0');
  bytes.append(app_id);
  return orch::sha256_hex(std::string_view(bytes));
}

Result<std::optional<StoredItem>, CoreError> load_storage_item(sql::Connection& db, std::string_view bucket_id,
                                                               std::string_view key) {
  auto row = sql::query_optional(db, "SELECT kind,content,revision FROM app_storage_items WHERE bucket_id=?1 AND key=?2",
                                 {bucket_id, key}, orch::texts_from_row<3>);
  if (!row) return Err(err_storage_item_load_database_failed(key, row.error().text));
  // A missing row is a success with an empty optional, so callers must test both layers.
  if (!*row) return std::optional<StoredItem>();
  auto& [kind, content, revision] = **row;
  StoredItem item;
  if (kind == "json") item.kind = StorageKind::Json;
  else if (kind == "md") item.kind = StorageKind::Md;
  else return Err(err_storage_stored_kind_invalid(key));
  // Content is JSON text for both kinds; a markdown item is stored as a quoted JSON string.
  auto value = json::parse(content);
  if (!value) return Err(err_storage_stored_content_invalid(key));
  item.value = std::move(value).value();
  item.revision = std::move(revision);
  return std::optional<StoredItem>(std::move(item));
}

Result<std::string, ItemFailure> put_storage_item(sql::Connection& db, const StorageTarget& target,
                                                  const json::Value& value,
                                                  const std::optional<std::string>& expected_revision) {
  auto current = load_storage_item(db, target.bucket_id, target.key);
  if (!current) return Err(error(std::move(current).error()));
  if (!revision_matches(*current, expected_revision)) return Err(conflict(*current));
  // Computed before the first write, so a value that yields no revision leaves the tables
  // untouched. The kind takes part as well as the value.
  auto revision = validation::storage_value_revision(target.kind == StorageKind::Md, value);
  if (!revision) return Err(failure(ItemFailure::Kind::RevisionFailed, revision.error()));
  std::string content;
  json::write(content, value);
  // Creates the bucket row on first use and does nothing later. Workspace removal finds an
  // account's items through this table, so an item without its bucket row would be missed there.
  if (auto r = sql::execute(db, "INSERT INTO app_storage_buckets(id,account_id,app_id) VALUES(?1,?2,?3) ON CONFLICT DO NOTHING",
                            {target.bucket_id, target.account_id, target.app_id});
      !r) {
    return Err(database(std::move(r).error()));
  }
  const std::string now = orch::now_rfc3339();
  // One statement serves create and overwrite. On overwrite the kind and workspace are replaced
  // along with the content, so the target must carry the right values for both.
  if (auto r = sql::execute(db,
                            "INSERT INTO app_storage_items(bucket_id,key,kind,content,revision,updated_at,workspace_id) "
                            "VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(bucket_id,key) DO UPDATE SET kind=excluded.kind,"
                            "content=excluded.content,revision=excluded.revision,updated_at=excluded.updated_at,"
                            "workspace_id=excluded.workspace_id",
                            {target.bucket_id, target.key, storage_kind_text(target.kind), content, *revision, now,
                             target.workspace_id});
      !r) {
    return Err(database(std::move(r).error()));
  }
  return std::move(revision).value();
}

// Returns the item as it was before the delete. With no expected revision and an empty key the
// call succeeds and returns an empty optional.
Result<std::optional<StoredItem>, ItemFailure> delete_storage_item(sql::Connection& db, const StorageTarget& target,
                                                                   const std::optional<std::string>& expected_revision) {
  auto current = load_storage_item(db, target.bucket_id, target.key);
  if (!current) return Err(error(std::move(current).error()));
  if (!revision_matches(*current, expected_revision)) return Err(conflict(*current));
  if (auto r = sql::execute(db, "DELETE FROM app_storage_items WHERE bucket_id=?1 AND key=?2",
                            {target.bucket_id, target.key});
      !r) {
    return Err(database(std::move(r).error()));
  }
  return std::move(current).value();
}

// Moves an item to another key and returns its unchanged revision, since the content stays as it
// is. The update keeps the bucket of from, so both targets must name the same bucket.
Result<std::string, ItemFailure> rename_storage_item(sql::Connection& db, const StorageTarget& from,
                                                     const StorageTarget& to, std::string_view expected_revision) {
  auto source = load_storage_item(db, from.bucket_id, from.key);
  if (!source) return Err(error(std::move(source).error()));
  if (!*source) return Err(failure(ItemFailure::Kind::SourceMissing));
  if ((*source)->revision != expected_revision) return Err(conflict(*source));
  // The stored kind is compared with the target's because the update below does not write the
  // kind.
  if ((*source)->kind != to.kind) return Err(failure(ItemFailure::Kind::KindMismatch));
  auto existing = load_storage_item(db, to.bucket_id, to.key);
  if (!existing) return Err(error(std::move(existing).error()));
  // An occupied key is never overwritten. Renaming an item to its own key ends here too, as the
  // lookup finds the item itself.
  if (*existing) return Err(failure(ItemFailure::Kind::TargetExists));
  if (auto r = sql::execute(db, "UPDATE app_storage_items SET key=?3, workspace_id=?4 WHERE bucket_id=?1 AND key=?2",
                            {from.bucket_id, from.key, to.key, to.workspace_id});
      !r) {
    return Err(database(std::move(r).error()));
  }
  return (*source)->revision;
}

}  // namespace qv::storage
