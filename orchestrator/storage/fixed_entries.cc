/*
 * Lists, reads, writes and resets storage entries that hold one value per key, and maps failures
 * of the item layer to errors for the caller. Each operation takes the lock, loads the app's
 * declaration and checks the workspace before it touches a stored item. Keys are derived from the
 * declared entry and the address, not taken from the caller. Only write and reset commit; every
 * early return leaves the transaction to roll back.
 */
#include "orchestrator/storage/fixed_entries.h"

#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/storage/storage_decl.h"
#include "platform/sql/statement.h"

namespace qv::storage {
namespace {

// Conflict errors show the word null when the item has no current revision.
std::string revision_text(const std::optional<std::string>& r) { return r ? *r : std::string("null"); }

}  // namespace

// Takes the failure by value so that a ready-made error can be moved out. A failure of kind Error
// must carry one, because it is dereferenced unchecked; kinds without a case of their own are
// reported from the database text.
CoreError write_failure_error(ItemFailure f, std::string_view entry_id, std::string_view key) {
  switch (f.kind) {
    case ItemFailure::Kind::Conflict: return err_storage_item_write_conflict(key, revision_text(f.current_revision));
    case ItemFailure::Kind::RevisionFailed: return err_storage_revision_failed(key);
    case ItemFailure::Kind::SerializationFailed: return err_storage_stored_serialization_failed(key, f.text);
    case ItemFailure::Kind::Error: return std::move(*f.error);
    default: return err_storage_item_write_database_failed(entry_id, f.database.text);
  }
}

// Only a conflict and a ready-made error are told apart here. Any other kind, RevisionFailed and
// SerializationFailed included, is reported as a database failure of the reset.
CoreError reset_failure_error(ItemFailure f, std::string_view entry_id, std::string_view key) {
  switch (f.kind) {
    case ItemFailure::Kind::Conflict: return err_storage_item_reset_conflict(key, revision_text(f.current_revision));
    case ItemFailure::Kind::Error: return std::move(*f.error);
    default: return err_storage_item_reset_database_failed(entry_id, f.database.text);
  }
}

// The declaration drives the list, not the stored rows: a declared entry appears even when nothing
// is stored for it, and a stored item that no entry resolves to does not appear.
Result<StorageSnapshot, CoreError> list_storage_items(orch::OrchestratorState& state, const StorageAddress& at) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(auto definition, load_app_storage_decl(*db, at.app_id));
  if (!definition) return Err(err_storage_app_not_found(at.app_id));
  if (!definition->storage) return Err(err_storage_app_declaration_not_found(at.app_id));
  // Keeps the ownership check and the item loads of the loop in one transaction. Declared after
  // db, it is destroyed first, so the rollback happens before db goes away.
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_item_list_database_failed(at.app_id, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
  StorageSnapshot out;
  out.bucket_id = storage_bucket_id(at.account_id, at.app_id);
  for (const def::StorageEntryDecl& entry : definition->storage->entries) {
    if (entry.collection) continue;
    const bool scoped = validation::is_workspace_scoped(entry.key);
    // Without a workspace, scoped entries are left out instead of failing the whole list.
    if (scoped && !at.workspace_id) continue;
    QV_TRY_ASSIGN(std::string key, resolve_workspace_storage_key(entry, at.workspace_id));
    // A resolved key that does not fit its own template is skipped silently, so callers must not
    // expect a row for every declared entry.
    if (!validation::storage_key_matches_template(entry.key, key)) continue;
    QV_TRY_ASSIGN(auto item, load_storage_item(*db, out.bucket_id, key));
    // No revision marks an entry that is declared but not stored.
    out.items.push_back(storage_item_meta(entry, key, item ? std::optional<std::string>(item->revision) : std::nullopt));
  }
  return out;  // the transaction wrote nothing and rolls back
}

Result<StorageReadReply, CoreError> read_storage_item(orch::OrchestratorState& state, const StorageAddress& at,
                                                      std::string_view entry_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(auto definition, load_app_storage_decl(*db, at.app_id));
  if (!definition) return Err(err_storage_read_app_not_found(at.app_id));
  const def::StorageEntryDecl* entry = find_entry(*definition, entry_id);
  if (!entry) return Err(err_storage_entry_not_declared(entry_id));
  // A collection holds many documents, so the entry id alone does not say which one to read.
  if (entry->collection) return Err(err_storage_read_collection_needs_doc(entry_id));
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(at.account_id, at.app_id, *entry, at.workspace_id, std::nullopt));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_item_read_database_failed(entry_id, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
  QV_TRY_ASSIGN(auto item, load_storage_item(*db, target.bucket_id, target.key));
  StorageReadReply reply;
  // Nothing stored is not an error: the reply carries the declared kind and default, and has no
  // revision that a later write could name.
  if (!item) {
    reply.kind = entry->kind;
    reply.content = entry->default_;
    return reply;
  }
  // The declared kind may have changed since the item was stored. Refusing here keeps a caller
  // from getting content of a kind that the entry no longer declares.
  if (item->kind != entry->kind) return Err(err_storage_stored_kind_invalid(target.key));
  reply.kind = item->kind;
  reply.content = std::move(item->value);
  reply.revision = std::move(item->revision);
  reply.exists = true;
  return reply;
}

// Works in two locked phases with the value check between them. Nothing learned in the first phase
// is relied on in the second, apart from the copy of the entry, which tells whether the value
// check still holds.
Result<StorageOutcome<StorageWriteReply>, CoreError> write_storage_item(
    orch::OrchestratorState& state, const StorageAddress& at, std::string_view entry_id, const json::Value& value,
    const std::optional<std::string>& expected_revision) {
  // The value is checked against its entry before the database lock is taken for the write: checking a
  // value of several MiB takes a while, and under the lock every other request (refusals of other large
  // values included) would wait for it. The checks before it run under the lock first, in their order.
  def::StorageEntryDecl checked;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    QV_TRY_ASSIGN(auto definition, load_app_storage_decl(*db, at.app_id));
    if (!definition) return Err(err_storage_write_app_not_found(at.app_id));
    const def::StorageEntryDecl* entry = find_entry(*definition, entry_id);
    if (!entry) return Err(err_storage_entry_not_declared(entry_id));
    if (entry->collection) return Err(err_storage_write_collection_needs_doc(entry_id));
    // Only the error matters here; the target is resolved again under the second lock.
    QV_TRY(resolve_storage_target(at.account_id, at.app_id, *entry, at.workspace_id, std::nullopt));
    QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
    // A copy is needed because entry points into definition, which is destroyed with the lock at
    // the end of this block.
    checked = *entry;
  }
  QV_TRY(validation::validate_storage_value(checked, value));

  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_item_write_database_failed(entry_id, tx.error().text));
  // The app, its entry or the workspace may have changed while the lock was free, so all the
  // lookups run again, now inside the transaction that also holds the write.
  QV_TRY_ASSIGN(auto definition, load_app_storage_decl(*db, at.app_id));
  if (!definition) return Err(err_storage_write_app_not_found(at.app_id));
  const def::StorageEntryDecl* entry = find_entry(*definition, entry_id);
  if (!entry) return Err(err_storage_entry_not_declared(entry_id));
  if (entry->collection) return Err(err_storage_write_collection_needs_doc(entry_id));
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(at.account_id, at.app_id, *entry, at.workspace_id, std::nullopt));
  QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
  // The app changed in between: checked again against the entry as it is now.
  if (!(*entry == checked)) QV_TRY(validation::validate_storage_value(*entry, value));
  // The expected revision is compared in the same transaction as the change, so no other write can
  // slip in between. A mismatch comes back as a Conflict failure.
  auto revision = put_storage_item(*db, target, value, expected_revision);
  if (!revision) return Err(write_failure_error(std::move(revision).error(), entry_id, target.key));
  if (auto c = tx->commit(); !c) return Err(err_storage_item_write_database_failed(entry_id, c.error().text));
  // Built only after the commit has succeeded, so a caller never gets a change to announce that
  // was not stored.
  StorageOutcome<StorageWriteReply> out{StorageWriteReply{*revision}, at.account_id,
                                        StorageChanged{target.bucket_id, storage_item_meta(*entry, target.key, *revision)}};
  return out;
}

// There is no value to check, so one lock and one transaction cover everything from the
// declaration lookup to the commit.
Result<StorageOutcome<StorageResetReply>, CoreError> reset_storage_item(
    orch::OrchestratorState& state, const StorageAddress& at, std::string_view entry_id,
    const std::optional<std::string>& expected_revision) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_item_reset_database_failed(entry_id, tx.error().text));
  QV_TRY_ASSIGN(auto definition, load_app_storage_decl(*db, at.app_id));
  if (!definition) return Err(err_storage_reset_app_not_found(at.app_id));
  const def::StorageEntryDecl* entry = find_entry(*definition, entry_id);
  if (!entry) return Err(err_storage_entry_not_declared(entry_id));
  if (entry->collection) return Err(err_storage_reset_collection_needs_doc(entry_id));
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(at.account_id, at.app_id, *entry, at.workspace_id, std::nullopt));
  QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
  // Deleting the row is the whole reset: a later read finds no item and falls back to the declared
  // default.
  auto deleted = delete_storage_item(*db, target, expected_revision);
  if (!deleted) return Err(reset_failure_error(std::move(deleted).error(), entry_id, target.key));
  if (auto c = tx->commit(); !c) return Err(err_storage_item_reset_database_failed(entry_id, c.error().text));
  // The change carries no revision, which tells listeners that the entry is back to having nothing
  // stored.
  StorageOutcome<StorageResetReply> out{StorageResetReply{}, at.account_id,
                                        StorageChanged{target.bucket_id, storage_item_meta(*entry, target.key, std::nullopt)}};
  return out;
}

}  // namespace qv::storage
