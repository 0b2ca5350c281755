/*
 * Describes how the storage requests, replies and events map to named fields, for the codec to
 * read and write. The pointer parameter of each qv_describe only selects the overload by type; its
 * value is not used. Each description is a function-local static, built on the first call and
 * valid until the program ends, so returning a reference is sound. The small helpers choose what
 * happens to a missing field on reading and to an empty one on writing. The quoted names are the
 * wire format: changing one breaks whoever exchanges these records.
 */
#include "orchestrator/storage/records.h"

#include "contract/codec/core_error_codec.h"
#include "contract/codec/describe.h"
#include "contract/definition/app_definition.h"

namespace qv::storage {
namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

// Absence is an error when reading, and the field is written every time.
FieldOpts always() { return FieldOpts{.presence = Presence::Required}; }
// Absent or null reads as none; none is written as null.
FieldOpts null_when_absent() { return FieldOpts{.presence = Presence::Optional, .omit = Omit::Never}; }
// Absent or null reads as none; none is left out.
FieldOpts left_out() { return FieldOpts{.presence = Presence::Optional, .omit = Omit::IfNone}; }
// Request bodies: absent, null or a missing trailing element reads as none; none is left out.
FieldOpts defaulted() { return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfNone}; }
// A request body's expected revision: read as above; none is written as null, the key always present.
FieldOpts defaulted_null() { return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::Never}; }

}  // namespace

// The two optional fields differ when written: with neither set, the output has
// "expected_revision":null but no workspace_id key at all.
const TypeDesc& qv_describe(const AppValueWrite*) {
  static const TypeDesc d = Record<AppValueWrite>("AppValueWrite")
                                .field<&AppValueWrite::kind>("kind", always())
                                .field<&AppValueWrite::content>("content", always())
                                .field<&AppValueWrite::expected_revision>("expected_revision", defaulted_null())
                                .field<&AppValueWrite::workspace_id>("workspace_id", defaulted())
                                .build();
  return d;
}

// Unlike in a write, expected_revision is required: a move that leaves it out is refused instead
// of being read as having none.
const TypeDesc& qv_describe(const AppValueMoveRequest*) {
  static const TypeDesc d = Record<AppValueMoveRequest>("AppValueMoveRequest")
                                .field<&AppValueMoveRequest::operation>("operation", always())
                                .field<&AppValueMoveRequest::from_key>("from_key", always())
                                .field<&AppValueMoveRequest::to_key>("to_key", always())
                                .field<&AppValueMoveRequest::expected_revision>("expected_revision", always())
                                .build();
  return d;
}

// An entry that is declared but not stored is written with "revision":null. The key stays, so
// readers need not tell a missing revision from an empty one.
const TypeDesc& qv_describe(const StorageItemMeta*) {
  static const TypeDesc d = Record<StorageItemMeta>("StorageItemMeta")
                                .field<&StorageItemMeta::entry_id>("entry_id", always())
                                .field<&StorageItemMeta::key>("key", always())
                                .field<&StorageItemMeta::kind>("kind", always())
                                .field<&StorageItemMeta::revision>("revision", null_when_absent())
                                .field<&StorageItemMeta::exists>("exists", always())
                                .lenient()
                                .build();
  return d;
}

// The items follow the StorageItemMeta description, so a change to that one alters this record and
// StorageChanged as well.
const TypeDesc& qv_describe(const StorageSnapshot*) {
  static const TypeDesc d = Record<StorageSnapshot>("StorageSnapshot")
                                .field<&StorageSnapshot::bucket_id>("bucket_id", always())
                                .field<&StorageSnapshot::items>("items", always())
                                .lenient()
                                .build();
  return d;
}

// The bucket id lets a receiver match the change to the snapshot it belongs to. After a reset the
// nested item has a null revision.
const TypeDesc& qv_describe(const StorageChanged*) {
  static const TypeDesc d = Record<StorageChanged>("StorageChanged")
                                .field<&StorageChanged::bucket_id>("bucket_id", always())
                                .field<&StorageChanged::item>("item", always())
                                .lenient()
                                .build();
  return d;
}

// The two optional fields show absence differently: revision becomes null, while choice disappears
// from the output. The replies of read_storage_item leave choice unset.
const TypeDesc& qv_describe(const StorageReadReply*) {
  static const TypeDesc d = Record<StorageReadReply>("StorageReadReply")
                                .field<&StorageReadReply::kind>("kind", always())
                                .field<&StorageReadReply::content>("content", always())
                                .field<&StorageReadReply::revision>("revision", null_when_absent())
                                .field<&StorageReadReply::exists>("exists", always())
                                .field<&StorageReadReply::choice>("choice", left_out())
                                .build();
  return d;
}

// A successful write yields a revision every time, so the field is required here, while the reset
// reply allows none.
const TypeDesc& qv_describe(const StorageWriteReply*) {
  static const TypeDesc d =
      Record<StorageWriteReply>("StorageWriteReply").field<&StorageWriteReply::revision>("revision", always()).build();
  return d;
}

// Without a revision the body is {"revision":null}, not an empty object.
const TypeDesc& qv_describe(const StorageResetReply*) {
  static const TypeDesc d = Record<StorageResetReply>("StorageResetReply")
                                .field<&StorageResetReply::revision>("revision", null_when_absent())
                                .build();
  return d;
}

// Has neither entry_id nor exists, unlike StorageItemMeta; a value without a revision shows as
// null.
const TypeDesc& qv_describe(const AppValueMeta*) {
  static const TypeDesc d = Record<AppValueMeta>("AppValueMeta")
                                .field<&AppValueMeta::key>("key", always())
                                .field<&AppValueMeta::kind>("kind", always())
                                .field<&AppValueMeta::revision>("revision", null_when_absent())
                                .lenient()
                                .build();
  return d;
}

// A null current_revision says that the conflict was with an item that has no revision. The error
// key appears only when there is one to report.
const TypeDesc& qv_describe(const StorageConflictBody*) {
  static const TypeDesc d = Record<StorageConflictBody>("StorageConflictBody")
                                .field<&StorageConflictBody::current_revision>("current_revision", null_when_absent())
                                .field<&StorageConflictBody::error>("error", left_out())
                                .build();
  return d;
}

// A body with content alone is accepted and reads as having no expected revision; written back, it
// gains "expected_revision":null.
const TypeDesc& qv_describe(const StorageWriteRequest*) {
  static const TypeDesc d = Record<StorageWriteRequest>("StorageWriteRequest")
                                .field<&StorageWriteRequest::content>("content", always())
                                .field<&StorageWriteRequest::expected_revision>("expected_revision", defaulted_null())
                                .build();
  return d;
}

// With its single field defaulted, an empty object is a valid request and means no expected
// revision.
const TypeDesc& qv_describe(const StorageResetRequest*) {
  static const TypeDesc d = Record<StorageResetRequest>("StorageResetRequest")
                                .field<&StorageResetRequest::expected_revision>("expected_revision", defaulted_null())
                                .build();
  return d;
}

}  // namespace qv::storage
