#include "core/state/layout_echoes.h"

#include <algorithm>

#include "contract/codec/codec.h"
#include "platform/json/writer.h"

namespace qv::core {

namespace {

// An echo comes within moments of the answer; one that has not come by then (it arrived before the answer,
// while the record was still pending, or was never sent) is forgotten.
constexpr auto kEchoLifetime = std::chrono::minutes(2);
constexpr std::size_t kEchoesPerRecord = 32;

template <class T>
std::string record_text(const T& record) {
  json::Value v;
  codec::to_value(record, v);
  return json::to_string(v);
}

template <class T>
void expect(LayoutEchoes& echoes, EntityKind kind, const std::vector<T>& records,
            const std::map<EntityKey, std::uint64_t>& sent, std::chrono::steady_clock::time_point now) {
  for (const auto& r : records) {
    EntityKey key{kind, r.id};
    if (!sent.count(key)) continue;
    auto& list = echoes[key];
    list.push_back({record_text(r), now});
    while (list.size() > kEchoesPerRecord) list.pop_front();
  }
}

template <class T>
void drop(LayoutEchoes& echoes, EntityKind kind, std::vector<T>& records) {
  std::erase_if(records, [&](const T& r) {
    auto it = echoes.find(EntityKey{kind, r.id});
    if (it == echoes.end()) return false;
    const std::string text = record_text(r);
    auto& list = it->second;
    auto hit = std::find_if(list.begin(), list.end(), [&](const LayoutEcho& e) { return e.record == text; });
    if (hit == list.end()) return false;
    // Announcements come in the order the server applied the batches: the ones before this are spent too.
    list.erase(list.begin(), std::next(hit));
    if (list.empty()) echoes.erase(it);
    return true;
  });
}

void forget_old(LayoutEchoes& echoes, std::chrono::steady_clock::time_point now) {
  for (auto it = echoes.begin(); it != echoes.end();) {
    auto& list = it->second;
    while (!list.empty() && now - list.front().at > kEchoLifetime) list.pop_front();
    it = list.empty() ? echoes.erase(it) : std::next(it);
  }
}

}  // namespace

void expect_layout_echoes(LayoutEchoes& echoes, const std::map<EntityKey, std::uint64_t>& sent,
                          const layout::LayoutChanges& answer, std::chrono::steady_clock::time_point now) {
  forget_old(echoes, now);
  expect(echoes, EntityKind::Workspace, answer.workspaces, sent, now);
  expect(echoes, EntityKind::Desktop, answer.desktops, sent, now);
  expect(echoes, EntityKind::Window, answer.windows, sent, now);
  expect(echoes, EntityKind::DesktopShortcut, answer.desktop_shortcuts, sent, now);
  expect(echoes, EntityKind::DesktopWallpaper, answer.desktop_wallpapers, sent, now);
}

void drop_own_layout_echoes(LayoutEchoes& echoes, layout::LayoutChanges& changes,
                            std::chrono::steady_clock::time_point now) {
  forget_old(echoes, now);
  if (echoes.empty()) return;
  drop(echoes, EntityKind::Workspace, changes.workspaces);
  drop(echoes, EntityKind::Desktop, changes.desktops);
  drop(echoes, EntityKind::Window, changes.windows);
  drop(echoes, EntityKind::DesktopShortcut, changes.desktop_shortcuts);
  drop(echoes, EntityKind::DesktopWallpaper, changes.desktop_wallpapers);
}

}  // namespace qv::core
