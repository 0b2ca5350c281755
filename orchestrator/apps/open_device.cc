/*
 * Picks one connected shell to open an app and counts the shells that will show it. pick narrows
 * the in-memory device tables with database rows and ranks what is left, while choose_open_device
 * supplies the database lock and the transaction around it. count_showing_shells takes the chosen
 * device's id as input, so a caller makes the choice first. A failed table lock is an error for
 * the choice but a count of zero for the counter.
 */
#include "orchestrator/apps/open_device.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

// last_active_at is kept as text and compared as text; a null column becomes the empty string.
struct Candidate {
  std::string id, name, last_active_at;
};

// The active workspace of a device's stored layout report; none without a report, with a null value
// or with a report that is not JSON.
constexpr std::string_view kActiveWorkspace =
    "SELECT CASE WHEN json_valid(layout) THEN json_extract(layout,'$.active_workspace_id') END "
    "FROM device_layouts WHERE device_id=?1";

// Failures leave by two routes: database errors in the result, a failed table lock through
// lock_error with an empty choice. The caller has to look at lock_error before it reads an empty
// choice as "no suitable shell".
Result<std::optional<OpenDevice>, sql::DbError> pick(sql::Connection& db, orch::OrchestratorState& state,
                                                     std::string_view account,
                                                     std::optional<std::string_view> workspace_id,
                                                     std::optional<std::string_view> origin_device,
                                                     const def::Requires& requires_,
                                                     const std::vector<def::AssetDep>& assets,
                                                     std::optional<CoreError>& lock_error) {
  // Ownership is settled before the device tables are locked, so a workspace of another account
  // ends the search early.
  if (workspace_id) {
    auto owned = sql::query_row(db, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2)",
                                {*workspace_id, account}, sql::read_bool0);
    if (!owned) return Err(owned.error());
    if (!*owned) return std::optional<OpenDevice>();
  }
  std::vector<Candidate> candidates;
  {
    // The three guards live until the end of this block, across the queries in the loop, so
    // streams, sync set and support reports are judged as one consistent picture. They are
    // released before the ranking.
    auto streams = orch::device_sessions(state).open_device_streams.lock();
    if (!streams) {
      lock_error = err_server_app_publish_connection_state_lock_failed();
      return std::optional<OpenDevice>();
    }
    auto sync = orch::device_sessions(state).layout_sync_devices.lock();
    if (!sync) {
      lock_error = err_server_app_publish_layout_sync_state_lock_failed();
      return std::optional<OpenDevice>();
    }
    auto support = orch::device_sessions(state).device_support.lock();
    if (!support) {
      lock_error = err_server_app_publish_device_support_state_lock_failed();
      return std::optional<OpenDevice>();
    }
    for (const std::string& device : **sync) {
      auto open = (*streams)->find(device);
      // An entry with a count of zero is treated like a missing one: the device has no open
      // stream.
      if (open == (*streams)->end() || open->second == 0) continue;
      if (origin_device && device != *origin_device) continue;
      auto reported = (*support)->find(device);
      const std::optional<orch::Supported> none;
      // A device that never reported its support is still tested, with an empty optional;
      // device_supports_requirements decides what that means.
      if (!orch::device_supports_requirements(reported == (*support)->end() ? none : reported->second, requires_,
                                              assets)) {
        continue;
      }
      // A named origin device skips this test, whatever workspace it reports as active.
      if (workspace_id && !origin_device) {
        auto active = sql::query_optional(db, kActiveWorkspace, {device}, sql::read_opt_text0);
        if (!active) return Err(active.error());
        // Three layers are unwrapped in turn: no layout row, a null value, then the id itself. A
        // device without a report, with unreadable JSON or on another workspace is skipped alike.
        if (!*active || !**active || ***active != *workspace_id) continue;
      }
      // The sync set is not limited to one account. This query drops devices of other accounts and
      // revoked ones.
      auto row = sql::query_optional(
          db, "SELECT name,last_active_at FROM devices WHERE id=?1 AND account_id=?2 AND revoked_at IS NULL",
          {device, account}, [](const sql::Row& r) -> Result<std::pair<std::string, std::string>, sql::DbError> {
            QV_TRY_ASSIGN(std::string name, r.text(0));
            QV_TRY_ASSIGN(std::optional<std::string> active, r.opt_text(1));
            return std::pair{std::move(name), active.value_or(std::string())};
          });
      if (!row) return Err(row.error());
      if (!*row) continue;
      candidates.push_back(Candidate{device, std::move((*row)->first), std::move((*row)->second)});
    }
  }
  if (candidates.empty()) return std::optional<OpenDevice>();
  // The comparison puts the later time first, so min_element yields the most recent: "10:05" beats
  // "10:01", and an empty time loses to both. Equal times fall back to the smaller id, which keeps
  // the choice independent of the order in which devices were visited.
  const auto best = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.last_active_at != b.last_active_at) return a.last_active_at > b.last_active_at;
    return a.id < b.id;
  });
  return std::optional<OpenDevice>(OpenDevice{best->id, best->name});
}

}  // namespace

Result<std::optional<OpenDevice>, CoreError> choose_open_device(orch::OrchestratorState& state,
                                                                std::optional<std::string_view> workspace_id,
                                                                std::optional<std::string_view> origin_device,
                                                                const def::Requires& requires_,
                                                                const std::vector<def::AssetDep>& assets) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  // One transaction covers the workspace, layout and device reads, so each candidate is judged
  // against the same database state.
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_server_app_open_target_database_failed(tx.error().text));
  std::optional<CoreError> lock_error;
  auto chosen = pick(*db, state, account, workspace_id, origin_device, requires_, assets, lock_error);
  if (!chosen) return Err(err_server_app_open_target_database_failed(chosen.error().text));
  if (lock_error) return Err(std::move(*lock_error));  // the transaction rolls back as it goes
  auto committed = tx->commit();
  if (!committed) return Err(err_server_app_open_target_database_failed(committed.error().text));
  return std::move(chosen).value();
}

// Suppose the chosen sync shell has 2 streams and another, non-sync shell has 3. Without a
// workspace the total is 1 + 3 = 4; with a workspace that the second shell shows it is 1 + 1 = 2;
// with origin_only it is 1.
std::size_t count_showing_shells(orch::OrchestratorState& state, std::optional<std::string_view> chosen_device,
                                 std::optional<std::string_view> workspace_id, const def::Requires& requires_,
                                 const std::vector<def::AssetDep>& assets, bool origin_only) {
  const std::set<std::string> account_devices = orch::list_account_device_ids(state);
  auto streams = orch::device_sessions(state).open_device_streams.lock();
  if (!streams) return 0;
  auto support = orch::device_sessions(state).device_support.lock();
  if (!support) return 0;
  auto sync = orch::device_sessions(state).layout_sync_devices.lock();
  if (!sync) return 0;
  auto workspaces = state.device_workspace_index.lock();
  if (!workspaces) return 0;
  std::size_t total = 0;
  const std::optional<orch::Supported> none;
  for (const auto& [device, open] : **streams) {
    // The stream table is not limited to one account either, so the account's device ids filter it
    // here.
    if (open == 0 || !account_devices.count(device)) continue;
    auto reported = (*support)->find(device);
    if (!orch::device_supports_requirements(reported == (*support)->end() ? none : reported->second, requires_,
                                            assets)) {
      continue;
    }
    // A sync shell is settled entirely in this branch: it counts once however many streams it has,
    // and origin_only and the workspace test below never apply to it.
    if ((*sync)->count(device)) {
      if (chosen_device && device == *chosen_device) total += 1;
      continue;
    }
    if (origin_only) continue;
    if (!workspace_id) {
      total += open;
      continue;
    }
    auto shown = (*workspaces)->find(device);
    // A device with no entry in the workspace index counts as not showing the workspace.
    if (shown != (*workspaces)->end() && shown->second.count(*workspace_id)) total += 1;
  }
  return total;
}

}  // namespace qv::apps
