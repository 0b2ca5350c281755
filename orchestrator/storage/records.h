/*
 * Declares plain value records that carry storage state between the server and its callers, with
 * no behaviour besides member-by-member equality. Each record has a qv_describe overload at the
 * bottom that hands out its type description. Revisions tie the records together: one read from an
 * item or reply comes back as the expected revision of a later write, reset or move. An absent
 * revision stands for a key that holds nothing, so it must not be folded into an empty string.
 */
#pragma once
// The records with which the local server answers app storage requests and announces storage
// changes, and the request bodies of its storage routes. The item, listing, change and value records
// skip keys they do not declare; the request bodies write an absent expected revision as null.

#include <optional>
#include <string>
#include <vector>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "platform/json/value.h"

namespace qv::codec {
// A forward declaration is enough because the overloads below return the description by reference;
// users of its members need the full codec header.
struct TypeDesc;
}

namespace qv::storage {

using def::StorageKind;

struct StorageItemMeta {
  std::string entry_id;
  std::string key;
  StorageKind kind = StorageKind::Json;
  std::optional<std::string> revision;
  // Kept in step with revision by the code that fills it: storage_item_meta sets it from
  // revision.has_value(), and snapshot events set true with a stored revision.
  bool exists = false;
  bool operator==(const StorageItemMeta&) const = default;
};

struct StorageSnapshot {
  std::string bucket_id;
  // Snapshot events fill this in key order, and it stays empty for an app that declares storage
  // but has no matching item.
  std::vector<StorageItemMeta> items;
  bool operator==(const StorageSnapshot&) const = default;
};

struct StorageChanged {
  std::string bucket_id;
  StorageItemMeta item;
  bool operator==(const StorageChanged&) const = default;
};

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

struct StorageResetReply {
  std::optional<std::string> revision;
  bool operator==(const StorageResetReply&) const = default;
};

struct AppValueMeta {
  std::string key;
  StorageKind kind = StorageKind::Json;
  std::optional<std::string> revision;
  bool operator==(const AppValueMeta&) const = default;
};

struct StorageConflictBody {
  std::optional<std::string> current_revision;
  std::optional<CoreError> error;
  bool operator==(const StorageConflictBody&) const = default;
};

struct StorageWriteRequest {
  json::Value content;
  // Under the compare rule of put_storage_item, absent means that the key must hold nothing yet.
  // It does not switch the check off.
  std::optional<std::string> expected_revision;
  bool operator==(const StorageWriteRequest&) const = default;
};

struct StorageResetRequest {
  std::optional<std::string> expected_revision;
  bool operator==(const StorageResetRequest&) const = default;
};

struct AppValueWrite {
  StorageKind kind = StorageKind::Json;
  json::Value content;
  std::optional<std::string> expected_revision;
  std::optional<std::string> workspace_id;
  bool operator==(const AppValueWrite&) const = default;
};

struct AppValueMoveRequest {
  std::string operation;
  std::string from_key;
  std::string to_key;
  // Not optional, in line with rename_storage_item: a move needs a stored source, and a stored
  // source has a revision.
  std::string expected_revision;
  bool operator==(const AppValueMoveRequest&) const = default;
};

// The pointer type picks the overload, so a new record needs its own declaration here.
const codec::TypeDesc& qv_describe(const AppValueWrite*);
const codec::TypeDesc& qv_describe(const AppValueMoveRequest*);
const codec::TypeDesc& qv_describe(const StorageItemMeta*);
const codec::TypeDesc& qv_describe(const StorageSnapshot*);
const codec::TypeDesc& qv_describe(const StorageChanged*);
const codec::TypeDesc& qv_describe(const StorageReadReply*);
const codec::TypeDesc& qv_describe(const StorageWriteReply*);
const codec::TypeDesc& qv_describe(const StorageResetReply*);
const codec::TypeDesc& qv_describe(const AppValueMeta*);
const codec::TypeDesc& qv_describe(const StorageConflictBody*);
const codec::TypeDesc& qv_describe(const StorageWriteRequest*);
const codec::TypeDesc& qv_describe(const StorageResetRequest*);

}  // namespace qv::storage
