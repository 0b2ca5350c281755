/*
 * Lists, reads, writes, resets and moves the values of an app within one account's bucket. Reads,
 * writes and resets first try the key as a document of a declared collection; failing that, a read
 * looks up the plain item, while a write or reset needs a declared fixed entry. A change is stored
 * first, then broadcast, and watch is called last, so no event tells of a change that failed. The
 * resolvers lock the database themselves, so they are called while no lock is held here.
 */
#include "orchestrator/app_values/builtin_values.h"

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/app_values/builtin_entries.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/sql/statement.h"

namespace qv::storage {
namespace {

// A conflict can also arise when no revision is stored; the error then shows the word null in its
// place.
std::string revision_text(const std::optional<std::string>& r) { return r ? *r : std::string("null"); }

// The failure is taken by value so that the error it carries can be moved out. Kind::Error must
// come with error filled in, as it is dereferenced without a check. Kinds without a case of their
// own are reported as database failures.
CoreError app_value_write_error(std::string_view key, ItemFailure f) {
  switch (f.kind) {
    case ItemFailure::Kind::Conflict: return err_storage_app_value_write_conflict(key, revision_text(f.current_revision));
    case ItemFailure::Kind::RevisionFailed: return err_storage_app_value_revision_failed(key);
    case ItemFailure::Kind::SerializationFailed: return err_storage_app_value_serialization_failed(key, f.text);
    case ItemFailure::Kind::Error: return std::move(*f.error);
    default: return err_storage_app_value_write_database_failed(key, f.database.text);
  }
}

// A reset stores no content, so revision and serialization failures have no case here and would be
// reported as database failures.
CoreError app_value_reset_error(std::string_view key, ItemFailure f) {
  switch (f.kind) {
    case ItemFailure::Kind::Conflict: return err_storage_app_value_reset_conflict(key, revision_text(f.current_revision));
    case ItemFailure::Kind::Error: return std::move(*f.error);
    default: return err_storage_app_value_reset_database_failed(key, f.database.text);
  }
}

void send_app_value_changed(orch::OrchestratorState& state, std::string_view account_id, std::string_view app_id,
                            const std::string& bucket_id, AppValueMeta meta) {
  broadcast_account_event(state, account_id,
                          events::device_event_value(events::AppValueChanged{std::string(app_id), bucket_id, std::move(meta)}));
}

// A write to a fixed entry sends this event as well as AppValueChanged. This one also carries the
// id of the declared entry, the other only the key.
void send_storage_changed(orch::OrchestratorState& state, std::string_view account_id, std::string_view app_id,
                          StorageChanged changed) {
  broadcast_account_event(state, account_id,
                          events::device_event_value(events::StorageChangedEvent{std::string(app_id), std::move(changed)}));
}

}  // namespace

Result<CollectionListReply, CoreError> list_builtin_collection_documents(orch::OrchestratorState& state,
                                                                         std::string_view account_id,
                                                                         std::string_view app_id,
                                                                         std::string_view collection,
                                                                         const std::optional<std::string>& workspace_id) {
  // The entry is copied out because the definition it belongs to ends with the block below. The
  // block also gives the lock back before it is taken a second time for the query.
  std::optional<def::StorageEntryDecl> taken;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    QV_TRY_ASSIGN(auto definition, apps::load_builtin_runtime_spec(*db, app_id));
    if (!definition) return Err(err_app_builtin_spec_not_found(app_id));
    if (definition->storage) {
      for (const def::StorageEntryDecl& entry : definition->storage->entries) {
        if (!entry.collection) continue;
        auto path = resolve_workspace_storage_key(entry, workspace_id);
        // The match is exact. If the only collection is at "notes", asking for "notes/2024" does
        // not list a part of it but fails as not declared.
        if (path && *path == collection) {
          taken = entry;
          break;
        }
      }
    }
  }
  if (!taken) return Err(err_app_builtin_collection_not_declared(app_id, collection));
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  // The transaction makes the ownership check and the listing work on the same state of the
  // database.
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_app_value_document_list_database_failed(collection, tx.error().text));
  // The workspace id comes from the caller, so its owner is checked before any document is
  // selected.
  QV_TRY(ensure_workspace_owned(*db, account_id, workspace_id));
  auto list = select_collection_documents(*db, storage_bucket_id(account_id, app_id), collection, taken->kind);
  if (!list) return Err(err_storage_collection_list_database_failed(collection, list.error().text));
  return std::move(list).value();  // the transaction wrote nothing and rolls back
}

Result<AppValueRead, CoreError> read_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                               std::string_view app_id, std::string_view key,
                                               const std::optional<std::string>& workspace_id) {
  QV_TRY(check_app_value_target(app_id, key));
  AppValueRead out;
  // Any failure to resolve counts as "not a document": its error is dropped and the plain lookup
  // below decides.
  if (auto document = resolve_builtin_collection_entry(state, app_id, key, workspace_id)) {
    QV_TRY_ASSIGN(StorageTarget target,
                  resolve_storage_target(account_id, app_id, document->entry, workspace_id, document->document));
    // Set before the read, so that the answer names the bucket even when the document does not
    // exist.
    out.bucket_id = target.bucket_id;
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(err_storage_app_value_document_read_database_failed(key, tx.error().text));
    QV_TRY(ensure_workspace_owned(*db, account_id, workspace_id));
    auto read = check_storage_document_read(*db, target, document->document, document->entry);
    if (!read) {
      // A missing document is a normal answer, not an error. A workspace that fails the ownership
      // check has already returned its own error above, so it cannot be mistaken for a missing
      // document.
      if (read.error().code == ErrorCode::NotFound) return out;
      return Err(std::move(read).error());
    }
    out.exists = true;
    out.kind = read->kind;
    out.content = std::move(read->content);
    out.revision = std::move(read->revision);
    return out;
  }
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  out.bucket_id = storage_bucket_id(account_id, app_id);
  // The item is looked up by the key as given, in the bucket of this account and app. Neither a
  // declaration nor workspace_id plays a part here.
  QV_TRY_ASSIGN(auto item, load_storage_item(*db, out.bucket_id, key));
  if (!item) return out;
  out.exists = true;
  out.kind = item->kind;
  out.content = std::move(item->value);
  out.revision = std::move(item->revision);
  return out;
}

Result<std::string, CoreError> write_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                               std::string_view app_id, std::string_view key, StorageKind kind,
                                               const json::Value& content,
                                               const std::optional<std::string>& expected_revision,
                                               const std::optional<std::string>& workspace_id,
                                               const WatchRunStarter& watch) {
  QV_TRY(check_app_value_target(app_id, key));
  QV_TRY(check_app_value_content(key, kind, content));
  if (auto document = resolve_builtin_collection_entry(state, app_id, key, workspace_id)) {
    // The kind sent by the caller must agree with the declared one, so a write cannot change the
    // kind of a document.
    if (kind != document->entry.kind) return Err(err_storage_app_value_kind_mismatch(key));
    QV_TRY_ASSIGN(StorageTarget target,
                  resolve_storage_target(account_id, app_id, document->entry, workspace_id, document->document));
    // This call gets the state and not a connection, so no lock is held around it.
    QV_TRY_ASSIGN(DocumentWritten written, commit_document_write(state, target, document->entry, workspace_id,
                                                                 document->document, content, expected_revision));
    broadcast_storage_change(state, app_id, account_id, written.change);
    // watch may be empty, as the routes can be added without one. It gets its own copies of the
    // ids, since the views may not outlive this call.
    if (watch) watch(std::string(account_id), std::string(app_id), document->entry.id, workspace_id);
    return std::move(written.revision);
  }
  QV_TRY_ASSIGN(BuiltinStorageTarget fixed, resolve_builtin_storage_entry(state, app_id, key, workspace_id));
  // The resolver also accepts the entry's id and its undeveloped template, but a write must give
  // the concrete key. With id "theme" and key "ui/theme.json", a write to "theme" resolves and is
  // then refused here.
  if (fixed.key != key) return Err(err_storage_app_value_key_invalid(key));
  if (kind != fixed.entry.kind) return Err(err_storage_app_value_kind_mismatch(key));
  QV_TRY(validation::validate_storage_value(fixed.entry, content));
  // A key shared by all workspaces does not contain the id, so naming a workspace for it is
  // refused and not silently ignored.
  if (workspace_id) {
    bool found = false;
    // Compares whole segments, so "w" does not match "w1". For "ws/w1/a" (7 characters) the
    // segments start at 0, 3 and 6; the last find gives npos, which min turns into 7, and start
    // becomes 8, which ends the loop. The <= lets the empty segment after a trailing slash be
    // looked at too.
    for (std::size_t start = 0; start <= key.size();) {
      const std::size_t end = std::min(key.find('/', start), key.size());
      if (key.substr(start, end - start) == *workspace_id) found = true;
      start = end + 1;
    }
    if (!found) return Err(err_storage_app_value_workspace_mismatch(key, *workspace_id));
  }
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(account_id, app_id, fixed.entry, workspace_id, std::nullopt));
  std::string revision;
  {
    // The block ends the transaction and gives the lock back before the events go out. A return
    // before the commit leaves the stored value as it was.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(err_storage_app_value_write_database_failed(key, tx.error().text));
    QV_TRY(ensure_workspace_owned(*db, account_id, workspace_id));
    // The ownership check and the write share one lock and one transaction, so the expected
    // revision is judged against the same state that is then changed.
    auto put = put_storage_item(*db, target, content, expected_revision);
    if (!put) return Err(app_value_write_error(key, std::move(put).error()));
    if (auto c = tx->commit(); !c) return Err(err_storage_app_value_write_database_failed(key, c.error().text));
    revision = std::move(*put);
  }
  // Both events carry the new revision, which was taken over only after the commit succeeded. The
  // true that ends the storage event turns to false in the event of a reset.
  send_app_value_changed(state, account_id, app_id, target.bucket_id, AppValueMeta{std::string(key), kind, revision});
  send_storage_changed(state, account_id, app_id,
                       StorageChanged{target.bucket_id, StorageItemMeta{fixed.entry.id, std::string(key), kind, revision, true}});
  if (watch) watch(std::string(account_id), std::string(app_id), fixed.entry.id, workspace_id);
  return revision;
}

Result<void, CoreError> delete_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                         std::string_view app_id, std::string_view key,
                                         const std::optional<std::string>& expected_revision,
                                         const std::optional<std::string>& workspace_id, const WatchRunStarter& watch) {
  QV_TRY(check_app_value_target(app_id, key));
  if (auto document = resolve_builtin_collection_entry(state, app_id, key, workspace_id)) {
    QV_TRY_ASSIGN(StorageTarget target,
                  resolve_storage_target(account_id, app_id, document->entry, workspace_id, document->document));
    QV_TRY_ASSIGN(StorageChange change, commit_document_reset(state, target, document->entry, workspace_id,
                                                              document->document, expected_revision));
    broadcast_storage_change(state, app_id, account_id, change);
    if (watch) watch(std::string(account_id), std::string(app_id), document->entry.id, workspace_id);
    return Ok();
  }
  QV_TRY_ASSIGN(BuiltinStorageTarget fixed, resolve_builtin_storage_entry(state, app_id, key, workspace_id));
  // As for a write, the id of the entry is not enough: the key must be the concrete one.
  if (fixed.key != key) return Err(err_storage_app_value_key_invalid(key));
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(account_id, app_id, fixed.entry, workspace_id, std::nullopt));
  // Stays empty when nothing was stored under the key. The reset still succeeds then.
  std::optional<StoredItem> deleted;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(err_storage_app_value_reset_database_failed(key, tx.error().text));
    QV_TRY(ensure_workspace_owned(*db, account_id, workspace_id));
    auto removed = delete_storage_item(*db, target, expected_revision);
    if (!removed) return Err(app_value_reset_error(key, std::move(removed).error()));
    if (auto c = tx->commit(); !c) return Err(err_storage_app_value_reset_database_failed(key, c.error().text));
    deleted = std::move(*removed);
  }
  // Sent only when an item was really removed, with the kind it was stored under. The storage
  // event below goes out in either case and carries the declared kind, so resetting an entry that
  // is already empty sends one event and not two.
  if (deleted) send_app_value_changed(state, account_id, app_id, target.bucket_id,
                                      AppValueMeta{std::string(key), deleted->kind, std::nullopt});
  send_storage_changed(state, account_id, app_id,
                       StorageChanged{target.bucket_id,
                                      StorageItemMeta{fixed.entry.id, std::string(key), fixed.entry.kind, std::nullopt, false}});
  if (watch) watch(std::string(account_id), std::string(app_id), fixed.entry.id, workspace_id);
  return Ok();
}

Result<std::string, CoreError> move_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                              std::string_view app_id, const AppValueMoveRequest& request,
                                              const std::optional<std::string>& workspace_id) {
  if (request.operation != "move") return Err(err_storage_move_operation_invalid(request.operation));
  QV_TRY(check_app_value_target(app_id, request.from_key));
  QV_TRY(check_app_value_target(app_id, request.to_key));
  // Unlike in a read or a write, a failure to resolve is returned here: only documents of a
  // collection can be moved, not fixed entries.
  QV_TRY_ASSIGN(BuiltinCollectionTarget from, resolve_builtin_collection_entry(state, app_id, request.from_key, workspace_id));
  QV_TRY_ASSIGN(BuiltinCollectionTarget to, resolve_builtin_collection_entry(state, app_id, request.to_key, workspace_id));
  // A move renames within one collection: "notes/a" to "notes/b" passes, "notes/a" to "drafts/a"
  // is refused even when both collections are declared. After this check from.entry can stand for
  // both ends, as it does in the two targets below.
  if (from.entry.id != to.entry.id || from.collection != to.collection) {
    return Err(err_storage_move_collection_mismatch(request.from_key, request.to_key));
  }
  QV_TRY_ASSIGN(StorageTarget source, resolve_storage_target(account_id, app_id, from.entry, workspace_id, from.document));
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(account_id, app_id, from.entry, workspace_id, to.document));
  // One call takes both ends and the expected revision, so the move is not made of a separate
  // write and reset that could succeed by halves.
  QV_TRY_ASSIGN(DocumentMoved moved,
                commit_document_move(state, source, target, from.entry,
                                     CollectionMove{from.document, to.document, request.expected_revision}, workspace_id));
  // The full keys are handed over beside the change, because from and to hold only the names below
  // the collection's path.
  broadcast_app_value_moved(state, app_id, account_id, moved.change, request.from_key, request.to_key);
  return std::move(moved.revision);
}

}  // namespace qv::storage
