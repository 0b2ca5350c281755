#pragma once
// Documents of collection entries: list, read, write, reset and move. List and read hold the lock
// throughout; write, reset and move release it after resolving the entry and take it again for one
// transaction that holds the revision check, the change and the commit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "contract/storage/storage_requests.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/base/result.h"

namespace qv::storage {

struct DocumentWritten {
  std::string revision;
  StorageChange change;
};

struct DocumentMoved {
  std::string revision;
  StorageChange change;
  std::string from_key;
  std::string to_key;
};

Result<CollectionListReply, CoreError> list_collection_documents(orch::OrchestratorState& state,
                                                                 const StorageAddress& at, std::string_view entry_id);
Result<StorageReadReply, CoreError> read_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                             std::string_view entry_id, const std::string& doc);
Result<DocumentWritten, CoreError> write_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                             std::string_view entry_id, const std::string& doc,
                                                             const json::Value& value,
                                                             const std::optional<std::string>& expected_revision);
Result<StorageChange, CoreError> reset_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                           std::string_view entry_id, const std::string& doc,
                                                           const std::optional<std::string>& expected_revision);
Result<DocumentMoved, CoreError> move_collection_document(orch::OrchestratorState& state, const StorageAddress& at,
                                                          std::string_view entry_id, const CollectionMove& move);

// The second halves of write, reset and move once the entry and its targets are known: value check,
// lock, transaction, workspace ownership, revision compare, change and commit.
Result<DocumentWritten, CoreError> commit_document_write(orch::OrchestratorState& state, const StorageTarget& target,
                                                         const def::StorageEntryDecl& entry,
                                                         const std::optional<std::string>& workspace_id,
                                                         const std::string& doc, const json::Value& value,
                                                         const std::optional<std::string>& expected_revision);
Result<StorageChange, CoreError> commit_document_reset(orch::OrchestratorState& state, const StorageTarget& target,
                                                       const def::StorageEntryDecl& entry,
                                                       const std::optional<std::string>& workspace_id,
                                                       const std::string& doc,
                                                       const std::optional<std::string>& expected_revision);
Result<DocumentMoved, CoreError> commit_document_move(orch::OrchestratorState& state, const StorageTarget& from,
                                                      const StorageTarget& to, const def::StorageEntryDecl& entry,
                                                      const CollectionMove& move,
                                                      const std::optional<std::string>& workspace_id);

// One document read on the caller's locked connection and transaction: STORAGE_DOCUMENT_READ_NOT_FOUND
// when it is missing; its stored kind and value must fit the entry.
Result<StorageReadReply, CoreError> check_storage_document_read(sql::Connection& db, const StorageTarget& target,
                                                                const std::string& doc,
                                                                const def::StorageEntryDecl& entry);

// The documents of one collection key in a bucket, with sizes computed in the database.
Result<CollectionListReply, sql::DbError> select_collection_documents(sql::Connection& db, std::string_view bucket_id,
                                                                      std::string_view collection_key, StorageKind kind);

}  // namespace qv::storage
