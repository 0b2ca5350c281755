/*
 * Keeps a short in-memory history of each window's stored records and uses it to tell a sender's
 * real changes from values it merely repeats. note_stored_window appends versions and
 * note_window_answered marks how far a device has been brought up to date. window_versions_seen_by
 * turns both into the list that merge_window_change compares an incoming record with.
 */
#include "orchestrator/devices/window_merge.h"

#include <set>

#include "orchestrator/db/state.h"

namespace qv::devices {

namespace {

constexpr std::size_t kVersionsPerWindow = 16;
// Past this many windows the oldest knowledge goes: every window starts again from its stored record.
constexpr std::size_t kWindowsKept = 20000;

// Gives nullopt for an absent key, so that the merge can treat absence as a value and handle
// removed keys like changed ones.
std::optional<json::Value> state_value(const layout::AppWindow& w, const std::string& key) {
  auto it = w.state.find(key);
  if (it == w.state.end()) return std::nullopt;
  return it->second;
}

}  // namespace

WindowVersions& window_versions(orch::OrchestratorState& state) { return state.features.get<WindowVersions>(); }

void note_stored_window(WindowVersions& versions, const layout::AppWindow& stored) {
  auto found = versions.windows.find(stored.id);
  if (found == versions.windows.end()) {
    // Clearing also drops what each device was last answered. The sequence counter runs on, so new
    // versions never reuse an old number.
    if (versions.windows.size() >= kWindowsKept) versions.windows.clear();
    found = versions.windows.emplace(stored.id, WindowVersions::History{}).first;
  }
  auto& list = found->second.versions;
  // Storing an unchanged record adds no version, so repeated writes do not push older versions out
  // of the 16 kept.
  if (!list.empty() && list.back().record == stored) return;
  list.push_back({versions.next++, stored});
  while (list.size() > kVersionsPerWindow) list.pop_front();
}

void note_window_answered(WindowVersions& versions, std::string_view device_id, std::string_view window_id) {
  auto found = versions.windows.find(std::string(window_id));
  if (found == versions.windows.end() || found->second.versions.empty()) return;
  found->second.answered[std::string(device_id)] = found->second.versions.back().seq;
}

void forget_window(WindowVersions& versions, std::string_view window_id) {
  versions.windows.erase(std::string(window_id));
}

std::vector<layout::AppWindow> window_versions_seen_by(const WindowVersions& versions,
                                                       std::optional<std::string_view> device_id,
                                                       std::string_view window_id) {
  std::vector<layout::AppWindow> out;
  if (!device_id) return out;
  auto found = versions.windows.find(std::string(window_id));
  if (found == versions.windows.end()) return out;
  const auto& list = found->second.versions;
  std::uint64_t from = 0;
  // With versions 3, 4 and 5 kept, a device answered at 4 gets 4 and 5, as it may still show 4.
  // One answered at 2 gets all three, because that version is gone.
  if (auto a = found->second.answered.find(std::string(*device_id)); a != found->second.answered.end())
    if (!list.empty() && a->second >= list.front().seq) from = a->second;
  for (const auto& v : list)
    if (v.seq >= from) out.push_back(v.record);
  return out;
}

layout::AppWindow merge_window_change(const layout::AppWindow& incoming, const layout::AppWindow& stored,
                                      const std::vector<layout::AppWindow>& seen) {
  layout::AppWindow out = incoming;
  bool changed = false;
  // Settles one field. If stored has z 2, a seen version has z 1 and the sender sends 1, the
  // sender is only repeating an old value and 2 stays; a z of 7 found in no seen version counts as
  // a change. With an empty seen list each difference is a change.
  auto part = [&](auto get) {
    if (get(incoming) == get(stored)) return;
    for (const auto& v : seen) {
      if (get(v) == get(incoming)) {
        get(out) = get(stored);
        return;
      }
    }
    changed = true;
  };
  part([](auto& w) -> auto& { return w.desktop_id; });
  part([](auto& w) -> auto& { return w.app_version; });
  part([](auto& w) -> auto& { return w.rect; });
  part([](auto& w) -> auto& { return w.z; });
  part([](auto& w) -> auto& { return w.minimized; });
  part([](auto& w) -> auto& { return w.maximized; });

  // Keys from both sides are needed: one present only in the stored state is either a removal by
  // the sender or an addition it has not seen yet.
  std::set<std::string> keys;
  for (const auto& [k, v] : incoming.state) keys.insert(k);
  for (const auto& [k, v] : stored.state) keys.insert(k);
  for (const std::string& key : keys) {
    const auto mine = state_value(incoming, key);
    const auto theirs = state_value(stored, key);
    if (mine == theirs) continue;
    bool stale = false;
    for (const auto& v : seen) {
      if (state_value(v, key) == mine) {
        stale = true;
        break;
      }
    }
    if (!stale) {
      changed = true;
      continue;
    }
    // The stored side wins for a stale key, which can also mean removing it when the stored state
    // no longer has it.
    if (theirs) out.state[key] = *theirs;
    else out.state.erase(key);
  }
  // Without a real change the stored record is returned whole, including fields that are not
  // compared above.
  return changed ? out : stored;
}

}  // namespace qv::devices
