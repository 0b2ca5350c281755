#pragma once
// The records with which the local server answers app storage and app-value requests and announces
// storage changes, shared by the server that writes them and the core that reads them. Revisions are
// opaque texts. Every reply record but the move reply skips keys it does not declare, so a server that
// adds a member does not break an older reader.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::storage {

using def::StorageKind;

// One item of an app's storage: a declared entry's value under its key.
struct StorageItemMeta {
  std::string entry_id;
  std::string key;
  StorageKind kind = StorageKind::Json;
  std::optional<std::string> revision;  // written as null when none
  bool exists = false;
  bool operator==(const StorageItemMeta&) const = default;
};

// The items of one bucket, as the "storage.snapshot" event carries them.
struct StorageSnapshot {
  std::string bucket_id;
  std::vector<StorageItemMeta> items;
  bool operator==(const StorageSnapshot&) const = default;
};

// The same members as the answer of the declared-entry listing (its reader's failures name this record).
struct StorageListReply {
  std::string bucket_id;
  std::vector<StorageItemMeta> items;
  bool operator==(const StorageListReply&) const = default;
};

// One changed item as it now stands ("storage.changed").
struct StorageChanged {
  std::string bucket_id;
  StorageItemMeta item;
  bool operator==(const StorageChanged&) const = default;
};

// A collection document that moved from one key to another: the documents are the keys within the
// entry's collection.
struct StorageMoved {
  std::string bucket_id, entry_id, from_doc, to_doc, revision;
  bool operator==(const StorageMoved&) const = default;
};

// What one storage operation changed, and what a window hears of a change of its app's storage:
// written tagged by "kind" with its body under a key named like the kind,
// {"kind":"changed","changed":{"bucket_id":…,"item":…}}.
using StorageChangeVariant = std::variant<StorageSnapshot, StorageChanged, StorageMoved>;
struct StorageChange : StorageChangeVariant {
  using StorageChangeVariant::StorageChangeVariant;
  using StorageChangeVariant::operator=;
  StorageChange() = default;
};

// One fixed entry or one collection document; `content` is required and may be null; `choice` is
// written only when present.
struct StorageReadReply {
  StorageKind kind = StorageKind::Json;
  json::Value content;
  std::optional<std::string> revision;
  bool exists = false;
  std::optional<std::string> choice;
  bool operator==(const StorageReadReply&) const = default;
};

struct StorageWriteReply {
  std::string revision;
  bool operator==(const StorageWriteReply&) const = default;
};

// `revision` is null after a fixed entry was reset.
struct StorageResetReply {
  std::optional<std::string> revision;
  bool operator==(const StorageResetReply&) const = default;
};

// A document's revision after a move; the one record that refuses undeclared keys.
struct CollectionMoveReply {
  std::string revision;
  bool operator==(const CollectionMoveReply&) const = default;
};

// One app value of a built-in app.
struct AppValueMeta {
  std::string key;
  StorageKind kind = StorageKind::Json;
  std::optional<std::string> revision;
  bool operator==(const AppValueMeta&) const = default;
};

// Every app value of a built-in app's bucket.
struct AppValueList {
  std::string bucket_id;
  std::vector<AppValueMeta> items;
  bool operator==(const AppValueList&) const = default;
};

// One app value; kind, content and revision are none (written as null) when nothing is stored.
struct AppValueRead {
  std::string bucket_id;
  bool exists = false;
  std::optional<StorageKind> kind;
  std::optional<json::Value> content;
  std::optional<std::string> revision;
  bool operator==(const AppValueRead&) const = default;
};

// One document of a collection, without its body.
struct CollectionItem {
  std::string doc;
  std::string revision;
  std::string updated_at;
  std::uint64_t byte_size = 0;
  bool operator==(const CollectionItem&) const = default;
};

struct CollectionListReply {
  std::string bucket_id;
  std::vector<CollectionItem> items;
  bool operator==(const CollectionListReply&) const = default;
};

// The body of a refused write: the revision stored now (null when nothing is) and the error.
struct StorageConflictBody {
  std::optional<std::string> current_revision;
  std::optional<CoreError> error;
  bool operator==(const StorageConflictBody&) const = default;
};

const codec::TypeDesc& qv_describe(const StorageItemMeta*);
const codec::TypeDesc& qv_describe(const StorageSnapshot*);
const codec::TypeDesc& qv_describe(const StorageListReply*);
const codec::TypeDesc& qv_describe(const StorageChanged*);
const codec::TypeDesc& qv_describe(const StorageMoved*);
const codec::TypeDesc& qv_describe(const StorageChange*);
const codec::TypeDesc& qv_describe(const StorageReadReply*);
const codec::TypeDesc& qv_describe(const StorageWriteReply*);
const codec::TypeDesc& qv_describe(const StorageResetReply*);
const codec::TypeDesc& qv_describe(const CollectionMoveReply*);
const codec::TypeDesc& qv_describe(const AppValueMeta*);
const codec::TypeDesc& qv_describe(const AppValueList*);
const codec::TypeDesc& qv_describe(const AppValueRead*);
const codec::TypeDesc& qv_describe(const CollectionItem*);
const codec::TypeDesc& qv_describe(const CollectionListReply*);
const codec::TypeDesc& qv_describe(const StorageConflictBody*);

}  // namespace qv::storage
