/*
 * Posts the layout entities still pending on this device and settles the pending set by the
 * server's reply. The loop builds a batch from one read of the state, sends it with no state lock
 * held, then commits either the merged answer or the refusal. Both commits get the link generation
 * and snapshot epoch the loop was started with, so a reply that outlives its connection is not
 * applied. The number each entry had when it was read travels with the batch into the commit.
 */
#include "core/link/layout_sync.h"

#include <iostream>
#include <thread>

#include "contract/codec/codec.h"
#include "core/link/device_events.h"
#include "core/state/operation_commits.h"

namespace qv::core {

namespace {

template <class T, class List>
void add(const List& list, const std::string& id, std::vector<T>& changed, std::vector<std::string>& deleted) {
  // Decides by the list as it is now, not by what happened to the entity: one created and removed
  // again before a batch was built goes out as a deletion.
  for (const auto& record : list)
    if (record.id == id) {
      changed.push_back(record);
      return;
    }
  deleted.push_back(id);
}

bool connected(const CoreState& s) {
  return std::holds_alternative<LinkConnected>(s.link);
}

bool is_current(Core& core, std::uint64_t generation, std::uint64_t epoch) {
  if (core.link_generation() != generation) return false;
  const bool ok = core.store().read([&](const CoreState& s) { return s.snapshot_epoch == epoch && connected(s); });
  return ok && core.current_link().has_value();
}

}  // namespace

LayoutSyncBatch build_layout_sync_batch(const SharedState& s, const SyncState& sync) {
  LayoutSyncBatch b;
  auto& c = b.changes;
  for (const auto& [key, number] : sync.pending) {
    switch (key.kind) {
      case EntityKind::Workspace: add(s.workspaces, key.id, c.workspaces, c.deleted_workspaces); break;
      case EntityKind::Desktop: add(s.desktops, key.id, c.desktops, c.deleted_desktops); break;
      case EntityKind::DesktopShortcut:
        add(s.desktop_shortcuts, key.id, c.desktop_shortcuts, c.deleted_desktop_shortcuts);
        break;
      case EntityKind::DesktopWallpaper:
        add(s.desktop_wallpapers, key.id, c.desktop_wallpapers, c.deleted_desktop_wallpapers);
        break;
      case EntityKind::Window: add(s.windows, key.id, c.windows, c.deleted_windows); break;
    }
    b.sent.emplace(key, number);
  }
  return b;
}

Result<bool, CoreError> commit_layout_batch_refused(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch,
                                                   const std::map<EntityKey, std::uint64_t>& sent) {
  return core.commit_state<bool>(CommitMode::UntrackedLayout, [&](CoreState& s) -> Result<bool, CoreError> {
    // Checked again inside the commit, because the link or the connection may have changed after
    // the loop's own check.
    if (generation != core.link_generation() || snapshot_epoch != s.snapshot_epoch || !connected(s)) return false;
    // Without this the loop would post the same refused entries again and again. Shortcut and
    // wallpaper entries stay and are retried after a pause.
    for (const auto& [key, number] : sent)
      if (key.kind != EntityKind::DesktopShortcut && key.kind != EntityKind::DesktopWallpaper) s.sync.pending.erase(key);
    return true;
  });
}

void layout_batch_sync(Core& core, std::uint64_t generation, std::uint64_t epoch, const std::function<bool()>& stopped) {
  const auto link = core.current_link();
  if (!link) return;
  auto& signal = core.events().change_signal();
  // Seconds slept one at a time, ending early once the sync is no longer current.
  auto pause = [&](int seconds) {
    // Ten sleeps of 100 ms make a second. `stopped` is asked before each one, the state on every
    // tenth, so pause(10) makes 100 sleeps and 10 state checks.
    for (int i = 0; i < seconds * 10; ++i) {
      if (stopped() || (i % 10 == 0 && !is_current(core, generation, epoch))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  };
  for (;;) {
    if (stopped() || !is_current(core, generation, epoch)) return;
    // Taken before the batch is read, so a change landing between the two differs from `seen` and
    // is not slept through by the wait below.
    const std::uint64_t seen = signal.current();
    auto batch = core.store().read([](const CoreState& s) { return build_layout_sync_batch(s.shared, s.sync); });
    if (batch.empty()) {
      signal.wait(seen, std::chrono::seconds(1));
      continue;
    }
    auto reply = core.registry().post_layout_changes(link->server_url, link->token, batch.changes);
    if (stopped() || !is_current(core, generation, epoch)) return;
    bool refused = false;
    LayoutChanges answer;
    if (!reply) {
      const auto& e = reply.error();
      if (e.variant == RegistryError::Variant::Unauthorized) {
        // The server no longer knows this device: the link is revoked now, not at the next ping.
        apply_link_revocation(core, *link);
        return;
      }
      // Nothing was decided about the batch, so its entries stay pending; after 10 seconds a new
      // batch is built, with newer edits in it.
      if (e.variant != RegistryError::Variant::Server) {
        if (!pause(10)) return;
        continue;
      }
      std::cerr << "배치 동기화 요청이 거부되었습니다: " << e.server.message << '\n';
      // The layout is no longer known to match the server's, whether or not the commit below succeeds.
      cue_conversations(core.device_event_hooks(), ConversationCue::LayoutRefused);
      refused = true;
    } else {
      answer = std::move(*reply);
    }
    BatchAck ack;
    Result<bool, CoreError> committed = refused ? commit_layout_batch_refused(core, generation, epoch, batch.sent)
                                                : [&]() -> Result<bool, CoreError> {
      QV_TRY_ASSIGN(ack, commit_layout_batch_ack(core, generation, epoch, batch.sent, answer));
      return ack.applied;
    }();
    if (!committed) {
      std::cerr << "배치 동기화 상태를 저장할 수 없습니다: " << committed.error().message << '\n';
      if (!pause(10)) return;
      continue;
    }
    // Wakes the loops waiting on the signal; the layout report, for one, may send again once
    // workspaces, desktops and windows have left the pending set.
    signal.notify();
    if (ack.workspaces_changed) cue_conversations(core.device_event_hooks(), ConversationCue::WorkspacesChanged);
    else if (ack.reconcile_cleared) cue_conversations(core.device_event_hooks(), ConversationCue::LayoutCaughtUp);
    if (refused) {
      // Entries that outlive a refusal would be in the next batch at once, so the loop pauses
      // first. A refused batch of windows alone has emptied itself and needs no pause.
      bool keeps = false;
      for (const auto& [key, n] : batch.sent)
        keeps = keeps || key.kind == EntityKind::DesktopShortcut || key.kind == EntityKind::DesktopWallpaper;
      if (keeps && !pause(10)) return;
    }
  }
}

}  // namespace qv::core
