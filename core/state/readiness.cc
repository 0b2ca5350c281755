/*
 * Derives the start-up phases from the link status and the core's epochs, and blocks callers until
 * the phases settle. Both waiters compute startup_readiness inside a store read and sleep on the
 * change signal while the answer is still open. They take the signal's counter before the first
 * read, so that a change landing between the read and the sleep is not missed.
 */
#include "core/state/readiness.h"

namespace qv::core {

StartupReadiness startup_readiness(const Core& core, const LinkStatus& link_status) {
  StartupReadiness r;
  auto link = core.current_link();
  const bool usable = link && !link->revoked;
  if (!core.shutting_down()) {
    if (const auto* offline = std::get_if<LinkOffline>(&link_status)) {
      // Offline counts as pending only with no reason recorded and an unrevoked link present;
      // otherwise both phases keep their NotConnected default.
      if (!offline->reason && usable) r.link_phase = r.connections_phase = ReadinessPhase::Pending;
    } else if (std::holds_alternative<LinkConnected>(link_status)) {
      r.link_phase = ReadinessPhase::Connected;
      // The link can be up while the connections still carry another epoch; then only the
      // connections phase keeps waiting.
      r.connections_phase = core.connections_epoch() == core.connected_epoch() ? ReadinessPhase::Connected
                                                                             : ReadinessPhase::AwaitingConnections;
    }
  }
  r.connections = core.connections();
  return r;
}

ReadinessPhase wait_startup_ready(Core& core, ReadinessFor which) {
  auto& signal = core.events().change_signal();
  std::uint64_t seen = signal.current();
  for (;;) {
    auto r = core.store().read([&](const CoreState& s) { return startup_readiness(core, s.link); });
    ReadinessPhase p = which == ReadinessFor::Link ? r.link_phase : r.connections_phase;
    if (p == ReadinessPhase::Connected || p == ReadinessPhase::NotConnected) return p;
    seen = signal.wait_change(seen);
  }
}

void wait_workspace_synced(Core& core, std::string_view window_id) {
  auto& signal = core.events().change_signal();
  std::uint64_t seen = signal.current();
  for (;;) {
    bool go = core.store().read([&](const CoreState& s) {
      auto r = startup_readiness(core, s.link);
      if (r.link_phase == ReadinessPhase::NotConnected) return true;
      if (r.link_phase != ReadinessPhase::Connected) return false;
      const AppWindow* w = nullptr;
      for (const auto& x : s.shared.windows)
        if (x.id == window_id) {
          w = &x;
          break;
        }
      // With no window, or below no desktop, there is no workspace to wait for.
      if (!w) return true;
      for (const auto& d : s.shared.desktops)
        if (d.id == w->desktop_id)
          return s.sync.merged && !s.sync.is_pending(EntityKind::Workspace, d.workspace_id);
      return true;
    });
    if (go) return;
    seen = signal.wait_change(seen);
  }
}

}  // namespace qv::core
