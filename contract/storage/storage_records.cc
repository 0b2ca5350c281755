/*
 * Describes the storage messages to the codec: listings, reads, writes, resets, moves, conflicts
 * and change notices. Most are plain records whose descriptor is built on the first call and then
 * shared. The change notice is the exception, being a variant written as a kind plus one body
 * under a key of the same name. Reading it goes through a staging record that is checked before
 * the variant is set, while writing goes straight from the variant. Both directions use one table
 * of kind names, whose order must match the variant's alternatives.
 */
#include "contract/storage/storage_records.h"

#include <iterator>

#include "contract/codec/core_error_codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::storage {

using codec::Record;
using codec::TypeDesc;
using namespace codec::opts;

// An item without a revision carries null there, while `exists` is required, so a reader takes
// existence from the flag and need not infer it from the revision.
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

// Also serves as the body of a change of kind "snapshot", so a change to these members alters that
// notice too.
const TypeDesc& qv_describe(const StorageSnapshot*) {
  static const TypeDesc d = Record<StorageSnapshot>("StorageSnapshot")
                                .field<&StorageSnapshot::bucket_id>("bucket_id", kRequired)
                                .field<&StorageSnapshot::items>("items", kRequired)
                                .lenient()
                                .build();
  return d;
}

// Has the snapshot's member names but is a type of its own, and is not an alternative of
// StorageChange.
const TypeDesc& qv_describe(const StorageListReply*) {
  static const TypeDesc d = Record<StorageListReply>("StorageListReply")
                                .field<&StorageListReply::bucket_id>("bucket_id", kRequired)
                                .field<&StorageListReply::items>("items", kRequired)
                                .lenient()
                                .build();
  return d;
}

// Carries a single item, where a snapshot carries a list.
const TypeDesc& qv_describe(const StorageChanged*) {
  static const TypeDesc d = Record<StorageChanged>("StorageChanged")
                                .field<&StorageChanged::bucket_id>("bucket_id", kRequired)
                                .field<&StorageChanged::item>("item", kRequired)
                                .lenient()
                                .build();
  return d;
}

// One entry id with two documents: the entry keeps its identity while its document changes from
// `from_doc` to `to_doc`. All five members must be present.
const TypeDesc& qv_describe(const StorageMoved*) {
  static const TypeDesc d = Record<StorageMoved>("StorageMoved")
                                .field<&StorageMoved::bucket_id>("bucket_id", kRequired)
                                .field<&StorageMoved::entry_id>("entry_id", kRequired)
                                .field<&StorageMoved::from_doc>("from_doc", kRequired)
                                .field<&StorageMoved::to_doc>("to_doc", kRequired)
                                .field<&StorageMoved::revision>("revision", kRequired)
                                .lenient()
                                .build();
  return d;
}

namespace {

// The kinds in the order of the change's alternatives.
constexpr std::string_view kChangeKinds[] = {"snapshot", "changed", "moved"};
// An added alternative stops the build until its kind is named. Only the count is checked:
// swapping two alternatives would still compile and label bodies with the wrong kind.
static_assert(std::size(kChangeKinds) == std::variant_size_v<StorageChangeVariant>);

// The written form of a change: its kind, and the body under the key named like it.
enum class ChangeKind : std::uint8_t { Snapshot, Changed, Moved };
// Staging record for reading only. All bodies are optional, so the input can be read whole before
// it is known whether the body present fits the kind.
struct ChangeForm {
  ChangeKind kind = ChangeKind::Snapshot;
  std::optional<StorageSnapshot> snapshot;
  std::optional<StorageChanged> changed;
  std::optional<StorageMoved> moved;
};
// Names are listed in enumerator order, so an enumerator's value is also its index in
// kChangeKinds; read_change relies on this for its message.
const TypeDesc& qv_describe(const ChangeKind*) {
  static const TypeDesc d =
      codec::Enumeration<ChangeKind>("StorageChangeKind", {kChangeKinds[0], kChangeKinds[1], kChangeKinds[2]}).build();
  return d;
}
// A body may be missing as far as this descriptor is concerned; that exactly one is there, and the
// right one, is checked in read_change. The record is not lenient, unlike most records here.
const TypeDesc& change_form() {
  static const TypeDesc d = Record<ChangeForm>("StorageChange")
                                .field<&ChangeForm::kind>("kind", kRequired)
                                .field<&ChangeForm::snapshot>("snapshot", kTrailing)
                                .field<&ChangeForm::changed>("changed", kTrailing)
                                .field<&ChangeForm::moved>("moved", kTrailing)
                                .build();
  return d;
}

// Accepts a change only if it has one body and that body matches the kind.
// {"kind":"changed","changed":{…}} counts one body and takes the second branch;
// {"kind":"changed","moved":{…}} also counts one, but matches no branch and fails. The target is
// assigned only on success, so a failed read leaves it as it was.
bool read_change(codec::Source& src, void* obj) {
  ChangeForm form;
  if (!codec::read_described(src, change_form(), &form)) return false;
  // The count is needed besides the test of the matching body: kind "moved" with both "moved" and
  // "changed" has its own body, yet counts 2 and must fail.
  const int bodies = int(form.snapshot.has_value()) + int(form.changed.has_value()) + int(form.moved.has_value());
  auto& change = *static_cast<StorageChange*>(obj);
  // Assigning the body selects the alternative by its type, so index() later gives back the same
  // kind.
  if (bodies == 1 && form.kind == ChangeKind::Snapshot && form.snapshot) change = std::move(*form.snapshot);
  else if (bodies == 1 && form.kind == ChangeKind::Changed && form.changed) change = std::move(*form.changed);
  else if (bodies == 1 && form.kind == ChangeKind::Moved && form.moved) change = std::move(*form.moved);
  else {
    // The index is in range: the kind starts as Snapshot and is otherwise set by the enumeration's
    // three names.
    const std::string kind(kChangeKinds[static_cast<std::size_t>(form.kind)]);
    return src.fail("a storage change of kind `" + kind + "` carries its body under `" + kind + "` and no other");
  }
  return true;
}

// The kind and the key of the body come from the same index, so what is written always meets the
// check in read_change. Index 1, for example, gives {"kind":"changed","changed":{…}}.
void write_change(codec::Emitter& out, const void* obj) {
  const auto& change = *static_cast<const StorageChange*>(obj);
  const std::string_view kind = kChangeKinds[change.index()];
  out.begin_object();
  out.key("kind");
  out.string(kind);
  out.key(kind);
  // The cast presents the change as its plain variant for std::visit, and the generic lambda then
  // writes the body with the descriptor of its own type.
  std::visit([&](const auto& body) { codec::write(out, body); }, static_cast<const StorageChangeVariant&>(change));
  out.end_object();
}

}  // namespace

// The alternatives are registered under the same names and indices as in the table, while the
// reader and writer given here do the actual conversion. A new alternative needs a variant line
// here, a member in ChangeForm and a branch in read_change.
const TypeDesc& qv_describe(const StorageChange*) {
  static const TypeDesc d = [] {
    codec::Union<StorageChange> u("StorageChange");
    u.variant<0>(kChangeKinds[0]).variant<1>(kChangeKinds[1]).variant<2>(kChangeKinds[2]);
    u.reader(&read_change).writer(&write_change);
    return u.build();
  }();
  return d;
}

// Kind and content are required even when `exists` is false. Only the revision may be null, and
// `choice` may be missing at the end.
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

// A write must report its revision, so null is not accepted.
const TypeDesc& qv_describe(const StorageWriteReply*) {
  static const TypeDesc d = Record<StorageWriteReply>("StorageWriteReply")
                                .field<&StorageWriteReply::revision>("revision", kRequired)
                                .lenient()
                                .build();
  return d;
}

// A reset, in contrast to a write, may answer with a null revision.
const TypeDesc& qv_describe(const StorageResetReply*) {
  static const TypeDesc d = Record<StorageResetReply>("StorageResetReply")
                                .field<&StorageResetReply::revision>("revision", kNullable)
                                .lenient()
                                .build();
  return d;
}

// Not lenient, unlike the write and reset replies above.
const TypeDesc& qv_describe(const CollectionMoveReply*) {
  static const TypeDesc d = Record<CollectionMoveReply>("CollectionMoveReply")
                                .field<&CollectionMoveReply::revision>("revision", kRequired)
                                .build();
  return d;
}

// Slimmer than StorageItemMeta: it has neither an entry id nor an `exists` flag.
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

// Kind, content and revision may all be null, so a value that does not exist can be reported with
// `exists` false and no made-up content. StorageReadReply differs here, requiring kind and
// content.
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

// All four members are required and none may be null, so a listed document must come with its
// revision.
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

// The descriptor's name is "StorageConflict", without the type's suffix. The current revision may
// be null.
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
