/*
 * Holds the written form of the events sent to the page. A description per record lists the
 * members in the order they are written, with options for those that may be left out or null. The
 * union's description joins the records under the "event" tag, and the writing and reading
 * functions at the end go through it. Descriptions are built on the first call and kept in
 * function-local statics, so later calls return the same object. The tag names and the lookup of
 * an event's name share one table, indexed by the position of the kind in the variant.
 */
#include "contract/page_events/page_events.h"

#include <array>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"
#include "contract/codec/named_variants.h"

namespace qv::page_events {

namespace {

using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;
namespace opts = codec::opts;

// For a flag whose absence means false: the writer drops it when false, so the reader has to
// accept a record without it. Both halves are needed for an event to survive being written and
// read back.
constexpr codec::FieldOpts kIfTrue{.presence = Presence::Defaulted, .omit = Omit::IfFalse};

// The kinds in the order of the union's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<PageEventVariant>> kNames = {
    "conversation.update",       "conversation.error",
    "conversation.apply_status", "conversation.draft",
    "store.server_permission",   "app.install_permission",
    "app.install_permission_closed", "process.ready",
    "process.permission",        "process.services_changed",
    "files.changed",             "connection.realtime.ready",
    "connection.realtime.closed", "storage.update",
    "app.open_requested",        "web.update",
    "data.update",               "window.control",
    "files.folder_dialog"};

// Indexed by the enumerator's value, so the order must follow ApplyStatus: Applying is 0, Applied
// 1, Unapplied 2.
constexpr std::array<std::string_view, 3> kApplyStatusNames = {"applying", "applied", "unapplied"};

// The record of one kind, named as a variant of the union ("struct variant PageEvent::FilesChanged").
template <class T>
Record<T> kind(std::string_view name) {
  // This name is not the event's tag: FilesChanged is described here as "FilesChanged" but goes
  // out as "files.changed", which comes from kNames.
  return Record<T>::variant_of("PageEvent", name);
}


}  // namespace

// The value is used as an index without a range check, so it must be one of the declared
// enumerators. Applied is 1 and gives "applied", the same text the description below writes.
std::string_view apply_status_name(ApplyStatus status) { return kApplyStatusNames[static_cast<std::size_t>(status)]; }

// Both ends are optional and drop out separately: a change with from "c" and no to is written as
// {"from":"c"}, without a null.
const TypeDesc& qv_describe(const FileChange*) {
  static const auto d = Record<FileChange>("FileChange")
                            .field<&FileChange::from>("from", opts::kTrailing)
                            .field<&FileChange::to>("to", opts::kTrailing)
                            .build();
  return d;
}
// No member has an omit option, so the flags are written even when false and the page finds all
// five in each update.
const TypeDesc& qv_describe(const WebPageState*) {
  static const auto d = Record<WebPageState>("WebPageState")
                            .field<&WebPageState::url>("url")
                            .field<&WebPageState::title>("title")
                            .field<&WebPageState::loading>("loading")
                            .field<&WebPageState::can_go_back>("can_go_back")
                            .field<&WebPageState::can_go_forward>("can_go_forward")
                            .build();
  return d;
}
// Takes its names from the table that apply_status_name reads, so the two cannot differ. A new
// enumerator needs an entry in the table and one in this list.
const TypeDesc& qv_describe(const ApplyStatus*) {
  static const auto d =
      codec::Enumeration<ApplyStatus>("ApplyStatus", {kApplyStatusNames[0], kApplyStatusNames[1], kApplyStatusNames[2]})
          .build();
  return d;
}
// The names stand in enumerator order: Command is "command", Spec is "spec". Reading another word,
// such as "all", fails.
const TypeDesc& qv_describe(const ProcessPermissionScope*) {
  static const auto d = codec::Enumeration<ProcessPermissionScope>("ProcessPermissionScope", {"command", "spec"}).build();
  return d;
}

// The update is free-form JSON, so nothing inside it is checked here; kRequired only demands that
// the member is there.
const TypeDesc& qv_describe(const ConversationUpdate*) {
  static const auto d = kind<ConversationUpdate>("ConversationUpdate")
                            .field<&ConversationUpdate::thread_id>("thread_id")
                            .field<&ConversationUpdate::update>("update", opts::kRequired)
                            .build();
  return d;
}
const TypeDesc& qv_describe(const ConversationStreamError*) {
  static const auto d = kind<ConversationStreamError>("ConversationStreamError")
                            .field<&ConversationStreamError::thread_id>("thread_id")
                            .field<&ConversationStreamError::error>("error")
                            .build();
  return d;
}
// The status goes through the description of ApplyStatus and so appears as a word such as
// "applying", not as a number.
const TypeDesc& qv_describe(const ConversationApplyStatus*) {
  static const auto d = kind<ConversationApplyStatus>("ConversationApplyStatus")
                            .field<&ConversationApplyStatus::app_id>("app_id")
                            .field<&ConversationApplyStatus::status>("status")
                            .build();
  return d;
}
// An empty draft still writes "text":"", "attachments":[] and "failed":false. Unlike the flags of
// the install permission, failed is not left out when false.
const TypeDesc& qv_describe(const ConversationDraft*) {
  static const auto d = kind<ConversationDraft>("ConversationDraft")
                            .field<&ConversationDraft::window_id>("window_id")
                            .field<&ConversationDraft::request_id>("request_id")
                            .field<&ConversationDraft::text>("text")
                            .field<&ConversationDraft::attachments>("attachments")
                            .field<&ConversationDraft::failed>("failed")
                            .build();
  return d;
}
const TypeDesc& qv_describe(const StoreServerPermission*) {
  static const auto d = kind<StoreServerPermission>("StoreServerPermission")
                            .field<&StoreServerPermission::window_id>("window_id")
                            .field<&StoreServerPermission::request_id>("request_id")
                            .field<&StoreServerPermission::app_name>("app_name")
                            .field<&StoreServerPermission::server>("server")
                            .build();
  return d;
}
// The call order is the written order, and optional members keep their place among the others.
// With release 3 and no installed release, "store_url" follows "release" directly; with installed
// release 2, "installed_release":2 stands between them. The two flags appear only when true.
const TypeDesc& qv_describe(const AppInstallPermission*) {
  using P = AppInstallPermission;
  static const auto d = kind<P>("AppInstallPermission")
                            .field<&P::owner>("owner")
                            .field<&P::request_id>("request_id")
                            .field<&P::app_name>("app_name")
                            .field<&P::release>("release")
                            .field<&P::installed_release>("installed_release", opts::kTrailing)
                            .field<&P::store_url>("store_url")
                            .field<&P::from_origin>("from_origin", opts::kTrailing)
                            .field<&P::replacing>("replacing", kIfTrue)
                            .field<&P::modified>("modified", kIfTrue)
                            .field<&P::digest>("digest")
                            .field<&P::definition>("definition")
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppInstallPermissionClosed*) {
  static const auto d = kind<AppInstallPermissionClosed>("AppInstallPermissionClosed")
                            .field<&AppInstallPermissionClosed::request_id>("request_id")
                            .build();
  return d;
}
const TypeDesc& qv_describe(const ProcessReady*) {
  static const auto d = kind<ProcessReady>("ProcessReady")
                            .field<&ProcessReady::window_id>("window_id")
                            .field<&ProcessReady::handle>("handle")
                            .build();
  return d;
}
// The spec is nested as a record of its own, with name, command, args and env, while scope stays
// beside it at the event's top level.
const TypeDesc& qv_describe(const ProcessPermission*) {
  static const auto d = kind<ProcessPermission>("ProcessPermission")
                            .field<&ProcessPermission::window_id>("window_id")
                            .field<&ProcessPermission::request_id>("request_id")
                            .field<&ProcessPermission::spec>("spec")
                            .field<&ProcessPermission::scope>("scope")
                            .build();
  return d;
}
const TypeDesc& qv_describe(const ProcessServicesChanged*) {
  static const auto d = kind<ProcessServicesChanged>("ProcessServicesChanged")
                            .field<&ProcessServicesChanged::window_id>("window_id")
                            .field<&ProcessServicesChanged::handle>("handle")
                            .build();
  return d;
}
// Here request_id comes before window_id, the reverse of the other records that carry both. The
// order shows in the written text, so swapping the calls changes the output.
const TypeDesc& qv_describe(const FolderDialog*) {
  static const auto d = kind<FolderDialog>("FolderDialog")
                            .field<&FolderDialog::request_id>("request_id")
                            .field<&FolderDialog::window_id>("window_id")
                            .field<&FolderDialog::permission>("permission")
                            .build();
  return d;
}
const TypeDesc& qv_describe(const FilesChanged*) {
  static const auto d = kind<FilesChanged>("FilesChanged")
                            .field<&FilesChanged::root>("root")
                            .field<&FilesChanged::changes>("changes")
                            .build();
  return d;
}
const TypeDesc& qv_describe(const RealtimeReady*) {
  static const auto d = kind<RealtimeReady>("RealtimeReady")
                            .field<&RealtimeReady::window_id>("window_id")
                            .field<&RealtimeReady::session>("session")
                            .field<&RealtimeReady::handle>("handle")
                            .build();
  return d;
}
// A missing error is written as "error":null, where kTrailing would drop the member. The page can
// therefore count on finding it in each closing event.
const TypeDesc& qv_describe(const RealtimeClosed*) {
  static const auto d = kind<RealtimeClosed>("RealtimeClosed")
                            .field<&RealtimeClosed::window_id>("window_id")
                            .field<&RealtimeClosed::session>("session")
                            .field<&RealtimeClosed::handle>("handle")
                            .field<&RealtimeClosed::code>("code")
                            .field<&RealtimeClosed::reason>("reason")
                            .field<&RealtimeClosed::error>("error", opts::kNullable)
                            .build();
  return d;
}
// The update is itself a choice of kinds, written as its kind plus a body under the member of that
// name, such as {"kind":"moved","moved":{...}}.
const TypeDesc& qv_describe(const StorageUpdate*) {
  static const auto d = kind<StorageUpdate>("StorageUpdate")
                            .field<&StorageUpdate::window_id>("window_id")
                            .field<&StorageUpdate::update>("update")
                            .build();
  return d;
}
// Both optional members drop out when none, so a bare request for "calc" has only "event" and
// "app_id".
const TypeDesc& qv_describe(const AppOpenRequested*) {
  static const auto d = kind<AppOpenRequested>("AppOpenRequested")
                            .field<&AppOpenRequested::app_id>("app_id")
                            .field<&AppOpenRequested::workspace_id>("workspace_id", opts::kTrailing)
                            .field<&AppOpenRequested::request_id>("request_id", opts::kTrailing)
                            .build();
  return d;
}
const TypeDesc& qv_describe(const WebUpdate*) {
  static const auto d = kind<WebUpdate>("WebUpdate")
                            .field<&WebUpdate::window_id>("window_id")
                            .field<&WebUpdate::page>("page")
                            .build();
  return d;
}
// As with a conversation's update, the view is passed on as JSON: it must be present, but its
// content is not described here.
const TypeDesc& qv_describe(const DataUpdate*) {
  static const auto d = kind<DataUpdate>("DataUpdate")
                            .field<&DataUpdate::window_id>("window_id")
                            .field<&DataUpdate::view>("view", opts::kRequired)
                            .build();
  return d;
}
const TypeDesc& qv_describe(const WindowControl*) {
  static const auto d =
      kind<WindowControl>("WindowControl").field<&WindowControl::request>("request", opts::kRequired).build();
  return d;
}
// The lambda runs once, when the static is first initialised, and lets the union be put together
// in several steps while the result stays const.
const TypeDesc& qv_describe(const PageEvent*) {
  static const TypeDesc d = [] {
    codec::Union<PageEvent> u("PageEvent");
    // The tag sits in the same object as the record's members, so a record must not have a member
    // called "event" itself.
    u.internally_tagged("event");
    // Names and alternatives are paired by position: FilesChanged is alternative 10 and gets
    // kNames[10], "files.changed". A new kind has to take the same place in both lists; a swapped
    // pair still compiles but sends events under the wrong name.
    codec::add_named_variants(u, kNames);
    return u.build();
  }();
  return d;
}

// A default-made event holds the first alternative and so answers "conversation.update". The
// table's length follows the variant, so a surplus name does not compile, but a forgotten one
// leaves an empty name at the end.
std::string_view page_event_name(const PageEvent& event) { return kNames[event.index()]; }

// Gives a JSON tree for callers that need a value; page_event_text goes straight to text. Both use
// the same description, so rendering this value yields the same text.
json::Value page_event_value(const PageEvent& event) {
  json::Value out;
  codec::to_value(event, out);
  return out;
}

std::string page_event_text(const PageEvent& event) { return codec::to_text(event); }

// The "event" member picks the record that the other members are read into. A mismatch comes back
// as a ReadError in the result, so check it before using the event.
Result<PageEvent, codec::ReadError> read_page_event(const json::Value& value) { return codec::from_value<PageEvent>(value); }

}  // namespace qv::page_events
