#pragma once
// The bodies of the server's storage and app-value routes: the core writes them, the server reads
// them. An absent expected revision is written as null, the key always present; a move always
// carries a revision.

#include <optional>
#include <string>

#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::storage {

using def::StorageKind;

// Writes one app value; `workspace_id` only when the value's key is bound to a workspace.
struct AppValueWrite {
  StorageKind kind = StorageKind::Json;
  json::Value content;
  std::optional<std::string> expected_revision;
  std::optional<std::string> workspace_id;
  bool operator==(const AppValueWrite&) const = default;
};

// Writes a fixed entry or one collection document.
struct StorageWriteRequest {
  json::Value content;
  std::optional<std::string> expected_revision;
  bool operator==(const StorageWriteRequest&) const = default;
};

// Deletes an app value, or resets a fixed entry or a collection document.
struct StorageResetRequest {
  std::optional<std::string> expected_revision;
  bool operator==(const StorageResetRequest&) const = default;
};

// Renames one app value; the route accepts the operation "move" only.
struct AppValueMoveRequest {
  std::string operation;
  std::string from_key;
  std::string to_key;
  std::string expected_revision;
  bool operator==(const AppValueMoveRequest&) const = default;
};

// Renames one document inside a collection.
struct CollectionMove {
  std::string from;
  std::string to;
  std::string expected_revision;
  bool operator==(const CollectionMove&) const = default;
};

const codec::TypeDesc& qv_describe(const AppValueWrite*);
const codec::TypeDesc& qv_describe(const StorageWriteRequest*);
const codec::TypeDesc& qv_describe(const StorageResetRequest*);
const codec::TypeDesc& qv_describe(const AppValueMoveRequest*);
const codec::TypeDesc& qv_describe(const CollectionMove*);

}  // namespace qv::storage
