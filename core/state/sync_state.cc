/*
 * Finds which layout entities differ between two shared states and keeps their keys, each with the
 * number of its latest change. The collect functions walk the five entity lists and feed record,
 * which is where numbers are given out. A removed entity is recorded just like a changed one, so
 * the key alone does not tell which happened.
 */
#include "core/state/sync_state.h"

#include <vector>

#include "contract/codec/codec.h"
#include "core/state/core_state.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const EntityKind*) {
  static const auto d = codec::Enumeration<EntityKind>(
                            "EntityKind", {"workspace", "desktop", "desktop_shortcut", "desktop_wallpaper", "window"})
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const EntityKey*) {
  static const auto d = codec::Record<EntityKey>("EntityKey")
                            .field<&EntityKey::kind>("kind")
                            .field<&EntityKey::id>("id")
                            .lenient()
                            .build();
  return d;
}

// A key already pending keeps one entry and gets the newer number: with sequence at 4, recording a
// key stored under 2 moves it to 5.
void SyncState::record(EntityKey key) {
  ++sequence;
  pending[std::move(key)] = sequence;
}

bool SyncState::is_pending(EntityKind kind, std::string_view id) const {
  return pending.count(EntityKey{kind, std::string(id)}) != 0;
}

// Numbering starts again from 0, so numbers taken before a reset cannot be compared with later
// ones.
void SyncState::reset_for(const std::string& id) {
  device_id = id;
  pending.clear();
  sequence = 0;
  merged = false;
}

namespace {

// For before {a, b} and after {b changed, c}, records a, b and c in that order: the first loop
// finds what is gone or different, the second what is new. The maps hold views and pointers into
// both lists, which must stay unchanged during the call.
template <class T, class Eq>
void diff_list(SyncState& sync, EntityKind kind, const std::vector<T>& before, const std::vector<T>& after, Eq same) {
  std::map<std::string_view, const T*> in_after, in_before;
  for (const auto& x : after) in_after.emplace(x.id, &x);  // the first with an id, as a linear search finds
  for (const auto& x : before) in_before.emplace(x.id, &x);
  for (const auto& b : before) {
    auto it = in_after.find(b.id);
    if (it == in_after.end() || !same(b, *it->second)) sync.record(EntityKey{kind, b.id});
  }
  for (const auto& a : after)
    if (!in_before.count(a.id)) sync.record(EntityKey{kind, a.id});
}

template <class T>
bool equal(const T& a, const T& b) {
  return a == b;
}

}  // namespace

void collect_changed_entities(SyncState& sync, const SharedState& before, const SharedState& after) {
  diff_list(sync, EntityKind::Workspace, before.workspaces, after.workspaces, equal<Workspace>);
  diff_list(sync, EntityKind::Desktop, before.desktops, after.desktops, equal<Desktop>);
  diff_list(sync, EntityKind::DesktopShortcut, before.desktop_shortcuts, after.desktop_shortcuts, equal<RawDesktopShortcut>);
  diff_list(sync, EntityKind::DesktopWallpaper, before.desktop_wallpapers, after.desktop_wallpapers,
            equal<RawDesktopWallpaper>);
  // Windows go through same_window instead of ==, so that function decides which differences make
  // a window count as changed.
  diff_list(sync, EntityKind::Window, before.windows, after.windows, same_window);
}

// Adds to what is pending without clearing it; keys already there are renumbered.
void collect_entity_keys(SyncState& sync, const SharedState& s) {
  for (const auto& x : s.workspaces) sync.record({EntityKind::Workspace, x.id});
  for (const auto& x : s.desktops) sync.record({EntityKind::Desktop, x.id});
  for (const auto& x : s.desktop_shortcuts) sync.record({EntityKind::DesktopShortcut, x.id});
  for (const auto& x : s.desktop_wallpapers) sync.record({EntityKind::DesktopWallpaper, x.id});
  for (const auto& x : s.windows) sync.record({EntityKind::Window, x.id});
}

}  // namespace qv::core
