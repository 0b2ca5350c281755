/*
 * Describes to the codec how each storage reply is read and written: the member names, which may
 * be missing, and whether unknown ones are tolerated. The three helpers at the top name the
 * presence rules, and each qv_describe overload applies them to one record. The pointer argument
 * only selects the overload and is not read. Each description is built on the first call, kept in
 * a function-local static whose initialization is thread-safe, and returned by reference, so
 * callers may keep that reference.
 */
#include "core/data_runtime/storage_records.h"

#include "contract/definition/app_definition.h"

namespace qv::runtime {
namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

// For members without which a reply makes no sense: a missing one fails the read instead of
// leaving the struct's default in place.
FieldOpts always() { return FieldOpts{.presence = Presence::Required}; }
// Absent or null reads as none; none is written as null.
FieldOpts nullable() { return FieldOpts{.presence = Presence::Optional, .omit = Omit::Never}; }
// Absent, null or a missing last element of the array form reads as none; none is left out.
FieldOpts trailing() { return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfNone}; }

}  // namespace

// A missing or null revision reads as none, so an entry without one does not fail the whole
// listing.
const TypeDesc& qv_describe(const AppValueMeta*) {
  static const TypeDesc d = Record<AppValueMeta>("AppValueMeta")
                                .field<&AppValueMeta::key>("key", always())
                                .field<&AppValueMeta::kind>("kind", always())
                                .field<&AppValueMeta::revision>("revision", nullable())
                                .lenient()
                                .build();
  return d;
}

// The items are AppValueMeta records, so a rule changed there also changes what this listing
// accepts.
const TypeDesc& qv_describe(const AppValueList*) {
  static const TypeDesc d = Record<AppValueList>("AppValueList")
                                .field<&AppValueList::bucket_id>("bucket_id", always())
                                .field<&AppValueList::items>("items", always())
                                .lenient()
                                .build();
  return d;
}

// With exists false, a reply may carry just bucket_id and exists; kind, content and revision then
// read as none. Null content also reads as none, so the two cases cannot be told apart afterwards.
const TypeDesc& qv_describe(const AppValueRead*) {
  static const TypeDesc d = Record<AppValueRead>("AppValueRead")
                                .field<&AppValueRead::bucket_id>("bucket_id", always())
                                .field<&AppValueRead::exists>("exists", always())
                                .field<&AppValueRead::kind>("kind", nullable())
                                .field<&AppValueRead::content>("content", nullable())
                                .field<&AppValueRead::revision>("revision", nullable())
                                .lenient()
                                .build();
  return d;
}

// Here the revision is required, unlike in AppValueMeta: a document listed without one is an
// error.
const TypeDesc& qv_describe(const CollectionItem*) {
  static const TypeDesc d = Record<CollectionItem>("CollectionItem")
                                .field<&CollectionItem::doc>("doc", always())
                                .field<&CollectionItem::revision>("revision", always())
                                .field<&CollectionItem::updated_at>("updated_at", always())
                                .field<&CollectionItem::byte_size>("byte_size", always())
                                .lenient()
                                .build();
  return d;
}

// An empty collection must still send items as an empty array; leaving the member out fails the
// read.
const TypeDesc& qv_describe(const CollectionListReply*) {
  static const TypeDesc d = Record<CollectionListReply>("CollectionListReply")
                                .field<&CollectionListReply::bucket_id>("bucket_id", always())
                                .field<&CollectionListReply::items>("items", always())
                                .lenient()
                                .build();
  return d;
}

// Not lenient, unlike the other records here: a member added to this reply needs a field here
// first, or reading it fails.
const TypeDesc& qv_describe(const CollectionMoveReply*) {
  static const TypeDesc d = Record<CollectionMoveReply>("CollectionMoveReply")
                                .field<&CollectionMoveReply::revision>("revision", always())
                                .build();
  return d;
}

// Content is a plain JSON value, so null is kept as a JSON null and a missing member is an error,
// in contrast to AppValueRead. The choice must remain the last field, because the array form can
// leave out only its last element.
const TypeDesc& qv_describe(const StorageReadReply*) {
  static const TypeDesc d = Record<StorageReadReply>("StorageReadReply")
                                .field<&StorageReadReply::kind>("kind", always())
                                .field<&StorageReadReply::content>("content", always())
                                .field<&StorageReadReply::revision>("revision", nullable())
                                .field<&StorageReadReply::exists>("exists", always())
                                .field<&StorageReadReply::choice>("choice", trailing())
                                .lenient()
                                .build();
  return d;
}

// Whether the entry exists is told by its own required member; a none revision alone does not
// answer that.
const TypeDesc& qv_describe(const StorageItemMeta*) {
  static const TypeDesc d = Record<StorageItemMeta>("StorageItemMeta")
                                .field<&StorageItemMeta::entry_id>("entry_id", always())
                                .field<&StorageItemMeta::key>("key", always())
                                .field<&StorageItemMeta::kind>("kind", always())
                                .field<&StorageItemMeta::revision>("revision", nullable())
                                .field<&StorageItemMeta::exists>("exists", always())
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageListReply*) {
  static const TypeDesc d = Record<StorageListReply>("StorageListReply")
                                .field<&StorageListReply::bucket_id>("bucket_id", always())
                                .field<&StorageListReply::items>("items", always())
                                .lenient()
                                .build();
  return d;
}

// A write must return the new revision; a reply without it is refused rather than read as an empty
// text.
const TypeDesc& qv_describe(const StorageWriteReply*) {
  static const TypeDesc d =
      Record<StorageWriteReply>("StorageWriteReply").field<&StorageWriteReply::revision>("revision", always()).lenient().build();
  return d;
}

// A reset may return no revision: an empty object and a null revision both read as none, and none
// is written back as null.
const TypeDesc& qv_describe(const StorageResetReply*) {
  static const TypeDesc d = Record<StorageResetReply>("StorageResetReply")
                                .field<&StorageResetReply::revision>("revision", nullable())
                                .lenient()
                                .build();
  return d;
}

}  // namespace qv::runtime
