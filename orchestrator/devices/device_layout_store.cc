/*
 * Decides which parts of a layout report a device may keep and stores the remainder. Ownership
 * runs downward: a desktop counts only inside a kept workspace and a window only inside a kept
 * desktop, while folders, data errors and active choices follow the kept ids. Legacy claims, the
 * stored report and the activity stamp are committed in one transaction. The sync table, the
 * database and the workspace index are locked one after another, never two at once, and this order
 * should survive any change.
 */
#include "orchestrator/devices/device_layout_store.h"

#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/sql/statement.h"

namespace qv::devices {

namespace {

using layout::DeviceLayout;
using orch::IdSet;

CoreError save_error(const sql::DbError& e) { return err_server_layout_report_save_failed(std::string_view(e.text)); }

// There are two levels of result: an error means that the query failed, an empty optional that no
// row matched.
Result<std::optional<std::string>, CoreError> optional_text(sql::Connection& db, std::string_view sql,
                                                            std::string_view id) {
  auto r = sql::query_optional(db, sql, {id}, sql::read_text0);
  if (!r) return Err(save_error(r.error()));
  return std::move(*r);
}

// `keep` says what stays, the reverse of what std::erase_if asks for. The remaining items keep
// their order.
template <class T, class Keep>
void keep_if(std::vector<T>& list, Keep keep) {
  std::erase_if(list, [&](const T& item) { return !keep(item); });
}

// The workspace, desktop and window lists are not compared, so a report that only moves or resizes
// a window counts as the same placement.
bool same_placement(const DeviceLayout& a, const DeviceLayout& b) {
  return a.active_workspace_id == b.active_workspace_id && a.active_desktop_ids == b.active_desktop_ids &&
         a.folders == b.folders;
}

}  // namespace

Result<bool, CoreError> account_owns_layout_entity(sql::Connection& db, std::string_view account_id,
                                                   std::string_view kind, std::string_view id) {
  // A desktop reaches its account through its workspace, a window through its desktop and that
  // desktop's workspace. An id that does not exist and one that belongs to another account both
  // give false. `kind` only selects one of the fixed statements and never becomes part of the SQL
  // text.
  std::string_view sql;
  if (kind == "desktop") {
    sql = "SELECT EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.id=?1 AND "
          "w.account_id=?2)";
  } else if (kind == "window") {
    sql = "SELECT EXISTS(SELECT 1 FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON "
          "w.id=d.workspace_id WHERE v.id=?1 AND w.account_id=?2)";
  } else {
    return Err(err_server_layout_report_table_unsupported());
  }
  auto r = sql::query_row(db, sql, {id, account_id}, sql::read_bool0);
  if (!r) return Err(save_error(r.error()));
  return *r;
}

Result<void, CoreError> store_device_layout(orch::OrchestratorState& state, std::string_view device_id,
                                            const DeviceLayout& report) {
  bool syncing = false;
  {
    auto sync = orch::device_sessions(state).layout_sync_devices.lock();
    if (!sync) return Err(err_server_layout_report_device_tracking_read_failed());
    syncing = (*sync)->count(device_id) > 0;
  }
  // Filled under the database lock but used after the commit, so it lives outside that block.
  IdSet index_entry;
  {
    auto db = state.database.lock();
    if (!db) return Err(err_server_layout_report_save_failed(std::nullopt));
    sql::Connection& c = **db;
    auto tx = sql::Transaction::begin(c);
    if (!tx) return Err(save_error(tx.error()));
    auto account_row = sql::query_optional(c, "SELECT account_id FROM devices WHERE id=?1 AND revoked_at IS NULL",
                                           {device_id}, sql::read_opt_text0);
    if (!account_row) return Err(save_error(account_row.error()));
    // Two cases end here: no row, because the device is unknown or revoked, and a row whose
    // account_id is NULL. The three stars below therefore unwrap the result, the row and the
    // nullable column.
    if (!*account_row || !**account_row) return Err(err_server_layout_report_device_not_found());
    const std::string account = ***account_row;

    // Only `copy` is trimmed; the loops below go on reading the full report.
    DeviceLayout copy = report;
    IdSet kept_workspaces, kept_desktops, kept_windows;
    for (const layout::Workspace& w : report.workspaces) {
      QV_TRY_ASSIGN(auto owner, optional_text(c, "SELECT account_id FROM workspaces WHERE id=?1", w.id));
      QV_TRY_ASSIGN(auto legacy,
                    optional_text(c, "SELECT account_id FROM legacy_workspace_owners WHERE workspace_id=?1", w.id));
      bool keep = false;
      // A row in `workspaces` settles the matter, and a legacy claim counts only when there is
      // none. If the row names account B and the claim names A, a report from A loses the
      // workspace.
      if (owner) {
        keep = *owner == account;
      } else if (legacy) {
        keep = *legacy == account;
      } else if (!syncing) {
        // Reached only when neither table knows the id; a syncing device has such a workspace
        // dropped instead. If the report lists the id twice, the second round finds the claim just
        // inserted in this transaction and keeps the workspace without inserting again.
        auto claimed = sql::execute(c, "INSERT INTO legacy_workspace_owners(workspace_id,account_id) VALUES(?1,?2)",
                                    {w.id, account});
        if (!claimed) return Err(save_error(claimed.error()));
        keep = true;
      }
      if (keep) kept_workspaces.insert(w.id);
    }
    for (const layout::Desktop& d : report.desktops) {
      if (!kept_workspaces.count(d.workspace_id)) continue;
      // A legacy claim covers the workspace alone. A desktop in it still needs its own row under
      // this account, and if it is dropped, its windows and their folders go too.
      QV_TRY_ASSIGN(bool owned, account_owns_layout_entity(c, account, "desktop", d.id));
      if (owned) kept_desktops.insert(d.id);
    }
    for (const layout::AppWindow& v : report.windows) {
      if (!kept_desktops.count(v.desktop_id)) continue;
      QV_TRY_ASSIGN(bool owned, account_owns_layout_entity(c, account, "window", v.id));
      if (owned) kept_windows.insert(v.id);
    }
    keep_if(copy.workspaces, [&](const layout::Workspace& w) { return kept_workspaces.count(w.id) > 0; });
    keep_if(copy.desktops, [&](const layout::Desktop& d) { return kept_desktops.count(d.id) > 0; });
    keep_if(copy.windows, [&](const layout::AppWindow& v) { return kept_windows.count(v.id) > 0; });
    if (copy.active_workspace_id && !kept_workspaces.count(*copy.active_workspace_id)) {
      copy.active_workspace_id.reset();
    }
    // An entry maps a workspace to its active desktop and needs both. With w1 kept and d9 dropped,
    // the entry w1 to d9 is removed.
    std::erase_if(copy.active_desktop_ids, [&](const auto& entry) {
      return !kept_workspaces.count(entry.first) || !kept_desktops.count(entry.second);
    });
    keep_if(copy.folders, [&](const layout::LayoutFolder& f) { return kept_windows.count(f.window_id) > 0; });
    keep_if(copy.data_errors, [&](const layout::LayoutDataError& e) { return kept_windows.count(e.window_id) > 0; });
    for (const layout::Workspace& w : copy.workspaces) index_entry.insert(w.id);

    const std::string text = codec::to_text(copy);
    // One time stamp serves both the report and the device's activity, so the two are equal when
    // both are written.
    const std::string now = orch::now_rfc3339();
    // The old report must be read before the write below replaces it, or the new one would be
    // compared with itself.
    QV_TRY_ASSIGN(auto previous_text, optional_text(c, "SELECT layout FROM device_layouts WHERE device_id=?1", device_id));
    // Stays true for a first report and for an earlier text that can no longer be decoded, so both
    // count as activity.
    bool placement_changed = true;
    if (previous_text) {
      auto previous = codec::from_text<DeviceLayout>(*previous_text);
      if (previous) placement_changed = !same_placement(copy, *previous);
    }
    auto stored = sql::execute(c,
                               "INSERT INTO device_layouts(device_id,layout,reported_at) VALUES(?1,?2,?3) ON "
                               "CONFLICT(device_id) DO UPDATE SET layout=excluded.layout,reported_at=excluded."
                               "reported_at",
                               {device_id, text, now});
    if (!stored) return Err(save_error(stored.error()));
    if (placement_changed) {
      auto touched = sql::execute(c, "UPDATE devices SET last_active_at=?2 WHERE id=?1 AND revoked_at IS NULL",
                                  {device_id, now});
      if (!touched) return Err(save_error(touched.error()));
    }
    if (auto committed = tx->commit(); !committed) return Err(save_error(committed.error()));
  }
  // The index follows only after the commit, so it never shows a report that was not stored. The
  // whole set is replaced, which also removes workspaces that left the report. If this lock fails,
  // the call still succeeds, because the report is already saved.
  if (auto index = state.device_workspace_index.lock()) {
    (**index).insert_or_assign(std::string(device_id), std::move(index_entry));
  }
  return Ok();
}

}  // namespace qv::devices
