/*
 * Builds the codec descriptions of the records that replies carry, tying struct members and union
 * alternatives to their JSON names. Each function ignores the pointer it is given: the pointer's
 * type alone picks the overload. The description is a function-local static, built on the first
 * call and then shared, so the returned reference stays valid for later calls and does not depend
 * on the order in which source files are initialised. The quoted names are the written form, so
 * changing one changes what the page must read, while renaming a C++ member does not.
 */
#include "contract/core_request/reply_records.h"

#include "contract/codec/describe.h"

namespace qv::core_request {

namespace {
using codec::Enumeration;
using codec::Omit;
using codec::Record;
using codec::Union;
// Drops the key altogether when the optional is empty. An optional field without this option is
// written as null instead, so adding or removing it changes the reply's shape.
constexpr codec::FieldOpts kLeftOutWhenNone{.omit = Omit::IfNone};
}  // namespace

const codec::TypeDesc& qv_describe(const FolderEntryKind*) {
  // The names follow the order of the enumerators: Dir is 0 and "dir" comes first, File is 1 and
  // "file" comes second. Keep both lists in step when adding a kind.
  static const auto d = Enumeration<FolderEntryKind>("FolderEntryKind", {"dir", "file"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const FolderRootKind*) {
  static const auto d = Enumeration<FolderRootKind>("FolderRootKind", {"known", "volume"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const FolderEntry*) {
  // An ordinary file gives the five keys from `name` to `modified`; `root_kind` is a sixth key
  // that appears only when it is set.
  static const auto d = Record<FolderEntry>("FolderEntry")
                            .field<&FolderEntry::name>("name")
                            .field<&FolderEntry::path>("path")
                            .field<&FolderEntry::kind>("kind")
                            .field<&FolderEntry::size>("size")
                            .field<&FolderEntry::modified>("modified")
                            .field<&FolderEntry::root_kind>("root_kind", kLeftOutWhenNone)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FileOpResult*) {
  // A reader tells success from failure by which key is present. The struct itself allows both or
  // neither, so the code that fills it must set exactly one.
  static const auto d = Record<FileOpResult>("FileOpResult")
                            .field<&FileOpResult::path>("path")
                            .field<&FileOpResult::ok>("ok", kLeftOutWhenNone)
                            .field<&FileOpResult::error>("error", kLeftOutWhenNone)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ClientFile*) {
  static const auto d = Record<ClientFile>("ClientFile")
                            .field<&ClientFile::id>("id")
                            .field<&ClientFile::name>("name")
                            .field<&ClientFile::size>("size")
                            .field<&ClientFile::mime>("mime")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaData*) {
  // `width` and `height` do not use kLeftOutWhenNone, so both keys are present even when the size
  // is unknown.
  static const auto d = Record<MediaData>("MediaData")
                            .field<&MediaData::mime>("mime")
                            .field<&MediaData::data_base64>("data_base64")
                            .field<&MediaData::width>("width")
                            .field<&MediaData::height>("height")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaInline*) {
  // `variant_of` gives the union's name and the alternative's name in place of a record name. The
  // "kind" tag is no field of this record; it comes from the description of MediaPlayback.
  static const auto d =
      Record<MediaInline>::variant_of("MediaPlayback", "Inline").field<&MediaInline::media>("media").build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaStream*) {
  // `mime` lies beside the tag here, while for inline playback it is one level down, inside
  // `media`.
  static const auto d = Record<MediaStream>::variant_of("MediaPlayback", "Stream")
                            .field<&MediaStream::handle>("handle")
                            .field<&MediaStream::url>("url")
                            .field<&MediaStream::mime>("mime")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaPlayback*) {
  // The tag sits among the alternative's own fields, as in
  // {"kind":"stream","handle":"h","url":"u","mime":"m"}. No alternative may therefore have a field
  // named "kind" itself.
  static const auto d = Union<MediaPlayback>("MediaPlayback")
                            .internally_tagged("kind")
                            .variant<MediaInline>("inline")
                            .variant<MediaStream>("stream")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ContextImage*) {
  // `bytes` is a byte vector, unlike `data_base64` in MediaData, which is already text.
  static const auto d = Record<ContextImage>("ContextImage")
                            .field<&ContextImage::name>("name")
                            .field<&ContextImage::mime>("mime")
                            .field<&ContextImage::bytes>("bytes")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ConversationStart*) {
  // With no model chosen the reply still has the key, as "model":null.
  static const auto d = Record<ConversationStart>("ConversationStart")
                            .field<&ConversationStart::profile>("profile")
                            .field<&ConversationStart::model>("model")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessExit*) {
  // One field still makes an object, so an exit code of 0 is {"code":0} and not a bare number.
  static const auto d = Record<ProcessExit>("ProcessExit").field<&ProcessExit::code>("code").build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessStarted*) {
  // `services` is a map with optional values: a service that is not ready keeps its name, as in
  // {"web":null}, so the page can tell it from a service that does not exist.
  static const auto d = Record<ProcessStarted>("ProcessStarted")
                            .field<&ProcessStarted::handle>("handle")
                            .field<&ProcessStarted::cwd>("cwd")
                            .field<&ProcessStarted::services>("services")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessStartStatus*) {
  static const auto d = Enumeration<ProcessStartStatus>("ProcessStartStatus", {"cancelled"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessStartCancelled*) {
  // The whole record is {"status":"cancelled"}. That key is what sets it apart from
  // ProcessStarted, which has no `status`.
  static const auto d =
      Record<ProcessStartCancelled>("ProcessStartCancelled").field<&ProcessStartCancelled::status>("status").build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessStartResult*) {
  // Untagged, so "Started" and "Cancelled" do not appear in the reply and the fields alone show
  // which alternative it is. The two records share no field name; keep it so when adding one.
  static const auto d = Union<ProcessStartResult>("ProcessStartResult")
                            .untagged()
                            .variant<ProcessStarted>("Started")
                            .variant<ProcessStartCancelled>("Cancelled")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessAttachment*) {
  // `exit` has two levels of null: "exit":null is a process that still runs, while
  // "exit":{"code":null} is one that ended without an exit code.
  static const auto d = Record<ProcessAttachment>("ProcessAttachment")
                            .field<&ProcessAttachment::handle>("handle")
                            .field<&ProcessAttachment::after>("after")
                            .field<&ProcessAttachment::checkpoint>("checkpoint")
                            .field<&ProcessAttachment::cwd>("cwd")
                            .field<&ProcessAttachment::services>("services")
                            .field<&ProcessAttachment::exit>("exit")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeTextKind*) {
  // A single name makes `kind` a constant in the written item, doing the work of a tag in the
  // untagged RealtimeItem.
  static const auto d = Enumeration<RealtimeTextKind>("RealtimeTextKind", {"text"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeBinaryKind*) {
  static const auto d = Enumeration<RealtimeBinaryKind>("RealtimeBinaryKind", {"binary"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeTextItem*) {
  static const auto d = Record<RealtimeTextItem>("RealtimeTextItem")
                            .field<&RealtimeTextItem::kind>("kind")
                            .field<&RealtimeTextItem::sequence>("sequence")
                            .field<&RealtimeTextItem::text>("text")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeBinaryItem*) {
  // Differs from the text item in the value of `kind` and in having `bytes` where that one has
  // `text`; `sequence` is common to both.
  static const auto d = Record<RealtimeBinaryItem>("RealtimeBinaryItem")
                            .field<&RealtimeBinaryItem::kind>("kind")
                            .field<&RealtimeBinaryItem::sequence>("sequence")
                            .field<&RealtimeBinaryItem::bytes>("bytes")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeEndItem*) {
  // Has no `kind`, which is itself how an end is told from a message. `error` is absent, not null,
  // when no failure is given.
  static const auto d = Record<RealtimeEndItem>("RealtimeEndItem")
                            .field<&RealtimeEndItem::sequence>("sequence")
                            .field<&RealtimeEndItem::code>("code")
                            .field<&RealtimeEndItem::reason>("reason")
                            .field<&RealtimeEndItem::was_clean>("was_clean")
                            .field<&RealtimeEndItem::error>("error", kLeftOutWhenNone)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeItem*) {
  // The alternatives are told apart by their fields: "kind":"text" with `text`, "kind":"binary"
  // with `bytes`, or no `kind` but a `code` and `reason`. Dropping `kind` from a message record
  // would blur that difference.
  static const auto d = Union<RealtimeItem>("RealtimeItem")
                            .untagged()
                            .variant<RealtimeTextItem>("Text")
                            .variant<RealtimeBinaryItem>("Binary")
                            .variant<RealtimeEndItem>("End")
                            .build();
  return d;
}

}  // namespace qv::core_request
