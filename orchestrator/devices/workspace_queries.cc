/*
 * Builds the JSON views of an account's layout from two sources: the account-wide lists of
 * workspaces, desktops and windows, and the layout reports stored for each device. The detail view
 * reads the principal's lists, then the reports, narrows those to the devices that show the
 * workspace, and nests windows in desktops, with folders and data errors taken from the reports.
 * The summary view needs the lists alone. Locks are held for separate short reads, not for a whole
 * detail request. The entries made for showing devices point into the vector of reports, so that
 * vector has to outlive them.
 */
#include "orchestrator/devices/workspace_queries.h"

#include <algorithm>
#include <map>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/devices/layout_queries.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/sql/statement.h"

namespace qv::devices {

namespace {

// Turns the codec's out-parameter form into an expression, so that a record can be passed straight
// to append_member.
template <class T>
json::Value value_of(const T& v) {
  json::Value out;
  codec::to_value(v, out);
  return out;
}

// One stored report with two facts about a single workspace. `stored` is not owned: it points to
// an element of the vector given to workspace_devices, which must stay alive and must not grow
// while these entries are in use. `connected` comes from the open streams and `active` from the
// report, so a device can be active without being connected.
struct WorkspaceDevice {
  const StoredDeviceLayout* stored;
  bool connected;
  bool active;
};

// A report that names no active desktop for the workspace gives nullopt. The callers rely on that:
// device_entry writes an empty JSON value for it, and desktop_entry treats it as matching no
// desktop.
std::optional<std::string> active_desktop_of(const layout::DeviceLayout& l, std::string_view workspace_id) {
  auto it = l.active_desktop_ids.find(std::string(workspace_id));
  if (it == l.active_desktop_ids.end()) return std::nullopt;
  return it->second;
}

// The registry is searched before the built-in catalogue, so a registry app wins if both know the
// id. An id known to neither comes back as its own name, so a window whose app cannot be found
// still gets a label instead of failing the whole view.
std::string app_name_of(const std::vector<orch::RegistryApp>& apps, const std::string& app_id) {
  for (const orch::RegistryApp& a : apps) {
    if (a.app.id == app_id) return a.app.name;
  }
  if (const decl::BuiltinApp* b = decl::builtin_app(app_id)) return std::string(b->name);
  return app_id;
}

}  // namespace

std::optional<json::Value> window_folder_entry(const layout::AppWindow& window, const StoredDeviceLayout& report,
                                               const layout::LayoutFolder& folder) {
  // A report keeps the folders of all its windows in one list, so callers pass each folder in turn
  // and this test does the filtering.
  if (folder.window_id != window.id) return std::nullopt;
  return json::Value::object({{"device_id", report.device_id},
                              {"device_name", report.device_name},
                              {"permission", folder.permission},
                              {"root_name", folder.root_name}});
}

Result<std::vector<StoredDeviceLayout>, CoreError> list_device_layouts(orch::OrchestratorState& state,
                                                                       std::string_view account_id) {
  auto db = state.database.lock();
  if (!db) return Err(err_server_layout_report_list_failed(std::nullopt));
  // The layout is stored as JSON text in the row, and the inner lambda decodes it while the
  // database guard is still held. A text that does not decode becomes a row error, which ends in
  // the failure branch below.
  auto rows = sql::collect_rows(**db, orch::kLayoutReportsOfAccount, {account_id}, [](const sql::Row& row) {
    return orch::layout_report_from_row<layout::DeviceLayout>(
        row, [](std::string_view text) -> Result<layout::DeviceLayout, std::string> {
          auto layout = codec::from_text<layout::DeviceLayout>(text);
          if (!layout) return Err(layout.error().text());
          return std::move(*layout);
        });
  });
  if (!rows) {
    // A failure here is either a layout text that did not parse or a database fault. The parse
    // message is preferred when there is one, and the flag tells the error builder which of the
    // two it got. No partial list is returned in either case.
    auto parse = orch::layout_report_parse_failure(rows.error());
    return Err(layout_report_list_error(parse ? std::string_view(*parse) : std::string_view(rows.error().text), parse.has_value()));
  }
  std::vector<StoredDeviceLayout> out;
  out.reserve(rows->size());
  for (auto& report : *rows) {
    out.push_back(StoredDeviceLayout{std::move(report.device_id), std::move(report.device_name),
                                     std::move(report.reported_at), std::move(report.layout)});
  }
  return out;
}

Result<json::Value, CoreError> account_layout_snapshot(orch::OrchestratorState& state, std::string_view device_id) {
  // Declared outside the block so that the database guard is released before the event is built
  // from the lists.
  AccountLayout all;
  {
    auto db = state.database.lock();
    if (!db) return Err(err_server_layout_snapshot_read_failed(std::nullopt));
    // The device id serves only to find its account. The lists are then read for the whole
    // account, so two devices of one account are given the same kind of snapshot, not one cut down
    // to what each of them shows.
    auto account = sql::query_row(**db, "SELECT account_id FROM devices WHERE id=?1", {device_id}, sql::read_text0);
    if (!account) return Err(err_server_layout_snapshot_read_failed(std::string_view(account.error().text)));
    QV_TRY_ASSIGN(all, read_account_layout(**db, *account));
  }
  return events::device_event_value(events::LayoutSnapshot{std::move(all.workspaces), std::move(all.desktops),
                                                           std::move(all.windows), std::move(all.desktop_shortcuts),
                                                           std::move(all.desktop_wallpapers)});
}

namespace {

// The devices whose reported layout shows the workspace: connected ones with it active first, then the
// other connected ones, then those without a stream.
Result<std::vector<WorkspaceDevice>, CoreError> workspace_devices(orch::OrchestratorState& state,
                                                                  std::string_view workspace_id,
                                                                  const std::vector<StoredDeviceLayout>& reports) {
  // The stream table is copied under its own lock, so the lock is already released while the
  // reports are walked and sorted.
  orch::IdMap<std::uint64_t> streams;
  {
    auto open = orch::device_sessions(state).open_device_streams.lock();
    if (!open) return Err(err_server_layout_workspace_connection_state_read_failed());
    streams = **open;
  }
  std::vector<WorkspaceDevice> devices;
  for (const StoredDeviceLayout& r : reports) {
    // A device shows the workspace when its report lists it at all; being the active one is judged
    // separately below.
    const bool shows = std::any_of(r.layout.workspaces.begin(), r.layout.workspaces.end(),
                                   [&](const layout::Workspace& w) { return w.id == workspace_id; });
    if (!shows) continue;
    auto it = streams.find(r.device_id);
    // A device missing from the table and a device with a count of zero both read as not
    // connected.
    const bool connected = it != streams.end() && it->second != 0;
    const bool active = r.layout.active_workspace_id && *r.layout.active_workspace_id == workspace_id;
    // The address is taken from the caller's vector through the loop reference, not from a copy,
    // so it stays valid after this function returns.
    devices.push_back({&r, connected, active});
  }
  // Lower groups come first. A device without a stream gets 2 even if its report calls the
  // workspace active. With A offline but active, B connected and C connected and active, the
  // groups are 2, 1 and 0, so the order becomes C, B, A. The stable sort keeps the order of the
  // reports inside a group.
  auto group = [](const WorkspaceDevice& d) { return d.connected ? (d.active ? 0 : 1) : 2; };
  std::stable_sort(devices.begin(), devices.end(),
                   [&](const WorkspaceDevice& a, const WorkspaceDevice& b) { return group(a) < group(b); });
  return devices;
}

// The active desktop is written as an empty value when the report names none, so the entries of
// all devices have the same members.
json::Value device_entry(const WorkspaceDevice& d, std::string_view workspace_id) {
  json::Value o = json::Value::object();
  o.append_member("device_id", d.stored->device_id);
  o.append_member("name", d.stored->device_name);
  o.append_member("connected", d.connected);
  o.append_member("reported_at", d.stored->reported_at);
  o.append_member("active", d.active);
  auto active_desktop = active_desktop_of(d.stored->layout, workspace_id);
  o.append_member("active_desktop_id", active_desktop ? json::Value(*active_desktop) : json::Value());
  return o;
}

json::Value data_error_entry(const StoredDeviceLayout& device, const layout::LayoutDataError& e) {
  json::Value eo = json::Value::object({{"device_id", device.device_id},
                                        {"device_name", device.device_name},
                                        {"pointer", e.pointer},
                                        {"message", e.message}});
  // `code` and `details` are added only when the report has them, so a reader of the entry must
  // treat both as optional.
  if (e.code) eo.append_member("code", *e.code);
  if (!e.details.empty()) {
    json::Value details = json::Value::array();
    for (const std::string& t : e.details) details.push_back(t);
    eo.append_member("details", std::move(details));
  }
  return eo;
}

// A window with the folders and data errors each showing device reports for it.
json::Value window_entry(const layout::AppWindow& w, const std::vector<orch::RegistryApp>& apps,
                         const std::vector<WorkspaceDevice>& devices) {
  json::Value wo = json::Value::object();
  wo.append_member("window_id", w.id);
  wo.append_member("app_id", w.app_id);
  wo.append_member("app_name", app_name_of(apps, w.app_id));
  wo.append_member("app_version", w.app_version);
  wo.append_member("rect", value_of(w.rect));
  wo.append_member("z", w.z);
  // Starting from an object means that a window without saved state still gets an empty object
  // here.
  json::Value state_value = json::Value::object();
  for (const auto& [k, v] : w.state) state_value.append_member(k, v);
  wo.append_member("state", std::move(state_value));
  json::Value folders = json::Value::array();
  json::Value errors = json::Value::array();
  // Folders and data errors are kept per device, so the lists of each showing device are scanned
  // for this window. One window can therefore collect entries from several devices; each entry
  // names its device, and they follow the order set by workspace_devices.
  for (const WorkspaceDevice& dev : devices) {
    for (const layout::LayoutFolder& f : dev.stored->layout.folders) {
      if (auto entry = window_folder_entry(w, *dev.stored, f)) folders.push_back(std::move(*entry));
    }
    for (const layout::LayoutDataError& e : dev.stored->layout.data_errors) {
      if (e.window_id == w.id) errors.push_back(data_error_entry(*dev.stored, e));
    }
  }
  wo.append_member("folders", std::move(folders));
  // `folders` is written even when it is empty, while `data_errors` appears only when some device
  // reported one.
  if (!errors.empty()) wo.append_member("data_errors", std::move(errors));
  return wo;
}

// A desktop with the devices it is active on and its windows, front-most first.
json::Value desktop_entry(const layout::Desktop& d, std::string_view workspace_id,
                          const std::vector<layout::AppWindow>& windows, const std::vector<orch::RegistryApp>& apps,
                          const std::vector<WorkspaceDevice>& devices) {
  json::Value o = json::Value::object();
  o.append_member("desktop_id", d.id);
  o.append_member("name", d.name);
  o.append_member("position", d.position);
  json::Value active_on = json::Value::array();
  for (const WorkspaceDevice& dev : devices) {
    // A device counts here only if it is connected, has this workspace active and has this desktop
    // in front. An offline device is left out even when its report names the desktop, although
    // device_entry still lists that desktop for it. An empty optional never equals the id, so a
    // device without an active desktop matches none.
    if (dev.connected && dev.active && active_desktop_of(dev.stored->layout, workspace_id) == d.id) {
      active_on.push_back(dev.stored->device_id);
    }
  }
  o.append_member("active_on", std::move(active_on));
  // Pointers are sorted instead of windows, which avoids copying their state; they refer to the
  // caller's list, which outlives this call.
  std::vector<const layout::AppWindow*> mine;
  for (const layout::AppWindow& w : windows) {
    if (w.desktop_id == d.id) mine.push_back(&w);
  }
  // A higher z is nearer the front. Equal values keep the order in which they were read: z values
  // 1, 5, 5 come out as the two fives in read order, then 1.
  std::stable_sort(mine.begin(), mine.end(),
                   [](const layout::AppWindow* a, const layout::AppWindow* b) { return a->z > b->z; });
  json::Value window_list = json::Value::array();
  for (const layout::AppWindow* w : mine) window_list.push_back(window_entry(*w, apps, devices));
  o.append_member("windows", std::move(window_list));
  return o;
}

// The principal's workspaces, desktops and windows, read under one hold of the database.
struct PrincipalLayout {
  std::string account;
  std::vector<layout::Workspace> workspaces;
  std::vector<layout::Desktop> desktops;
  std::vector<layout::AppWindow> windows;
};

// The account is resolved before the database guard is taken, because all three reads need it.
// Holding one guard across them keeps the lists consistent with each other: no other holder of the
// lock can change a desktop between the read of desktops and the read of windows. The guard ends
// with this function.
Result<PrincipalLayout, CoreError> read_principal_layout(orch::OrchestratorState& state) {
  PrincipalLayout out;
  QV_TRY_ASSIGN(out.account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(out.workspaces, read_account_workspaces(*db, out.account));
  QV_TRY_ASSIGN(out.desktops, read_account_desktops(*db, out.account));
  QV_TRY_ASSIGN(out.windows, read_account_windows(*db, out.account));
  return out;
}

}  // namespace

Result<std::optional<json::Value>, CoreError> get_workspace_detail(orch::OrchestratorState& state,
                                                                    std::string_view workspace_id) {
  QV_TRY_ASSIGN(PrincipalLayout lists, read_principal_layout(state));
  const std::string& account = lists.account;
  const auto& workspaces = lists.workspaces;
  const auto& desktops = lists.desktops;
  const auto& windows = lists.windows;
  auto ws = std::find_if(workspaces.begin(), workspaces.end(),
                         [&](const layout::Workspace& w) { return w.id == workspace_id; });
  // An unknown id is a normal empty result and not an error, and it skips the reads of reports,
  // streams and apps.
  if (ws == workspaces.end()) return std::optional<json::Value>();

  // `reports` has to stay in scope until the answer is complete, since `devices` points into it.
  QV_TRY_ASSIGN(auto reports, list_device_layouts(state, account));
  QV_TRY_ASSIGN(std::vector<WorkspaceDevice> devices, workspace_devices(state, workspace_id, reports));
  QV_TRY_ASSIGN(auto apps, orch::list_registry_apps(state));

  std::vector<const layout::Desktop*> own;
  for (const layout::Desktop& d : desktops) {
    if (d.workspace_id == workspace_id) own.push_back(&d);
  }
  // Desktops that share a position are ordered by creation time and then by id, so the order does
  // not depend on how they were read. Positions 1, 0, 0 give the two zeros by created_at, then the
  // desktop at 1.
  std::stable_sort(own.begin(), own.end(), [](const layout::Desktop* a, const layout::Desktop* b) {
    return std::tie(a->position, a->created_at, a->id) < std::tie(b->position, b->created_at, b->id);
  });

  json::Value out = json::Value::object();
  out.append_member("workspace_id", workspace_id);
  out.append_member("name", ws->name);
  json::Value device_list = json::Value::array();
  for (const WorkspaceDevice& d : devices) device_list.push_back(device_entry(d, workspace_id));
  out.append_member("devices", std::move(device_list));
  json::Value desktop_list = json::Value::array();
  // Each desktop gets the windows of the whole account and picks out its own by desktop id.
  for (const layout::Desktop* d : own) desktop_list.push_back(desktop_entry(*d, workspace_id, windows, apps, devices));
  out.append_member("desktops", std::move(desktop_list));
  return std::optional<json::Value>(std::move(out));
}

Result<json::Value, CoreError> list_workspace_summaries(orch::OrchestratorState& state) {
  QV_TRY_ASSIGN(PrincipalLayout lists, read_principal_layout(state));
    const auto& workspaces = lists.workspaces;
  const auto& desktops = lists.desktops;
  const auto& windows = lists.windows;
  // Counted by hashing: one pass over desktops and one over windows, whatever the number of workspaces.
  orch::IdMap<std::string> workspace_of_desktop;
  // A set per workspace makes the desktop count a count of distinct ids.
  orch::IdMap<orch::IdSet> desktops_of_workspace;
  for (const layout::Desktop& d : desktops) {
    workspace_of_desktop.insert_or_assign(d.id, d.workspace_id);
    desktops_of_workspace[d.workspace_id].insert(d.id);
  }
  orch::IdMap<std::uint64_t> window_count;
  for (const layout::AppWindow& w : windows) {
    auto it = workspace_of_desktop.find(w.desktop_id);
    // A window whose desktop is not in the list is counted nowhere. With desktops d1 and d2 in
    // workspace w1 and windows on d1, d1 and d9, w1 ends up with two desktops and two windows.
    if (it != workspace_of_desktop.end() && desktops_of_workspace[it->second].count(w.desktop_id)) {
      ++window_count[it->second];
    }
  }
  json::Value out = json::Value::array();
  for (const layout::Workspace& w : workspaces) {
    // Looked up with find because a workspace without desktops or windows has no entry in these
    // maps; both counts then read as 0.
    auto d = desktops_of_workspace.find(w.id);
    auto n = window_count.find(w.id);
    out.push_back(json::Value::object(
        {{"workspace_id", w.id},
         {"name", w.name},
         {"desktop_count", static_cast<std::uint64_t>(d == desktops_of_workspace.end() ? 0 : d->second.size())},
         {"window_count", n == window_count.end() ? std::uint64_t{0} : n->second},
         {"updated_at", w.updated_at}}));
  }
  return out;
}

}  // namespace qv::devices
