#include "contract/storage/storage_records.h"

#include "contract/codec/core_error_codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::storage {

using codec::Record;
using codec::TypeDesc;
using namespace codec::opts;

const TypeDesc& qv_describe(const StorageItemMeta*) {
  static const TypeDesc d = Record<StorageItemMeta>("StorageItemMeta")
                                .field<&StorageItemMeta::entry_id>("entry_id", kRequired)
                                .field<&StorageItemMeta::key>("key", kRequired)
                                .field<&StorageItemMeta::kind>("kind", kRequired)
                                .field<&StorageItemMeta::revision>("revision", kNullable)
                                .field<&StorageItemMeta::exists>("exists", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageSnapshot*) {
  static const TypeDesc d = Record<StorageSnapshot>("StorageSnapshot")
                                .field<&StorageSnapshot::bucket_id>("bucket_id", kRequired)
                                .field<&StorageSnapshot::items>("items", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageListReply*) {
  static const TypeDesc d = Record<StorageListReply>("StorageListReply")
                                .field<&StorageListReply::bucket_id>("bucket_id", kRequired)
                                .field<&StorageListReply::items>("items", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageChanged*) {
  static const TypeDesc d = Record<StorageChanged>("StorageChanged")
                                .field<&StorageChanged::bucket_id>("bucket_id", kRequired)
                                .field<&StorageChanged::item>("item", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageReadReply*) {
  static const TypeDesc d = Record<StorageReadReply>("StorageReadReply")
                                .field<&StorageReadReply::kind>("kind", kRequired)
                                .field<&StorageReadReply::content>("content", kRequired)
                                .field<&StorageReadReply::revision>("revision", kNullable)
                                .field<&StorageReadReply::exists>("exists", kRequired)
                                .field<&StorageReadReply::choice>("choice", kTrailing)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageWriteReply*) {
  static const TypeDesc d = Record<StorageWriteReply>("StorageWriteReply")
                                .field<&StorageWriteReply::revision>("revision", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageResetReply*) {
  static const TypeDesc d = Record<StorageResetReply>("StorageResetReply")
                                .field<&StorageResetReply::revision>("revision", kNullable)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CollectionMoveReply*) {
  static const TypeDesc d = Record<CollectionMoveReply>("CollectionMoveReply")
                                .field<&CollectionMoveReply::revision>("revision", kRequired)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppValueMeta*) {
  static const TypeDesc d = Record<AppValueMeta>("AppValueMeta")
                                .field<&AppValueMeta::key>("key", kRequired)
                                .field<&AppValueMeta::kind>("kind", kRequired)
                                .field<&AppValueMeta::revision>("revision", kNullable)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppValueList*) {
  static const TypeDesc d = Record<AppValueList>("AppValueList")
                                .field<&AppValueList::bucket_id>("bucket_id", kRequired)
                                .field<&AppValueList::items>("items", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppValueRead*) {
  static const TypeDesc d = Record<AppValueRead>("AppValueRead")
                                .field<&AppValueRead::bucket_id>("bucket_id", kRequired)
                                .field<&AppValueRead::exists>("exists", kRequired)
                                .field<&AppValueRead::kind>("kind", kNullable)
                                .field<&AppValueRead::content>("content", kNullable)
                                .field<&AppValueRead::revision>("revision", kNullable)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CollectionItem*) {
  static const TypeDesc d = Record<CollectionItem>("CollectionItem")
                                .field<&CollectionItem::doc>("doc", kRequired)
                                .field<&CollectionItem::revision>("revision", kRequired)
                                .field<&CollectionItem::updated_at>("updated_at", kRequired)
                                .field<&CollectionItem::byte_size>("byte_size", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CollectionListReply*) {
  static const TypeDesc d = Record<CollectionListReply>("CollectionListReply")
                                .field<&CollectionListReply::bucket_id>("bucket_id", kRequired)
                                .field<&CollectionListReply::items>("items", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageConflictBody*) {
  // Readers pass over keys they do not know; an array form may end before the error.
  static const TypeDesc d = Record<StorageConflictBody>("StorageConflict")
                                .field<&StorageConflictBody::current_revision>("current_revision", kNullable)
                                .field<&StorageConflictBody::error>("error", kTrailing)
                                .lenient()
                                .build();
  return d;
}

}  // namespace qv::storage
