/*
 * Turns the shared and the device state into file text or JSON values, reads them back, and
 * compares two states member by member. Both go through flat records whose descriptors name the
 * file's members, and both files must carry format 1. A new state member has to be added to the
 * record, its descriptor, the copies in both directions and the equality function, or it is lost
 * or its changes go unnoticed.
 */
#include "core/state/core_state.h"

#include "contract/codec/codec.h"
#include "contract/codec/nested_read.h"
#include "contract/shell_state/device_state_fields.h"
#include "platform/json/reader.h"

namespace qv::core {

namespace {
// `msg` is written on failure alone: a format of 2 gives "unsupported format 2, expected 1".
bool format_is_one(const std::uint32_t& f, std::string& msg) {
  if (f == 1) return true;
  msg = "unsupported format " + std::to_string(f) + ", expected 1";
  return false;
}
}  // namespace

// Described through flat mirror records whose members are those of the file.
struct SharedFileRecord {
  // The order of these members matters: `shared_state_file_text` and `shared_state_value` fill the
  // record by position.
  std::uint32_t format = 1;
  std::vector<registry::App> apps;
  std::vector<registry::AppVersion> app_versions;
  std::vector<Workspace> workspaces;
  std::vector<Desktop> desktops;
  std::vector<AppWindow> windows;
  std::vector<RawDesktopShortcut> desktop_shortcuts;
  std::vector<RawDesktopWallpaper> desktop_wallpapers;
  std::optional<storage::AccountPreferences> preferences;
  std::optional<std::map<std::string, comments::AppCommentAppMeta>> app_comments;
};
// Part of the descriptor, so the codec refuses a wrong format itself. The device record has no
// such check; `device_state_from_file_text` tests its format after the read.
static bool check_shared_file(const SharedFileRecord& r, std::string& msg) { return format_is_one(r.format, msg); }
const codec::TypeDesc& qv_describe(const SharedFileRecord*) {
  using codec::Omit;
  using codec::Presence;
  // Built once, on first use. The shortcut and wallpaper lists may be missing from a file and are
  // left out when empty, while `preferences` and `app_comments` may be missing but have no omit
  // rule.
  static const auto d = codec::Record<SharedFileRecord>("SharedFile")
                            .field<&SharedFileRecord::format>("format")
                            .field<&SharedFileRecord::apps>("apps")
                            .field<&SharedFileRecord::app_versions>("app_versions")
                            .field<&SharedFileRecord::workspaces>("workspaces")
                            .field<&SharedFileRecord::desktops>("desktops")
                            .field<&SharedFileRecord::windows>("windows")
                            .field<&SharedFileRecord::desktop_shortcuts>(
                                "desktop_shortcuts", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                            .field<&SharedFileRecord::desktop_wallpapers>(
                                "desktop_wallpapers", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                            .field<&SharedFileRecord::preferences>("preferences", {.presence = Presence::Defaulted})
                            .field<&SharedFileRecord::app_comments>("app_comments", {.presence = Presence::Defaulted})
                            .lenient()
                            .check<&check_shared_file>()
                            .build();
  return d;
}

// The device's own state: the keys that stand beside `format` in "device.json".
struct DeviceStateRecord {
  std::optional<std::string> active_workspace_id;
  std::map<std::string, std::string> active_desktop_ids;
  std::vector<Grant> grants;
  std::vector<PcAccess> pc_access;
  std::vector<DefaultFolderAccess> default_folder_access;
  std::vector<ProcessAccess> process_access;
  std::vector<std::string> store_servers;
  std::map<std::string, std::string> store_invites;
};
// The state's members sit in a base of their own so that the reader can fill them apart from
// `format`.
struct DeviceFileRecord : DeviceStateRecord {
  std::uint32_t format = 1;
};

const codec::TypeDesc& qv_describe(const DeviceStateRecord*) {
  static const auto d = [] {
    codec::Record<DeviceStateRecord> r("DeviceState");
    // `device_state_fields` serves both device descriptors, so a member added there reaches the
    // state record and the file record together.
    return device_state_fields(r).lenient().build();
  }();
  return d;
}

namespace {

// "device.json" is an object only: `format` is read where it stands, every other member is held
// (repeats included) and the state is read from them once the object has ended, so a missing or
// faulty state member is reported after the closing brace. Members of neither are passed over.
bool read_device_file(codec::Source& src, void* obj) {
  auto& out = *static_cast<DeviceFileRecord*>(obj);
  // A view of the base part of the same object: what is read into `state` lands in `out`.
  DeviceStateRecord& state = out;
  return codec::read_member_beside_rest(src, "struct DeviceFile", "format", &codec::read_thunk<decltype(out.format)>,
                                        &out.format, &codec::read_thunk<DeviceStateRecord>, &state);
}

}  // namespace

// Written flat: `format` first, then the state's members.
const codec::TypeDesc& qv_describe(const DeviceFileRecord*) {
  static const auto d = [] {
    codec::Record<DeviceFileRecord> r("DeviceFile");
    r.field<&DeviceFileRecord::format>("format");
    // The custom reader takes over reading; the fields listed here still give the order for
    // writing.
    return device_state_fields(r).lenient().reader(&read_device_file).build();
  }();
  return d;
}

// `format` keeps its default of 1. The members are copied one by one, so one forgotten here would
// be written as empty.
static DeviceFileRecord device_file_record(const DeviceState& s) {
  DeviceFileRecord r;
  r.active_workspace_id = s.active_workspace_id;
  r.active_desktop_ids = s.active_desktop_ids;
  r.grants = s.grants;
  r.pc_access = s.pc_access;
  r.default_folder_access = s.default_folder_access;
  r.process_access = s.process_access;
  r.store_servers = s.store_servers;
  r.store_invites = s.store_invites;
  return r;
}

namespace {

template <class T, class Eq>
bool list_equal(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  // Comparing the sizes first keeps `b[i]` in range. Order counts: the same elements in another
  // order are not equal, and two empty lists are.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!eq(a[i], b[i])) return false;
  return true;
}

}  // namespace

bool shared_state_equal(const SharedState& a, const SharedState& b) {
  if (a.apps != b.apps || a.app_versions != b.app_versions) return false;
  if (a.workspaces != b.workspaces || a.desktops != b.desktops) return false;
  // Windows are compared through `same_window` instead of `==`, so that function decides which
  // differences count as a change.
  if (!list_equal(a.windows, b.windows, same_window)) return false;
  if (a.desktop_shortcuts != b.desktop_shortcuts || a.desktop_wallpapers != b.desktop_wallpapers) return false;
  return a.preferences == b.preferences && a.app_comments == b.app_comments;
}

// Compares the same eight members that `device_file_record` copies. One added there but not here
// could change alone and the states would still be called equal.
bool device_state_equal(const DeviceState& a, const DeviceState& b) {
  return a.active_workspace_id == b.active_workspace_id && a.active_desktop_ids == b.active_desktop_ids &&
         a.grants == b.grants && a.pc_access == b.pc_access && a.default_folder_access == b.default_folder_access &&
         a.process_access == b.process_access && a.store_servers == b.store_servers &&
         a.store_invites == b.store_invites;
}

std::string shared_state_file_text(const SharedState& s) {
  // The leading 1 is `format`; the rest follow the record's declaration order.
  SharedFileRecord r{1,           s.apps,          s.app_versions,      s.workspaces,  s.desktops,
                     s.windows,   s.desktop_shortcuts, s.desktop_wallpapers, s.preferences, s.app_comments};
  return codec::to_text(r, true);
}

std::string device_state_file_text(const DeviceState& s) {
  const DeviceFileRecord r = device_file_record(s);
  return codec::to_text(r, true);
}

json::Value shared_state_value(const SharedState& s) {
  SharedFileRecord r{1,           s.apps,          s.app_versions,      s.workspaces,  s.desktops,
                     s.windows,   s.desktop_shortcuts, s.desktop_wallpapers, s.preferences, s.app_comments};
  json::Value out;
  codec::to_value(r, out);
  // The value holds the state alone. `shared_state_from_value` asks for `format`, so it refuses
  // this object unless the member is put back.
  out.erase("format");
  return out;
}

json::Value device_state_value(const DeviceState& s) {
  const DeviceFileRecord r = device_file_record(s);
  json::Value out;
  codec::to_value(r, out);
  out.erase("format");
  return out;
}

namespace {
// Empties the record it is given, so the caller must not use it afterwards. `format` has been
// checked by then and is not carried over.
SharedState shared_from_record(SharedFileRecord& f) {
  SharedState s;
  s.apps = std::move(f.apps);
  s.app_versions = std::move(f.app_versions);
  s.workspaces = std::move(f.workspaces);
  s.desktops = std::move(f.desktops);
  s.windows = std::move(f.windows);
  s.desktop_shortcuts = std::move(f.desktop_shortcuts);
  s.desktop_wallpapers = std::move(f.desktop_wallpapers);
  s.preferences = std::move(f.preferences);
  s.app_comments = std::move(f.app_comments);
  return s;
}
}  // namespace

namespace {

// `format` stands first among the file's faults: a file without it is refused for that, and a `format`
// that does not read for its own fault, before any member of the state is looked at (their faults
// come with their places from the read of the whole record).
Result<void, std::string> shared_file_format_first(const json::Value& value) {
  // A value that is not an object is let through here, so that the read of the whole record
  // reports it.
  if (!value.is_object()) return Ok();
  const json::Value* format = value.find("format");
  if (!format) return Err(std::string("missing field `format`"));
  // Tests only that the number can be read. A format of 2 passes here and is refused later by
  // `check_shared_file`, while a text in its place fails here with a message starting "format: ".
  auto read = codec::from_value<std::uint32_t>(*format);
  if (!read) return Err("format: " + read.error().rendered());
  return Ok();
}

}  // namespace

Result<SharedState, std::string> shared_state_from_value(const json::Value& value) {
  QV_TRY(shared_file_format_first(value));
  auto r = codec::from_value<SharedFileRecord>(value);
  if (!r) return Err(r.error().rendered());
  return shared_from_record(*r);
}

Result<SharedState, std::string> shared_state_from_file_text(std::string_view text) {
  // The text is parsed once for its format and again for the record. Text that is not valid JSON
  // skips the first test and gets its syntax fault from the second read. An object such as
  // {"apps": 5} is refused for the missing `format`, not for `apps`.
  if (auto whole = json::parse(text)) QV_TRY(shared_file_format_first(*whole));
  auto r = codec::from_text<SharedFileRecord>(text);
  if (!r) return Err(r.error().rendered());
  return shared_from_record(*r);
}

Result<DeviceState, std::string> device_state_from_file_text(std::string_view text) {
  auto r = codec::from_text<DeviceFileRecord>(text);
  if (!r) return Err(r.error().rendered());
  DeviceFileRecord& f = *r;
  std::string unsupported;
  // The value is tested after the whole record has been read, so a file with format 2 and a faulty
  // `grants` is refused for `grants`.
  if (!format_is_one(f.format, unsupported)) return Err(std::move(unsupported));
  DeviceState s;
  s.active_workspace_id = std::move(f.active_workspace_id);
  s.active_desktop_ids = std::move(f.active_desktop_ids);
  s.grants = std::move(f.grants);
  s.pc_access = std::move(f.pc_access);
  s.default_folder_access = std::move(f.default_folder_access);
  s.process_access = std::move(f.process_access);
  s.store_servers = std::move(f.store_servers);
  s.store_invites = std::move(f.store_invites);
  return s;
}

}  // namespace qv::core
