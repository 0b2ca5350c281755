/*
 * Describes each event kind's record to the codec, joins the records into one union tagged by
 * `event`, and writes and reads events through that description. Each descriptor is built on the
 * first call, in a function-local static, and the same reference is handed out afterwards. The
 * table of names ties a tag to its alternative purely by position, and naming, recognising and
 * describing events all rely on it. A read takes the tag first, checks it against the table and
 * only then decodes the members, which keeps an unknown kind apart from a known kind that does not
 * read.
 */
#include "contract/device_events/device_events.h"

#include <array>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"
#include "contract/codec/named_variants.h"

namespace qv::events {

namespace {

using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;
namespace opts = codec::opts;

// A list that may be absent (read as empty) and is left out when empty.
constexpr codec::FieldOpts kList{.presence = Presence::Defaulted, .omit = Omit::IfEmpty};

// The kinds in the order of the union's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<DeviceEventVariant>> kNames = {
    "app_comments.snapshot", "app_comments.changed", "preferences.snapshot", "preferences.changed",
    "window.control",        "store.update_requested", "apps.snapshot",      "app.deleted",
    "app.published",         "app.open",             "connections.snapshot", "storage.snapshot",
    "storage.changed",       "app_values.snapshot",  "app_value.changed",    "storage.moved",
    "app_value.moved",       "layout.snapshot",      "layout.changed"};

// The record of one kind, named as a variant of the union ("struct variant DeviceEvent::AppDeleted").
template <class T>
Record<T> kind(std::string_view name) {
  // The name given here is the one error texts show, as in "expected struct variant
  // DeviceEvent::AppDeleted"; the tag on the stream comes from kNames instead.
  return Record<T>::variant_of("DeviceEvent", name);
}

// Returns the record unbuilt because two descriptors are made from it: a plain one for the reader
// to use and a public one that carries the reader. Sharing the list keeps their members the same.
Record<AppCommentsChanged> comments_changed_fields() {
  using M = AppCommentsChanged;
  // The chain works on a temporary, so its result is moved into the return value before that
  // temporary ends.
  return std::move(kind<M>("AppCommentsChanged")
                       .field<&M::app_id>("app_id")
                       .field<&M::revision>("revision")
                       .field<&M::open_count>("open_count")
                       .field<&M::unsent_count>("unsent_count")
                       .field<&M::unread_reply_count>("unread_reply_count")
                       .lenient());
}

// Unbuilt for the same reason as the comment counters: both descriptors of this kind start from
// one list of members.
Record<StoreUpdateRequested> store_update_fields() {
  using R = StoreUpdateRequested;
  // `store_url` and `replace` may both be absent. A request with only `request_id`, `app_id` and
  // `expires_at` reads with no url and `replace` false, and is written back without either member.
  return std::move(kind<R>("StoreUpdateRequested")
                       .field<&R::request_id>("request_id")
                       .field<&R::app_id>("app_id")
                       .field<&R::store_url>("store_url", opts::kTrailing)
                       .field<&R::replace>("replace", {.presence = Presence::Defaulted, .omit = Omit::IfFalse})
                       .field<&R::expires_at>("expires_at")
                       .lenient());
}

// Built without the custom reader, so that read_members_beside_tag can pass it to the codec
// without naming itself as the reader again.
const TypeDesc& comments_changed_members() {
  static const TypeDesc d = comments_changed_fields().build();
  return d;
}
const TypeDesc& store_update_members() {
  static const TypeDesc d = store_update_fields().build();
  return d;
}

// A kind whose record stands beside the tag has no array form.
template <const TypeDesc& (*Members)()>
bool read_members_beside_tag(codec::Source& src, void* obj) {
  // The check only peeks, so the map is still whole for the read below. An array such as
  // ["app_comments.changed","a",1,0,0,0] stops here with "invalid type: sequence, expected struct
  // variant DeviceEvent::AppCommentsChanged".
  if (src.peek() != codec::Next::Map) return codec::fail_invalid_type_next(src, Members().expecting);
  return codec::read_described(src, Members(), obj);
}


}  // namespace

const TypeDesc& qv_describe(const AppsSnapshot*) {
  // `apps` must be present even when it is empty, while `deleted` may be absent. An explicit null
  // for `deleted` is still refused, since null is not a sequence.
  static const auto d = kind<AppsSnapshot>("AppsSnapshot")
                            .field<&AppsSnapshot::apps>("apps", opts::kRequired)
                            .field<&AppsSnapshot::deleted>("deleted", kList)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppDeleted*) {
  static const auto d = kind<AppDeleted>("AppDeleted").field<&AppDeleted::app_id>("app_id").lenient().build();
  return d;
}
const TypeDesc& qv_describe(const AppPublished*) {
  // `open` has a default in the struct but is required on reading: without it the error is
  // "missing field `open`". Only the last member may be left out, so the array form needs at least
  // the app and the flag after the tag.
  static const auto d = kind<AppPublished>("AppPublished")
                            .field<&AppPublished::app>("app", opts::kRequired)
                            .field<&AppPublished::open>("open")
                            .field<&AppPublished::workspace_id>("workspace_id", opts::kTrailing)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppOpen*) {
  // `workspace_id` may be absent or null; both read as none.
  static const auto d = kind<AppOpen>("AppOpen")
                            .field<&AppOpen::app_id>("app_id")
                            .field<&AppOpen::workspace_id>("workspace_id", opts::kTrailing)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const ConnectionsSnapshot*) {
  static const auto d = kind<ConnectionsSnapshot>("ConnectionsSnapshot")
                            .field<&ConnectionsSnapshot::connections>("connections", opts::kRequired)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const StorageSnapshotEvent*) {
  // The record name has no "Event" suffix, unlike the C++ type, and it is what a reader's error
  // text shows.
  static const auto d = kind<StorageSnapshotEvent>("StorageSnapshot")
                            .field<&StorageSnapshotEvent::app_id>("app_id")
                            .field<&StorageSnapshotEvent::snapshot>("snapshot")
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const StorageChangedEvent*) {
  static const auto d = kind<StorageChangedEvent>("StorageChanged")
                            .field<&StorageChangedEvent::app_id>("app_id")
                            .field<&StorageChangedEvent::changed>("changed")
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const StorageMovedEvent*) {
  // The order of the fields is also their order in the array form. All six are strings, so
  // swapping two lines here would still read an array, but with the values in the wrong members.
  static const auto d = kind<StorageMovedEvent>("StorageMoved")
                            .field<&StorageMovedEvent::app_id>("app_id")
                            .field<&StorageMovedEvent::bucket_id>("bucket_id")
                            .field<&StorageMovedEvent::entry_id>("entry_id")
                            .field<&StorageMovedEvent::from_key>("from_key")
                            .field<&StorageMovedEvent::to_key>("to_key")
                            .field<&StorageMovedEvent::revision>("revision")
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppValuesSnapshot*) {
  static const auto d = kind<AppValuesSnapshot>("AppValuesSnapshot")
                            .field<&AppValuesSnapshot::app_id>("app_id")
                            .field<&AppValuesSnapshot::bucket_id>("bucket_id")
                            .field<&AppValuesSnapshot::items>("items", opts::kRequired)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppValueChanged*) {
  // `item` must be a full record; null is refused with "item: invalid type: null, expected struct
  // AppValueMeta".
  static const auto d = kind<AppValueChanged>("AppValueChanged")
                            .field<&AppValueChanged::app_id>("app_id")
                            .field<&AppValueChanged::bucket_id>("bucket_id")
                            .field<&AppValueChanged::item>("item")
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppValueMoved*) {
  // Unlike a moved storage document, this record has no entry id, so its array form has five
  // fields after the tag. Their order matters here too, as all are strings.
  static const auto d = kind<AppValueMoved>("AppValueMoved")
                            .field<&AppValueMoved::app_id>("app_id")
                            .field<&AppValueMoved::bucket_id>("bucket_id")
                            .field<&AppValueMoved::from_key>("from_key")
                            .field<&AppValueMoved::to_key>("to_key")
                            .field<&AppValueMoved::revision>("revision")
                            .lenient()
                            .build();
  return d;
}
namespace {
// A snapshot's shortcuts and wallpapers must fit their desktops, as in a change set.
bool check_snapshot(const LayoutSnapshot& s, std::string& msg) {
  // Shortcuts are checked before wallpapers and the first misfit ends the check, so one message is
  // reported even if several entries are wrong. Empty lists pass.
  for (const auto& shortcut : s.desktop_shortcuts)
    if (!layout::shortcut_id_fits(shortcut)) {
      msg = std::string(layout::kShortcutIdMismatch);
      return false;
    }
  for (const auto& wallpaper : s.desktop_wallpapers)
    if (!layout::wallpaper_id_fits(wallpaper)) {
      msg = std::string(layout::kWallpaperIdMismatch);
      return false;
    }
  return true;
}
}  // namespace

const TypeDesc& qv_describe(const LayoutSnapshot*) {
  // The two defaulted lists come last, which lets the array form stop after `windows`: three or
  // five values after the tag both read, two do not. The check makes a single misfitting shortcut
  // or wallpaper fail the whole snapshot.
  static const auto d = kind<LayoutSnapshot>("LayoutSnapshot")
                            .field<&LayoutSnapshot::workspaces>("workspaces", opts::kRequired)
                            .field<&LayoutSnapshot::desktops>("desktops", opts::kRequired)
                            .field<&LayoutSnapshot::windows>("windows", opts::kRequired)
                            .field<&LayoutSnapshot::desktop_shortcuts>("desktop_shortcuts", kList)
                            .field<&LayoutSnapshot::desktop_wallpapers>("desktop_wallpapers", kList)
                            .check<&check_snapshot>()
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const LayoutChanged*) {
  // Leniency covers only this level. A further member beside `changes` is skipped, but an unknown
  // one inside it, such as `moved`, is refused by the nested record.
  static const auto d =
      kind<LayoutChanged>("LayoutChanged").field<&LayoutChanged::changes>("changes").lenient().build();
  return d;
}
const TypeDesc& qv_describe(const AppCommentsSnapshot*) {
  // The list elements keep their strict record, so `muted` inside an entry fails here although the
  // same member in "app_comments.changed" is passed over.
  static const auto d = kind<AppCommentsSnapshot>("AppCommentsSnapshot")
                            .field<&AppCommentsSnapshot::apps>("apps", opts::kRequired)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const PreferencesSnapshot*) {
  static const auto d = kind<PreferencesSnapshot>("PreferencesSnapshot")
                            .field<&PreferencesSnapshot::preferences>("preferences")
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const PreferencesChanged*) {
  // The payload is the same as in the snapshot, but the separate type gives the kind its own
  // alternative and therefore its own tag.
  static const auto d = kind<PreferencesChanged>("PreferencesChanged")
                            .field<&PreferencesChanged::preferences>("preferences")
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const WindowControl*) {
  // `request` stays raw JSON, so reading the event checks only that the member is there, not what
  // it holds.
  static const auto d = kind<WindowControl>("WindowControl")
                            .field<&WindowControl::request>("request", opts::kRequired)
                            .lenient()
                            .build();
  return d;
}
const TypeDesc& qv_describe(const AppCommentsChanged*) {
  // The reader is attached to this descriptor only; it decodes through the plain one from
  // comments_changed_members.
  static const auto d = comments_changed_fields().reader(&read_members_beside_tag<&comments_changed_members>).build();
  return d;
}
const TypeDesc& qv_describe(const StoreUpdateRequested*) {
  static const auto d = store_update_fields().reader(&read_members_beside_tag<&store_update_members>).build();
  return d;
}
const TypeDesc& qv_describe(const DeviceEvent*) {
  // The lambda lets the union be assembled in several steps and still initialise the static once.
  static const TypeDesc d = [] {
    codec::Union<DeviceEvent> u("DeviceEvent");
    u.internally_tagged("event");
    // Pairs name i with alternative i, so index 7 gives "app.deleted" for AppDeleted. A new kind
    // must take the same place in both lists. The array's size follows the variant, yet a
    // forgotten name would still compile and leave an empty entry at the end.
    codec::add_named_variants(u, kNames);
    return u.build();
  }();
  return d;
}

// The event must hold a value, because its index selects the name directly. The view points to a
// string literal and so outlives the event.
std::string_view device_event_name(const DeviceEvent& event) { return kNames[event.index()]; }

// The match is exact and case-sensitive: "App.open" is not a kind, and neither is an empty name.
bool is_device_event_name(std::string_view name) {
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

json::Value device_event_value(const DeviceEvent& event) {
  json::Value out;
  codec::to_value(event, out);
  return out;
}

// `tag` stays null when there is nothing to look at, as for a number, an empty array or an object
// without `event`. A tag that is not a string, as in {"event":7}, also gives the empty string.
std::string device_event_tag(const json::Value& value) {
  const json::Value* tag = nullptr;
  if (value.is_object()) tag = value.find("event");
  else if (value.is_array() && !value.items().empty()) tag = &value.items().front();
  return tag && tag->is_string() ? std::string(tag->as_string()) : std::string();
}

// The tag is read on its own first because the codec would report an unknown kind as one more read
// error, and callers need to tell the two apart.
Result<DeviceEvent, DeviceEventFailure> read_device_event(const json::Value& value) {
  const std::string name = device_event_tag(value);
  // A value without a usable tag ends here too, with an empty name in the failure.
  if (!is_device_event_name(name)) return Err(DeviceEventFailure(UnknownDeviceEvent{name}));
  // Decodes the whole value again, tag included, so both the object and the array form are handled
  // by the union's descriptor.
  auto read = codec::from_value<DeviceEvent>(value);
  if (!read) return Err(DeviceEventFailure(UnreadableDeviceEvent{name, read.error().rendered()}));
  return std::move(*read);
}

}  // namespace qv::events
