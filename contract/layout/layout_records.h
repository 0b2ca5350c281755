#pragma once
// The layout records every program shares: workspaces, desktops, desktop shortcuts and wallpapers,
// the change sets that carry them between shells and the local server, and a shell's full layout
// report. App windows and rectangles are in window_records.h.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/declarations.h"
#include "contract/layout/window_records.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::layout {

struct Workspace {
  std::string id;
  std::string name;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
const codec::TypeDesc& qv_describe(const Workspace*);

// What was last sent of one shared window to one receiver; each member written only when present.
struct SentShareContext {
  std::optional<std::string> app_name;
  std::optional<std::string> text;
  std::optional<std::string> visual_hash;
  friend bool operator==(const SentShareContext&, const SentShareContext&) = default;
};
const codec::TypeDesc& qv_describe(const SentShareContext*);

// `sharing` and `last_sent_context` are written only when not empty.
struct Desktop {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::uint32_t position = 0;
  std::vector<std::string> sharing;
  // receiver key -> window id -> what was last sent
  std::map<std::string, std::map<std::string, SentShareContext>> last_sent_context;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const Desktop&, const Desktop&) = default;
};
const codec::TypeDesc& qv_describe(const Desktop*);

// One shortcut per app and desktop: `id` is `desktop_id` + "/" + `app_id`.
struct RawDesktopShortcut {
  std::string id;
  std::string desktop_id;
  std::string app_id;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const RawDesktopShortcut&, const RawDesktopShortcut&) = default;
};
const codec::TypeDesc& qv_describe(const RawDesktopShortcut*);

// At most one wallpaper per desktop: `id` equals `desktop_id`.
struct RawDesktopWallpaper {
  std::string id;
  std::string desktop_id;
  def::AssetDep asset;
  std::string updated_at;
  friend bool operator==(const RawDesktopWallpaper&, const RawDesktopWallpaper&) = default;
};
const codec::TypeDesc& qv_describe(const RawDesktopWallpaper*);

inline constexpr std::string_view kShortcutIdMismatch = "바로가기 id가 데스크톱과 앱의 조합과 다릅니다";
inline constexpr std::string_view kWallpaperIdMismatch = "배경 그림 id가 데스크톱 id와 다릅니다";

bool shortcut_id_fits(const RawDesktopShortcut& s);
bool wallpaper_id_fits(const RawDesktopWallpaper& w);

// Changed and deleted layout records. Every list may be absent (empty); an empty list is not
// written. Reading refuses a shortcut or wallpaper whose id does not fit its desktop.
struct LayoutChanges {
  std::vector<RawDesktopWallpaper> desktop_wallpapers;
  std::vector<std::string> deleted_desktop_wallpapers;
  std::vector<RawDesktopShortcut> desktop_shortcuts;
  std::vector<std::string> deleted_desktop_shortcuts;
  std::vector<Workspace> workspaces;
  std::vector<Desktop> desktops;
  std::vector<AppWindow> windows;
  std::vector<std::string> deleted_workspaces;
  std::vector<std::string> deleted_desktops;
  std::vector<std::string> deleted_windows;
  bool empty() const;
  friend bool operator==(const LayoutChanges&, const LayoutChanges&) = default;
};
const codec::TypeDesc& qv_describe(const LayoutChanges*);

// Empties the list kinds a shell of this registry version does not know: wallpapers below 16,
// shortcuts too below 15.
void cut_layout_changes_for_registry(LayoutChanges& changes, std::uint32_t registry_version);

// Sorts every list into the canonical order: records by `created_at` then `id` (wallpapers by
// `updated_at` then `id`), ids by themselves; texts byte by byte.
void sort_layout_changes(LayoutChanges& changes);

struct LayoutFolder {
  std::string window_id;
  std::string permission;
  std::string root_name;
  friend bool operator==(const LayoutFolder&, const LayoutFolder&) = default;
};
const codec::TypeDesc& qv_describe(const LayoutFolder*);

struct LayoutDataError {
  std::string window_id;
  std::string pointer;
  std::string message;
  std::optional<std::string> code;
  std::vector<std::string> details;
  friend bool operator==(const LayoutDataError&, const LayoutDataError&) = default;
};
const codec::TypeDesc& qv_describe(const LayoutDataError*);

// A shell's whole layout. `active_workspace_id` is always written (null when none); `data_errors`
// only when not empty.
struct DeviceLayout {
  std::vector<Workspace> workspaces;
  std::vector<Desktop> desktops;
  std::vector<AppWindow> windows;
  std::vector<LayoutFolder> folders;
  std::optional<std::string> active_workspace_id;
  std::map<std::string, std::string> active_desktop_ids;
  std::vector<LayoutDataError> data_errors;
  friend bool operator==(const DeviceLayout&, const DeviceLayout&) = default;
};
const codec::TypeDesc& qv_describe(const DeviceLayout*);

}  // namespace qv::layout
