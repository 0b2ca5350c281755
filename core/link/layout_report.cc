#include "core/link/layout_report.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

#include "contract/codec/codec.h"
#include "core/desktop/folder_pick.h"
#include "core/state/state_commands.h"

namespace qv::core {

namespace {

bool connected(const CoreState& s) {
  return std::holds_alternative<LinkConnected>(s.link);
}

// The whole-PC files permissions an app version declares, in declaration order.
std::vector<const def::FilesPermission*> pc_files_permissions(const def::AppDefinition& definition) {
  std::vector<const def::FilesPermission*> out;
  for (const auto& p : definition.permissions)
    if (const auto* files = std::get_if<def::FilesPermission>(&p); files && files->scope == def::FilesScope::Pc)
      out.push_back(files);
  return out;
}

// Whether the server knows every workspace, desktop and window this device shows: the device's layout
// has been merged with the server's and no local change of them waits for the layout sync. The server
// keeps of a report only what it knows, so a report sent before that (the first report of a new device,
// sent before its first workspace reached the server; a report showing a window just opened) is sent
// again once it holds.
bool layout_known_to_server(const CoreState& s) {
  if (!s.sync.merged) return false;
  for (const auto& [key, number] : s.sync.pending)
    if (key.kind == EntityKind::Workspace || key.kind == EntityKind::Desktop || key.kind == EntityKind::Window)
      return false;
  return true;
}

}  // namespace

layout::DeviceLayout build_layout_report(const CoreState& s) {
  layout::DeviceLayout report;
  report.workspaces = s.shared.workspaces;
  report.desktops = s.shared.desktops;
  report.windows = s.shared.windows;
  for (const Grant& g : s.device.grants) {
    // Left out only when the permission is known to cover the whole PC; a grant whose window, app
    // version or permission is gone is still reported.
    auto pc_scope = lookup_files_permission(s, g.window_id, g.permission);
    if (pc_scope && *pc_scope) continue;
    report.folders.push_back(layout::LayoutFolder{g.window_id, g.permission, g.root_name});
  }
  if (!s.device.pc_access.empty()) {
    for (const AppWindow& w : s.shared.windows) {
      const registry::AppVersion* version = find_app_version(s.shared, w.app_id, w.app_version);
      if (!version) continue;
      for (const def::FilesPermission* p : pc_files_permissions(version->definition)) {
        const bool granted = std::any_of(s.device.pc_access.begin(), s.device.pc_access.end(), [&](const PcAccess& a) {
          return a.app_id == w.app_id && a.permission == p->id;
        });
        if (granted) report.folders.push_back(layout::LayoutFolder{w.id, p->id, p->label});
      }
    }
  }
  report.active_workspace_id = s.device.active_workspace_id;
  report.active_desktop_ids = s.device.active_desktop_ids;
  return report;
}

bool layout_report_is_current(Core& core, std::uint64_t generation, std::uint64_t epoch) {
  if (core.link_generation() != generation) return false;
  const bool ok = core.store().read([&](const CoreState& s) { return s.snapshot_epoch == epoch && connected(s); });
  return ok && core.current_link().has_value();
}

void report_device_layout(Core& core, std::uint64_t generation, std::uint64_t epoch,
                          const std::function<bool()>& stopped, const std::function<void(const LinkFile&)>& revoke) {
  const auto link = core.current_link();
  if (!link) return;
  auto& signal = core.events().change_signal();
  auto current = [&] { return !stopped() && layout_report_is_current(core, generation, epoch); };
  std::optional<layout::DeviceLayout> accepted;  // the last report the server took
  bool accepted_whole = true;  // whether the server knew all it showed when it took it
  for (;;) {
    if (!current()) return;
    std::uint64_t seen = signal.current();
    bool known = false;
    layout::DeviceLayout report = core.store().read([&known](const CoreState& s) {
      known = layout_known_to_server(s);
      return build_layout_report(s);
    });
    // The data models are read after the state lock is released; a change in between starts a new pass.
    if (auto errors = core.device_event_hooks().layout_data_errors) report.data_errors = errors();

    if (!accepted || !(*accepted == report) || (!accepted_whole && known)) {
      json::Value body;
      codec::to_value(report, body);
      auto sent = core.registry().put_layout(link->server_url, link->token, body);
      if (sent) {
        accepted = std::move(report);
        accepted_whole = known;
      } else if (sent.error().variant == RegistryError::Variant::Unauthorized) {
        if (revoke) revoke(*link);
        return;
      } else {
        // Ten one-second pauses, then the report is built and sent again at once.
        for (int i = 0; i < 10; ++i) {
          if (!current()) return;
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        continue;
      }
    }
    // The quiet wait: the next pass comes after a full second without a state change.
    for (;;) {
      if (!current()) return;
      const std::uint64_t now = signal.wait(seen, std::chrono::seconds(1));
      if (now == seen) break;
      seen = now;
    }
  }
}

}  // namespace qv::core
