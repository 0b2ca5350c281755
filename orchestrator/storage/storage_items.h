#pragma once
// Storage buckets and items: one bucket per account and app (its id computed, never looked up),
// one item per resolved key, each with its kind, content, content revision and workspace. The
// primitives run on a connection whose lock the caller holds, inside the caller's transaction.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::storage {

struct StoredItem {
  StorageKind kind = StorageKind::Json;
  json::Value value;
  std::string revision;
  bool operator==(const StoredItem&) const = default;
};

struct StorageTarget {
  std::string account_id;
  std::string app_id;
  std::string bucket_id;
  std::string key;
  std::optional<std::string> workspace_id;
  StorageKind kind = StorageKind::Json;
  bool operator==(const StorageTarget&) const = default;
};

// Why a put, delete or rename stopped.
struct ItemFailure {
  enum class Kind { Conflict, RevisionFailed, SerializationFailed, SourceMissing, KindMismatch, TargetExists, Database, Error };
  Kind kind = Kind::Database;
  std::optional<std::string> current_revision;  // Conflict
  std::string text;                             // RevisionFailed, SerializationFailed
  sql::DbError database;                        // Database
  std::optional<CoreError> error;               // Error
};

std::string_view storage_kind_text(StorageKind kind);
std::string storage_bucket_id(std::string_view account_id, std::string_view app_id);

Result<std::optional<StoredItem>, CoreError> load_storage_item(sql::Connection& db, std::string_view bucket_id,
                                                               std::string_view key);
// Compare and set: with no expected revision the key must hold nothing; with one, the stored
// revision must equal it. The new revision.
Result<std::string, ItemFailure> put_storage_item(sql::Connection& db, const StorageTarget& target,
                                                  const json::Value& value,
                                                  const std::optional<std::string>& expected_revision);
Result<std::optional<StoredItem>, ItemFailure> delete_storage_item(sql::Connection& db, const StorageTarget& target,
                                                                   const std::optional<std::string>& expected_revision);
Result<std::string, ItemFailure> rename_storage_item(sql::Connection& db, const StorageTarget& from,
                                                     const StorageTarget& to, std::string_view expected_revision);

}  // namespace qv::storage
