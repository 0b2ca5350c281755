#pragma once
// The events of the device event stream ("data: {...}" lines of the server's device events route), one
// record per kind, read and written as one union tagged by "event". The server writes them through
// `device_event_value`; the core reads them through `read_device_event`, so a missing or renamed
// member is a read failure with the reader's text, never an empty value.
//
// Members that a newer server may add are ignored on reading (the records are lenient). The two kinds
// whose record stands beside the tag ("app_comments.changed", "store.update_requested") are read from
// the object only and pass over members that are not theirs; records nested inside an event keep their
// own rules (a comment counter in the snapshot's list, the preferences).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/codec/error.h"
#include "contract/comments/comment_records.h"
#include "contract/declarations/store_update.h"
#include "contract/layout/layout_records.h"
#include "contract/storage/account_preferences.h"
#include "contract/storage/storage_records.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::events {

// "apps.snapshot": every app the device may show; each entry is read on its own by the core, so one
// unreadable app does not cost the others. `deleted` is left out when empty.
struct AppsSnapshot {
  std::vector<json::Value> apps;
  std::vector<std::string> deleted;
  bool operator==(const AppsSnapshot&) const = default;
};
// "app.deleted"
struct AppDeleted {
  std::string app_id;
  bool operator==(const AppDeleted&) const = default;
};
// "app.published": `open` asks the shell to open it on `workspace_id` (left out when none).
struct AppPublished {
  json::Value app;
  bool open = false;
  std::optional<std::string> workspace_id;
  bool operator==(const AppPublished&) const = default;
};
// "app.open"
struct AppOpen {
  std::string app_id;
  std::optional<std::string> workspace_id;
  bool operator==(const AppOpen&) const = default;
};
// "connections.snapshot": the connection records as the server lists them.
struct ConnectionsSnapshot {
  std::vector<json::Value> connections;
  bool operator==(const ConnectionsSnapshot&) const = default;
};
// "storage.snapshot"
struct StorageSnapshotEvent {
  std::string app_id;
  storage::StorageSnapshot snapshot;
  bool operator==(const StorageSnapshotEvent&) const = default;
};
// "storage.changed": the one record of a changed storage item on the stream.
struct StorageChangedEvent {
  std::string app_id;
  storage::StorageChanged changed;
  bool operator==(const StorageChangedEvent&) const = default;
};
// "storage.moved": a collection document moved from one key to another.
struct StorageMovedEvent {
  std::string app_id;
  std::string bucket_id;
  std::string entry_id;
  std::string from_key;
  std::string to_key;
  std::string revision;
  bool operator==(const StorageMovedEvent&) const = default;
};
// "app_values.snapshot": a built-in app's values.
struct AppValuesSnapshot {
  std::string app_id;
  std::string bucket_id;
  std::vector<storage::AppValueMeta> items;
  bool operator==(const AppValuesSnapshot&) const = default;
};
// "app_value.changed"
struct AppValueChanged {
  std::string app_id;
  std::string bucket_id;
  storage::AppValueMeta item;
  bool operator==(const AppValueChanged&) const = default;
};
// "app_value.moved"
struct AppValueMoved {
  std::string app_id;
  std::string bucket_id;
  std::string from_key;
  std::string to_key;
  std::string revision;
  bool operator==(const AppValueMoved&) const = default;
};
// "layout.snapshot": the account's whole layout; the shortcut and wallpaper lists are left out when
// empty.
struct LayoutSnapshot {
  std::vector<layout::Workspace> workspaces;
  std::vector<layout::Desktop> desktops;
  std::vector<layout::AppWindow> windows;
  std::vector<layout::RawDesktopShortcut> desktop_shortcuts;
  std::vector<layout::RawDesktopWallpaper> desktop_wallpapers;
  bool operator==(const LayoutSnapshot&) const = default;
};
// "layout.changed"
struct LayoutChanged {
  layout::LayoutChanges changes;
  bool operator==(const LayoutChanged&) const = default;
};
// "app_comments.snapshot"
struct AppCommentsSnapshot {
  std::vector<comments::AppCommentAppMeta> apps;
  bool operator==(const AppCommentsSnapshot&) const = default;
};
// "preferences.snapshot" and "preferences.changed"
struct PreferencesSnapshot {
  storage::AccountPreferences preferences;
  bool operator==(const PreferencesSnapshot&) const = default;
};
struct PreferencesChanged {
  storage::AccountPreferences preferences;
  bool operator==(const PreferencesChanged&) const = default;
};
// "window.control": the request as the server routed it (window control reads and checks it).
struct WindowControl {
  json::Value request;
  bool operator==(const WindowControl&) const = default;
};

// "app_comments.changed": one app's comment counters beside the tag, read from the object only;
// members beside them are passed over (a list element of the snapshot stays strict).
struct AppCommentsChanged : comments::AppCommentAppMeta {
  bool operator==(const AppCommentsChanged&) const = default;
};
// "store.update_requested": the request's members beside the tag, read from the object only; other
// members are passed over.
struct StoreUpdateRequested : decl::StoreUpdateRequest {
  bool operator==(const StoreUpdateRequested&) const = default;
};
using DeviceEventVariant =
    std::variant<AppCommentsSnapshot, AppCommentsChanged, PreferencesSnapshot, PreferencesChanged, WindowControl,
                 StoreUpdateRequested, AppsSnapshot, AppDeleted, AppPublished, AppOpen, ConnectionsSnapshot,
                 StorageSnapshotEvent, StorageChangedEvent, AppValuesSnapshot, AppValueChanged, StorageMovedEvent,
                 AppValueMoved, LayoutSnapshot, LayoutChanged>;
struct DeviceEvent : DeviceEventVariant {
  using DeviceEventVariant::DeviceEventVariant;
  using DeviceEventVariant::operator=;
  DeviceEvent() = default;
};

// The name of the event's kind ("storage.changed", ...).
std::string_view device_event_name(const DeviceEvent& event);
// Whether `name` is a kind described here (an event of another kind is one this shell does not know).
bool is_device_event_name(std::string_view name);

// The event as the stream carries it: {"event": name, ...members}.
json::Value device_event_value(const DeviceEvent& event);

// The kind an event value names: the text of its "event" member, or of the first element of its
// array form (the kind, then the fields in order); empty when it names none.
std::string device_event_tag(const json::Value& value);

// Reading one event of the stream, an object or its array form. Unknown: it names no kind described
// here (or its tag is not a text); Unreadable: a known kind whose members do not read, with the
// reader's text.
struct UnknownDeviceEvent {
  std::string name;
};
struct UnreadableDeviceEvent {
  std::string name;
  std::string text;
};
using DeviceEventFailure = std::variant<UnknownDeviceEvent, UnreadableDeviceEvent>;
Result<DeviceEvent, DeviceEventFailure> read_device_event(const json::Value& value);

const codec::TypeDesc& qv_describe(const AppsSnapshot*);
const codec::TypeDesc& qv_describe(const AppDeleted*);
const codec::TypeDesc& qv_describe(const AppPublished*);
const codec::TypeDesc& qv_describe(const AppOpen*);
const codec::TypeDesc& qv_describe(const ConnectionsSnapshot*);
const codec::TypeDesc& qv_describe(const StorageSnapshotEvent*);
const codec::TypeDesc& qv_describe(const StorageChangedEvent*);
const codec::TypeDesc& qv_describe(const StorageMovedEvent*);
const codec::TypeDesc& qv_describe(const AppValuesSnapshot*);
const codec::TypeDesc& qv_describe(const AppValueChanged*);
const codec::TypeDesc& qv_describe(const AppValueMoved*);
const codec::TypeDesc& qv_describe(const LayoutSnapshot*);
const codec::TypeDesc& qv_describe(const LayoutChanged*);
const codec::TypeDesc& qv_describe(const AppCommentsSnapshot*);
const codec::TypeDesc& qv_describe(const PreferencesSnapshot*);
const codec::TypeDesc& qv_describe(const PreferencesChanged*);
const codec::TypeDesc& qv_describe(const WindowControl*);
const codec::TypeDesc& qv_describe(const AppCommentsChanged*);
const codec::TypeDesc& qv_describe(const StoreUpdateRequested*);
const codec::TypeDesc& qv_describe(const DeviceEvent*);

}  // namespace qv::events
