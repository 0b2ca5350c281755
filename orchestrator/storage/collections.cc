/*
 * Lists, reads, writes, resets and moves the documents of a declared collection, each stored as
 * one item whose key extends the collection's key. An operation loads the app's declaration under
 * the database lock, resolves the bucket and key, and checks workspace ownership inside a
 * transaction. Changes run in two halves: the first resolves and releases the lock, then a commit
 * function takes it again and does the ownership check, the change and the commit together.
 * Callers that already hold resolved targets can enter at the second half, but must not hold the
 * lock.
 */
#include "orchestrator/storage/collections.h"

#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/storage/storage_decl.h"
#include "platform/sql/statement.h"

namespace qv::storage {
namespace {

// Selects whose error the two functions below build. Move is served by their default branch, so a
// new value would be reported as a move until it gets its own case.
enum class Op { List, Read, Write, Reset, Move };

CoreError app_not_found(Op op, std::string_view app_id) {
  switch (op) {
    case Op::List: return err_storage_document_list_app_not_found(app_id);
    case Op::Read: return err_storage_document_read_app_not_found(app_id);
    case Op::Write: return err_storage_document_write_app_not_found(app_id);
    case Op::Reset: return err_storage_document_reset_app_not_found(app_id);
    default: return err_storage_document_move_app_not_found(app_id);
  }
}

CoreError collection_required(Op op, std::string_view entry_id) {
  switch (op) {
    case Op::List: return err_storage_collection_list_required(entry_id);
    case Op::Read: return err_storage_collection_read_required(entry_id);
    case Op::Write: return err_storage_collection_write_required(entry_id);
    case Op::Reset: return err_storage_collection_reset_required(entry_id);
    default: return err_storage_collection_move_required(entry_id);
  }
}

// The common opening, with the lock held by the caller: the declared collection entry.
Result<def::StorageEntryDecl, CoreError> open_collection(sql::Connection& db, Op op, const StorageAddress& at,
                                                         std::string_view entry_id) {
  QV_TRY_ASSIGN(auto definition, load_app_storage_decl(db, at.app_id));
  // The checks run from the outside in: unknown app, undeclared entry, then an entry that is
  // declared but is no collection. The first and last errors differ by operation.
  if (!definition) return Err(app_not_found(op, at.app_id));
  const def::StorageEntryDecl* entry = find_entry(*definition, entry_id);
  if (!entry) return Err(err_storage_entry_not_declared(entry_id));
  if (!entry->collection) return Err(collection_required(op, entry_id));
  // Returned by value, because the definition it was found in ends with this function, while
  // callers use the entry after the lock is gone.
  return *entry;
}

// Counterpart of conflict_current_revision in broadcast.cc, which reads the word null back as "no
// revision".
std::string revision_text(const std::optional<std::string>& r) { return r ? *r : std::string("null"); }

}  // namespace

// Expects the caller to hold the lock, and returns the plain database error so that the caller can
// word it for its own operation.
Result<CollectionListReply, sql::DbError> select_collection_documents(sql::Connection& db, std::string_view bucket_id,
                                                                      std::string_view collection_key, StorageKind kind) {
  // The bounds form a half-open range that selects by prefix without a pattern. In ASCII the
  // character 0 directly follows the slash, so in byte order the keys from "notes/" up to but
  // excluding "notes0" are exactly those that start with "notes/". Neither "notes" itself nor
  // "notes2/a" falls inside.
  const std::string low = std::string(collection_key) + "/";
  const std::string high = std::string(collection_key) + "0";
  // The fourth parameter is the 1-based start of the document name: "notes/" has 6 bytes, so
  // substr starts at 7 and turns "notes/a" into "a". Sizes are taken from blobs because length()
  // of a text counts characters. An md value is stored as a JSON string, so it is extracted first
  // and its quotes and escapes do not count; a json value counts as stored. Items of another kind
  // than the entry's are left out.
  QV_TRY_ASSIGN(auto rows,
                sql::collect_rows(db,
                                  "SELECT substr(key, ?4), revision, updated_at, CASE WHEN kind='md' THEN "
                                  "length(CAST(json_extract(content, '$') AS BLOB)) ELSE length(CAST(content AS BLOB)) "
                                  "END FROM app_storage_items WHERE bucket_id=?1 AND key>=?2 AND key<?3 AND kind=?5 "
                                  "ORDER BY key",
                                  {bucket_id, low, high, static_cast<std::int64_t>(low.size() + 1),
                                   storage_kind_text(kind)},
                                  [](const sql::Row& r) -> Result<CollectionItem, sql::DbError> {
                                    CollectionItem item;
                                    // The column numbers follow the order of the SELECT list and
                                    // must change with it.
                                    QV_TRY_ASSIGN(item.doc, r.text(0));
                                    QV_TRY_ASSIGN(item.revision, r.text(1));
                                    QV_TRY_ASSIGN(item.updated_at, r.text(2));
                                    QV_TRY_ASSIGN(std::int64_t size, r.i64(3));
                                    item.byte_size = static_cast<std::uint64_t>(size);
                                    return item;
                                  }));
  CollectionListReply out;
  out.bucket_id = std::string(bucket_id);
  for (CollectionItem& item : rows) {
    // The range can also hold keys that are not valid document paths; they are dropped without an
    // error. The prefix is put back because the validator takes the full key, and the item is
    // moved only after its name was used.
    if (validation::valid_collection_document_path(collection_key, low + item.doc)) out.items.push_back(std::move(item));
  }
  return out;
}

Result<CollectionListReply, CoreError> list_collection_documents(orch::OrchestratorState& state,
                                                                 const StorageAddress& at, std::string_view entry_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(def::StorageEntryDecl entry, open_collection(*db, Op::List, at, entry_id));
  // No document is given, so the target's key is that of the collection itself, which the query
  // extends with a slash.
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(at.account_id, at.app_id, entry, at.workspace_id, std::nullopt));
  // Ownership check and query share one transaction. It needs no commit, since nothing is written,
  // and being declared after db it ends before the lock is released.
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_document_list_database_failed(entry_id, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
  auto list = select_collection_documents(*db, target.bucket_id, target.key, entry.kind);
  if (!list) return Err(err_storage_collection_list_database_failed(target.key, list.error().text));
  return std::move(list).value();
}

// Runs inside the caller's lock and transaction. The doc name serves only for the error texts; the
// item is found through the target.
Result<StorageReadReply, CoreError> check_storage_document_read(sql::Connection& db, const StorageTarget& target,
                                                                const std::string& doc,
                                                                const def::StorageEntryDecl& entry) {
  QV_TRY_ASSIGN(auto item, load_storage_item(db, target.bucket_id, target.key));
  // A missing document is an error here, not a reply with exists set to false, so a returned reply
  // has exists set to true.
  if (!item) return Err(err_storage_document_read_not_found(doc));
  if (item->kind != entry.kind) return Err(err_storage_document_read_kind_mismatch(doc));
  // The stored value is checked against the current declaration, so content that does not fit it
  // gives an error instead of reaching the device. The kind is compared first, which gives a
  // mismatch its own message.
  QV_TRY(validation::validate_storage_value(entry, item->value));
  StorageReadReply reply;
  reply.kind = item->kind;
  reply.content = std::move(item->value);
  reply.revision = std::move(item->revision);
  reply.exists = true;
  return reply;
}

Result<StorageReadReply, CoreError> read_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                             std::string_view entry_id, const std::string& doc) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(def::StorageEntryDecl entry, open_collection(*db, Op::Read, at, entry_id));
  QV_TRY_ASSIGN(StorageTarget target, resolve_storage_target(at.account_id, at.app_id, entry, at.workspace_id, doc));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_document_read_database_failed(doc, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, at.account_id, at.workspace_id));
  // Called while tx is still open, so the item is read in the same transaction as the ownership
  // check.
  return check_storage_document_read(*db, target, doc, entry);
}

Result<DocumentWritten, CoreError> write_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                             std::string_view entry_id, const std::string& doc,
                                                             const json::Value& value,
                                                             const std::optional<std::string>& expected_revision) {
  // Declared outside the block because both must outlive the lock.
  def::StorageEntryDecl entry;
  StorageTarget target;
  {
    // The block ends the lock before commit_document_write, which takes it again. Other operations
    // may run in between, so ownership and the expected revision are checked in the second half,
    // next to the write.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    QV_TRY_ASSIGN(entry, open_collection(*db, Op::Write, at, entry_id));
    QV_TRY_ASSIGN(target, resolve_storage_target(at.account_id, at.app_id, entry, at.workspace_id, doc));
  }
  return commit_document_write(state, target, entry, at.workspace_id, doc, value, expected_revision);
}

Result<DocumentWritten, CoreError> commit_document_write(orch::OrchestratorState& state, const StorageTarget& target,
                                                         const def::StorageEntryDecl& entry,
                                                         const std::optional<std::string>& workspace_id,
                                                         const std::string& doc, const json::Value& value,
                                                         const std::optional<std::string>& expected_revision) {
  // Needs no database and so runs before the lock. An invalid value is therefore reported ahead of
  // a foreign workspace or a revision conflict.
  QV_TRY(validation::validate_storage_value(entry, value));
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_collection_write_database_failed(doc, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, target.account_id, workspace_id));
  auto put = put_storage_item(*db, target, value, expected_revision);
  if (!put) {
    ItemFailure f = std::move(put).error();
    // The kind decides which field of the failure is read: the current revision for a conflict, a
    // finished error for Error, which is passed on unchanged, and the database text in the default
    // branch. These branches all return before the commit.
    switch (f.kind) {
      case ItemFailure::Kind::Conflict:
        return Err(err_storage_document_write_conflict(doc, revision_text(f.current_revision)));
      case ItemFailure::Kind::RevisionFailed: return Err(err_storage_document_revision_failed(doc));
      case ItemFailure::Kind::SerializationFailed: return Err(err_storage_document_serialization_failed(doc, f.text));
      case ItemFailure::Kind::Error: return Err(std::move(*f.error));
      default: return Err(err_storage_collection_write_database_failed(doc, f.database.text));
    }
  }
  if (auto c = tx->commit(); !c) return Err(err_storage_collection_write_database_failed(doc, c.error().text));
  // Built only after the commit succeeded, so a caller never holds a change to announce that was
  // not stored. The new revision appears twice, on its own for the reply and inside the item's
  // metadata for the event.
  return DocumentWritten{*put, StorageChanged{target.bucket_id, storage_item_meta(entry, target.key, *put)}};
}

Result<StorageChange, CoreError> reset_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                           std::string_view entry_id, const std::string& doc,
                                                           const std::optional<std::string>& expected_revision) {
  def::StorageEntryDecl entry;
  StorageTarget target;
  {
    // Same scoping as in write_collection_document: the lock must be gone before
    // commit_document_reset asks for it.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    QV_TRY_ASSIGN(entry, open_collection(*db, Op::Reset, at, entry_id));
    QV_TRY_ASSIGN(target, resolve_storage_target(at.account_id, at.app_id, entry, at.workspace_id, doc));
  }
  return commit_document_reset(state, target, entry, at.workspace_id, doc, expected_revision);
}

Result<StorageChange, CoreError> commit_document_reset(orch::OrchestratorState& state, const StorageTarget& target,
                                                       const def::StorageEntryDecl& entry,
                                                       const std::optional<std::string>& workspace_id,
                                                       const std::string& doc,
                                                       const std::optional<std::string>& expected_revision) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_collection_reset_database_failed(doc, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, target.account_id, workspace_id));
  // A reset removes the stored item; it writes no default or empty value in its place.
  auto deleted = delete_storage_item(*db, target, expected_revision);
  if (!deleted) {
    ItemFailure f = std::move(deleted).error();
    if (f.kind == ItemFailure::Kind::Conflict) {
      return Err(err_storage_document_reset_conflict(doc, revision_text(f.current_revision)));
    }
    if (f.kind == ItemFailure::Kind::Error) return Err(std::move(*f.error));
    // Failure kinds other than the two above are reported as database failures with the text found
    // there.
    return Err(err_storage_collection_reset_database_failed(doc, f.database.text));
  }
  if (auto c = tx->commit(); !c) return Err(err_storage_collection_reset_database_failed(doc, c.error().text));
  // The metadata carries no revision, which tells devices that nothing is stored under this key
  // any more.
  return StorageChange{StorageChanged{target.bucket_id, storage_item_meta(entry, target.key, std::nullopt)}};
}

Result<DocumentMoved, CoreError> move_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                          std::string_view entry_id, const CollectionMove& move) {
  def::StorageEntryDecl entry;
  StorageTarget from, to;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    QV_TRY_ASSIGN(entry, open_collection(*db, Op::Move, at, entry_id));
    // Both ends are resolved with the same entry and workspace, so a move stays within one
    // collection; only the document name differs.
    QV_TRY_ASSIGN(from, resolve_storage_target(at.account_id, at.app_id, entry, at.workspace_id, move.from));
    QV_TRY_ASSIGN(to, resolve_storage_target(at.account_id, at.app_id, entry, at.workspace_id, move.to));
  }
  return commit_document_move(state, from, to, entry, move, at.workspace_id);
}

Result<DocumentMoved, CoreError> commit_document_move(orch::OrchestratorState& state, const StorageTarget& from,
                                                      const StorageTarget& to, const def::StorageEntryDecl& entry,
                                                      const CollectionMove& move,
                                                      const std::optional<std::string>& workspace_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_storage_collection_move_database_failed(move.from, tx.error().text));
  QV_TRY(ensure_workspace_owned(*db, from.account_id, workspace_id));
  // Source, revision, kind and target are judged by this one call in the open transaction, so no
  // other check of the target is made beforehand.
  auto renamed = rename_storage_item(*db, from, to, move.expected_revision);
  if (!renamed) {
    ItemFailure f = std::move(renamed).error();
    // Failures name the document they concern: an occupied target names move.to, while the missing
    // source, conflict, kind mismatch and database errors name move.from.
    switch (f.kind) {
      case ItemFailure::Kind::SourceMissing: return Err(err_storage_document_move_source_not_found(move.from));
      case ItemFailure::Kind::Conflict:
        return Err(err_storage_document_move_conflict(move.from, revision_text(f.current_revision)));
      case ItemFailure::Kind::KindMismatch: return Err(err_storage_document_move_kind_mismatch(move.from));
      case ItemFailure::Kind::TargetExists: return Err(err_storage_document_target_exists(move.to));
      case ItemFailure::Kind::Error: return Err(std::move(*f.error));
      default: return Err(err_storage_collection_move_database_failed(move.from, f.database.text));
    }
  }
  if (auto c = tx->commit(); !c) return Err(err_storage_collection_move_database_failed(move.from, c.error().text));
  // The change holds the document names as the caller gave them, while the last two fields hold
  // full storage keys: for a collection "notes", the name "a" goes with the key "notes/a". The
  // broadcast functions for moves take such a pair of keys besides the change, so the two forms
  // must not be swapped.
  return DocumentMoved{*renamed, StorageMoved{from.bucket_id, entry.id, move.from, move.to, *renamed}, from.key, to.key};
}

}  // namespace qv::storage
