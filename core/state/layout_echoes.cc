/*
 * Matches the server's answers to this device's batches with its announcements, key by key, by
 * comparing serialised records. The answer side files a text under expected unless the echo is
 * already in heard; the announcement side uses up expected entries, or stores the announcement in
 * heard while the key is pending. Both entry points first drop aged entries and then walk the five
 * record kinds through one table of member pointers. Neither takes a lock, so the caller must keep
 * other threads away from the shared LayoutEchoes.
 */
#include "core/state/layout_echoes.h"

#include <algorithm>

#include "contract/codec/codec.h"
#include "platform/json/writer.h"

namespace qv::core {

namespace {

using layout::LayoutChanges;

// An entry exactly this old is still kept; only an older one goes.
constexpr auto kEchoLifetime = std::chrono::minutes(2);
// The limit holds for each key's list: a 33rd entry pushes out the oldest.
constexpr std::size_t kPerRecord = 32;

template <class T>
std::string record_text(const T& record) {
  // Answers and announcements both pass through this same codec and writer, so their texts can be
  // compared byte for byte.
  json::Value v;
  codec::to_value(record, v);
  return json::to_string(v);
}

template <class L>
void keep_last(L& list) {
  while (list.size() > kPerRecord) list.pop_front();
}

// The lists of one kind in a change set.
template <class T>
struct KindLists {
  // Pointers to members let one generic lambda reach the lists of a kind in any change set: the
  // answer, the announcement or the result.
  std::vector<T> LayoutChanges::*records;
  std::vector<std::string> LayoutChanges::*deleted;
  EntityKind kind;
};
constexpr KindLists<layout::Workspace> kWorkspaces{&LayoutChanges::workspaces, &LayoutChanges::deleted_workspaces,
                                                   EntityKind::Workspace};
constexpr KindLists<layout::Desktop> kDesktops{&LayoutChanges::desktops, &LayoutChanges::deleted_desktops,
                                               EntityKind::Desktop};
constexpr KindLists<layout::AppWindow> kWindows{&LayoutChanges::windows, &LayoutChanges::deleted_windows,
                                                EntityKind::Window};
constexpr KindLists<layout::RawDesktopShortcut> kShortcuts{&LayoutChanges::desktop_shortcuts,
                                                           &LayoutChanges::deleted_desktop_shortcuts,
                                                           EntityKind::DesktopShortcut};
constexpr KindLists<layout::RawDesktopWallpaper> kWallpapers{&LayoutChanges::desktop_wallpapers,
                                                             &LayoutChanges::deleted_desktop_wallpapers,
                                                             EntityKind::DesktopWallpaper};

template <class F>
void each_kind(F f) {
  f(kWorkspaces);
  f(kDesktops);
  f(kWindows);
  f(kShortcuts);
  f(kWallpapers);
}

// The answer's text for the key (the record's, or empty when deleted), or nothing when it does not hold it.
template <class T>
std::optional<std::string> answered_text(const LayoutChanges& answer, const KindLists<T>& k, const std::string& id) {
  for (const T& r : answer.*k.records)
    if (r.id == id) return record_text(r);
  for (const std::string& d : answer.*k.deleted)
    if (d == id) return std::string();
  // Different from the empty text of a deletion: the caller skips a key the answer does not
  // mention and expects no echo for it.
  return std::nullopt;
}

// Whether the announcement of `key` with `text` is to be left out; uses up the echo when it is one.
bool spent(LayoutEchoes& echoes, const EntityKey& key, const std::string& text) {
  auto it = echoes.expected.find(key);
  if (it == echoes.expected.end()) return false;
  auto& list = it->second;
  // With A, B and C expected, hearing B leaves C, and hearing C removes the key. A text that
  // matches none leaves the list alone, yet the announcement is still left out, because it was
  // applied before the awaited batch.
  auto hit = std::find_if(list.begin(), list.end(), [&](const LayoutEcho& e) { return e.record == text; });
  // Announcements come in the order the server applied the batches: the echoes before this one are spent.
  if (hit != list.end()) list.erase(list.begin(), std::next(hit));
  if (list.empty()) echoes.expected.erase(it);
  return true;
}

// Entries are appended with the time of their call, so the oldest stands in front and the sweep of
// a list stops at the first fresh one. Emptied keys are erased too, because the mere presence of a
// key in expected means that an echo is awaited.
void forget_old(LayoutEchoes& echoes, std::chrono::steady_clock::time_point now) {
  auto sweep = [&](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      auto& list = it->second;
      while (!list.empty() && now - list.front().at > kEchoLifetime) list.pop_front();
      it = list.empty() ? map.erase(it) : std::next(it);
    }
  };
  sweep(echoes.expected);
  sweep(echoes.heard);
}

}  // namespace

LayoutChanges expect_layout_echoes(LayoutEchoes& echoes, const std::map<EntityKey, std::uint64_t>& sent,
                                   const LayoutChanges& answer, std::chrono::steady_clock::time_point now) {
  forget_old(echoes, now);
  LayoutChanges newer;
  each_kind([&](const auto& k) {
    for (const auto& [key, number] : sent) {
      // The sent keys cover all kinds, while each pass can read only the lists of its own.
      if (key.kind != k.kind) continue;
      auto text = answered_text(answer, k, key.id);
      if (!text) continue;
      auto heard = echoes.heard.find(key);
      if (heard != echoes.heard.end()) {
        auto& list = heard->second;
        // For heard X, E, Y, Z and the answer E, only Z is returned: X is older than the answer
        // and Y was overtaken by Z. With E last nothing is returned, and in both cases no echo is
        // expected any more.
        auto echo = std::find_if(list.begin(), list.end(), [&](const HeardLayoutRecord& h) { return h.record == *text; });
        if (echo != list.end()) {
          // The echo came before the answer: what was announced after it is newer than the answer.
          if (std::next(echo) != list.end()) {
            const LayoutChanges& last = list.back().change;
            // A heard change holds a single record or a single deletion, so just one of these two
            // loops adds something.
            for (const auto& r : last.*k.records) (newer.*k.records).push_back(r);
            for (const auto& d : last.*k.deleted) (newer.*k.deleted).push_back(d);
          }
          echoes.heard.erase(heard);
          continue;
        }
        // Heard before the echo: older than the answer.
        echoes.heard.erase(heard);
      }
      auto& list = echoes.expected[key];
      // Appended, not replaced: a later batch with the same key can be acknowledged before the
      // echo of the earlier one arrives.
      list.push_back({std::move(*text), now});
      keep_last(list);
    }
  });
  return newer;
}

void drop_own_layout_echoes(LayoutEchoes& echoes, const SyncState& sync, LayoutChanges& changes,
                            std::chrono::steady_clock::time_point now) {
  forget_old(echoes, now);
  auto hear = [&](const EntityKey& key, std::string text, LayoutChanges change) {
    auto& list = echoes.heard[key];
    list.push_back({std::move(text), std::move(change), now});
    keep_last(list);
  };
  each_kind([&](const auto& k) {
    std::erase_if(changes.*k.records, [&](const auto& r) {
      EntityKey key{k.kind, r.id};
      const std::string text = record_text(r);
      // Asked before the pending test: while an echo is awaited, an announcement is dropped even
      // if the record is pending again, and never reaches heard.
      if (echoes.expected.count(key)) return spent(echoes, key, text);
      // Neither awaited nor pending: the record stays in the change set for the caller to merge.
      if (!sync.is_pending(k.kind, r.id)) return false;
      // The record is copied into a change set of its own before erase_if removes it from the
      // announced one.
      LayoutChanges one;
      (one.*k.records).push_back(r);
      hear(key, text, std::move(one));
      return true;
    });
    std::erase_if(changes.*k.deleted, [&](const std::string& id) {
      EntityKey key{k.kind, id};
      // A deletion is matched by the empty text, the same that answered_text gives for one; a
      // record's JSON is never empty, so the two cannot be confused.
      if (echoes.expected.count(key)) return spent(echoes, key, std::string());
      if (!sync.is_pending(k.kind, id)) return false;
      LayoutChanges one;
      (one.*k.deleted).push_back(id);
      hear(key, std::string(), std::move(one));
      return true;
    });
  });
}

}  // namespace qv::core
