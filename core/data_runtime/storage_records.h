#pragma once
// The records that the server's app-value and app-storage routes answer with, as the core reads them:
// listings, reads, writes, resets and moves. Revisions are opaque texts; the core keeps and forwards
// them and never looks into them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::runtime {

using def::StorageKind;

// One app value in a listing.
struct AppValueMeta {
  std::string key;
  StorageKind kind = StorageKind::Json;
  std::optional<std::string> revision;
  bool operator==(const AppValueMeta&) const = default;
};
const codec::TypeDesc& qv_describe(const AppValueMeta*);

// A built-in app's values.
struct AppValueList {
  std::string bucket_id;
  std::vector<AppValueMeta> items;
  bool operator==(const AppValueList&) const = default;
};
const codec::TypeDesc& qv_describe(const AppValueList*);

// One app value; `content` null reads as none.
struct AppValueRead {
  std::string bucket_id;
  bool exists = false;
  std::optional<StorageKind> kind;
  std::optional<json::Value> content;
  std::optional<std::string> revision;
  bool operator==(const AppValueRead&) const = default;
};
const codec::TypeDesc& qv_describe(const AppValueRead*);

// One document of a collection, without its body.
struct CollectionItem {
  std::string doc;
  std::string revision;
  std::string updated_at;
  std::uint64_t byte_size = 0;
  bool operator==(const CollectionItem&) const = default;
};
const codec::TypeDesc& qv_describe(const CollectionItem*);

struct CollectionListReply {
  std::string bucket_id;
  std::vector<CollectionItem> items;
  bool operator==(const CollectionListReply&) const = default;
};
const codec::TypeDesc& qv_describe(const CollectionListReply*);

// Only "revision" is accepted.
struct CollectionMoveReply {
  std::string revision;
  bool operator==(const CollectionMoveReply&) const = default;
};
const codec::TypeDesc& qv_describe(const CollectionMoveReply*);

// One fixed entry or one collection document; `content` is required and may be null.
struct StorageReadReply {
  StorageKind kind = StorageKind::Json;
  json::Value content;
  std::optional<std::string> revision;
  bool exists = false;
  std::optional<std::string> choice;
  bool operator==(const StorageReadReply&) const = default;
};
const codec::TypeDesc& qv_describe(const StorageReadReply*);

// One declared entry of an app in a listing.
struct StorageItemMeta {
  std::string entry_id;
  std::string key;
  StorageKind kind = StorageKind::Json;
  std::optional<std::string> revision;
  bool exists = false;
  bool operator==(const StorageItemMeta&) const = default;
};
const codec::TypeDesc& qv_describe(const StorageItemMeta*);

struct StorageListReply {
  std::string bucket_id;
  std::vector<StorageItemMeta> items;
  bool operator==(const StorageListReply&) const = default;
};
const codec::TypeDesc& qv_describe(const StorageListReply*);

struct StorageWriteReply {
  std::string revision;
  bool operator==(const StorageWriteReply&) const = default;
};
const codec::TypeDesc& qv_describe(const StorageWriteReply*);

struct StorageResetReply {
  std::optional<std::string> revision;
  bool operator==(const StorageResetReply&) const = default;
};
const codec::TypeDesc& qv_describe(const StorageResetReply*);

}  // namespace qv::runtime
