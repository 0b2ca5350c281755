/*
 * Describes to the codec how each layout record is read and written, and trims and orders change
 * sets. Every qv_describe overload returns a description that is built once and shared by all
 * callers. The one for LayoutChanges also runs check_changes, which uses the two id tests, so a
 * change set with a wrong id fails to read. Cutting and sorting change the caller's LayoutChanges
 * in place and may be done in either order.
 */
#include "contract/layout/layout_records.h"

#include <algorithm>
#include <tuple>

#include "contract/codec/describe.h"
#include "contract/error/server.h"

namespace qv::layout {

namespace {

using codec::Omit;
using codec::Presence;

// A field with these options may be missing from the input, which leaves it empty, and is left out
// of the output when empty. An explicit null is still refused. It serves maps as well as lists.
constexpr codec::FieldOpts kList{.presence = Presence::Defaulted, .omit = Omit::IfEmpty};

// Stops at the first id that does not fit and puts its message in msg. Shortcuts are looked at
// before wallpapers, so a change set with both faults reports the shortcut one. The deleted lists
// hold bare ids with nothing to compare against, so they are not checked.
bool check_changes(const LayoutChanges& c, std::string& msg) {
  for (const RawDesktopShortcut& s : c.desktop_shortcuts) {
    if (!shortcut_id_fits(s)) {
      msg = std::string(kShortcutIdMismatch);
      return false;
    }
  }
  for (const RawDesktopWallpaper& w : c.desktop_wallpapers) {
    if (!wallpaper_id_fits(w)) {
      msg = std::string(kWallpaperIdMismatch);
      return false;
    }
  }
  return true;
}

// Records with equal keys keep their order, so the result is repeatable for a given input. The key
// may be a tuple of references, as std::tie makes, which compares the strings without copying
// them.
template <class T, class Key>
void sort_by(std::vector<T>& list, Key key) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

}  // namespace

// The pointer argument is never read; its type only selects the overload. The static is
// initialised once, even with several threads, and lives on, so the returned reference can be
// kept. The order of the field calls matters: it is the order of the written members and of the
// elements in the array form. With lenient, unknown members are skipped.
const codec::TypeDesc& qv_describe(const Workspace*) {
  static const auto d = codec::Record<Workspace>("Workspace")
                            .field<&Workspace::id>("id")
                            .field<&Workspace::name>("name")
                            .field<&Workspace::created_at>("created_at")
                            .field<&Workspace::updated_at>("updated_at")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SentShareContext*) {
  // A missing member and a null both read as no value, and no value is not written. An entry of
  // {"app_name":null} therefore comes back out as {}.
  constexpr codec::FieldOpts kPresent{.presence = Presence::Defaulted, .omit = Omit::IfNone};
  static const auto d = codec::Record<SentShareContext>("SentShareContext")
                            .field<&SentShareContext::app_name>("app_name", kPresent)
                            .field<&SentShareContext::text>("text", kPresent)
                            .field<&SentShareContext::visual_hash>("visual_hash", kPresent)
                            .lenient()
                            .build();
  return d;
}

// The array form has eight elements in this order. Moving a field would change what existing
// arrays mean.
const codec::TypeDesc& qv_describe(const Desktop*) {
  static const auto d = codec::Record<Desktop>("Desktop")
                            .field<&Desktop::id>("id")
                            .field<&Desktop::workspace_id>("workspace_id")
                            .field<&Desktop::name>("name")
                            .field<&Desktop::position>("position")
                            .field<&Desktop::sharing>("sharing", kList)
                            .field<&Desktop::last_sent_context>("last_sent_context", kList)
                            .field<&Desktop::created_at>("created_at")
                            .field<&Desktop::updated_at>("updated_at")
                            .lenient()
                            .build();
  return d;
}

// Without lenient, an unknown member is an error. There is no id check here either: a shortcut
// read on its own may have an id that does not fit, and only reading it inside LayoutChanges
// refuses it.
const codec::TypeDesc& qv_describe(const RawDesktopShortcut*) {
  static const auto d = codec::Record<RawDesktopShortcut>("RawDesktopShortcut")
                            .field<&RawDesktopShortcut::id>("id")
                            .field<&RawDesktopShortcut::desktop_id>("desktop_id")
                            .field<&RawDesktopShortcut::app_id>("app_id")
                            .field<&RawDesktopShortcut::column>("column")
                            .field<&RawDesktopShortcut::row>("row")
                            .field<&RawDesktopShortcut::created_at>("created_at")
                            .field<&RawDesktopShortcut::updated_at>("updated_at")
                            .build();
  return d;
}

// Strict about unknown members, and the id rule is likewise left to LayoutChanges.
const codec::TypeDesc& qv_describe(const RawDesktopWallpaper*) {
  static const auto d = codec::Record<RawDesktopWallpaper>("RawDesktopWallpaper")
                            .field<&RawDesktopWallpaper::id>("id")
                            .field<&RawDesktopWallpaper::desktop_id>("desktop_id")
                            .field<&RawDesktopWallpaper::asset>("asset")
                            .field<&RawDesktopWallpaper::updated_at>("updated_at")
                            .build();
  return d;
}

// For desktop d and app a, the id d/a fits and d-a does not.
bool shortcut_id_fits(const RawDesktopShortcut& s) {
  return shortcut_id_matches(s.id, s.desktop_id, s.app_id);
}

bool wallpaper_id_fits(const RawDesktopWallpaper& w) { return w.id == w.desktop_id; }

// Names every list by hand. A list added to LayoutChanges has to be added here too, or a change
// set holding only that list would count as empty.
bool LayoutChanges::empty() const {
  return desktop_wallpapers.empty() && deleted_desktop_wallpapers.empty() && desktop_shortcuts.empty() &&
         deleted_desktop_shortcuts.empty() && workspaces.empty() && desktops.empty() && windows.empty() &&
         deleted_workspaces.empty() && deleted_desktops.empty() && deleted_windows.empty();
}

// All lists are optional, so {} reads as an empty change set. A misspelt list name is refused as
// unknown instead of being dropped in silence.
const codec::TypeDesc& qv_describe(const LayoutChanges*) {
  static const auto d = codec::Record<LayoutChanges>("LayoutChanges")
                            .field<&LayoutChanges::desktop_wallpapers>("desktop_wallpapers", kList)
                            .field<&LayoutChanges::deleted_desktop_wallpapers>("deleted_desktop_wallpapers", kList)
                            .field<&LayoutChanges::desktop_shortcuts>("desktop_shortcuts", kList)
                            .field<&LayoutChanges::deleted_desktop_shortcuts>("deleted_desktop_shortcuts", kList)
                            .field<&LayoutChanges::workspaces>("workspaces", kList)
                            .field<&LayoutChanges::desktops>("desktops", kList)
                            .field<&LayoutChanges::windows>("windows", kList)
                            .field<&LayoutChanges::deleted_workspaces>("deleted_workspaces", kList)
                            .field<&LayoutChanges::deleted_desktops>("deleted_desktops", kList)
                            .field<&LayoutChanges::deleted_windows>("deleted_windows", kList)
                            .check<&check_changes>()
                            .build();
  return d;
}

// The two tests build on each other: version 14 loses shortcuts and wallpapers, 15 loses only
// wallpapers, and 16 loses nothing. The deletions go with their records. The change set may be
// empty afterwards even if it was not before.
void cut_layout_changes_for_registry(LayoutChanges& changes, std::uint32_t registry_version) {
  if (registry_version <= 15) {
    changes.desktop_wallpapers.clear();
    changes.deleted_desktop_wallpapers.clear();
  }
  if (registry_version <= 14) {
    changes.desktop_shortcuts.clear();
    changes.deleted_desktop_shortcuts.clear();
  }
}

void sort_layout_changes(LayoutChanges& c) {
  // The id settles ties: two records with the same created_at and ids b and a come out as a, b.
  // Times are compared as text, so the order follows the clock only as far as their written form
  // sorts that way.
  auto created = [](const auto& r) { return std::tie(r.created_at, r.id); };
  // Wallpapers have no created_at, so they need a key of their own.
  sort_by(c.desktop_wallpapers, [](const RawDesktopWallpaper& r) { return std::tie(r.updated_at, r.id); });
  sort_by(c.desktop_shortcuts, created);
  sort_by(c.workspaces, created);
  sort_by(c.desktops, created);
  sort_by(c.windows, created);
  // The loop goes over pointers so that the lists themselves are sorted, not copies. Repeated ids
  // are kept.
  for (auto* ids : {&c.deleted_desktop_wallpapers, &c.deleted_desktop_shortcuts, &c.deleted_workspaces,
                    &c.deleted_desktops, &c.deleted_windows}) {
    std::stable_sort(ids->begin(), ids->end());
  }
}

const codec::TypeDesc& qv_describe(const LayoutFolder*) {
  static const auto d = codec::Record<LayoutFolder>("LayoutFolder")
                            .field<&LayoutFolder::window_id>("window_id")
                            .field<&LayoutFolder::permission>("permission")
                            .field<&LayoutFolder::root_name>("root_name")
                            .build();
  return d;
}

// Only code and details may be missing; the other three members are required.
const codec::TypeDesc& qv_describe(const LayoutDataError*) {
  static const auto d = codec::Record<LayoutDataError>("LayoutDataError")
                            .field<&LayoutDataError::window_id>("window_id")
                            .field<&LayoutDataError::pointer>("pointer")
                            .field<&LayoutDataError::message>("message")
                            .field<&LayoutDataError::code>("code", {.presence = Presence::Defaulted, .omit = Omit::IfNone})
                            .field<&LayoutDataError::details>("details", kList)
                            .build();
  return d;
}

// Apart from data_errors, the lists have no default, so they must be present in the input even
// when empty.
const codec::TypeDesc& qv_describe(const DeviceLayout*) {
  static const auto d = codec::Record<DeviceLayout>("DeviceLayout")
                            .field<&DeviceLayout::workspaces>("workspaces")
                            .field<&DeviceLayout::desktops>("desktops")
                            .field<&DeviceLayout::windows>("windows")
                            .field<&DeviceLayout::folders>("folders")
                            .field<&DeviceLayout::active_workspace_id>("active_workspace_id")
                            .field<&DeviceLayout::active_desktop_ids>("active_desktop_ids")
                            .field<&DeviceLayout::data_errors>("data_errors", kList)
                            .build();
  return d;
}

}  // namespace qv::layout
