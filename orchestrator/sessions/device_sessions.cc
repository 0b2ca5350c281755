/*
 * Answers which devices are connected and what their shells can display, by joining device rows
 * from the database with the in-memory session tables. The listing takes the database lock before
 * the stream lock, and the check across devices takes the stream lock before the support lock; new
 * code that needs two of them should keep that order to avoid a deadlock. The decision on one
 * support record is a pure function, and the functions around it look the record up.
 */
#include "orchestrator/sessions/device_sessions.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_list.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

constexpr std::string_view kPrincipalAccount = "SELECT account_id FROM mcp_principal WHERE id=1";

// The search is anchored at position 0, so "my-builtin-x" does not count, while the bare prefix
// does.
bool is_builtin_asset(const std::string& id) { return id.size() >= 8 && id.rfind("builtin-", 0) == 0; }

// Id and version must both be equal; another version of the same asset does not count as carried.
bool carries(const Supported& s, const def::AssetDep& a) {
  return std::any_of(s.assets.begin(), s.assets.end(),
                     [&](const def::AssetDep& b) { return b.id == a.id && b.version == a.version; });
}

}  // namespace

DeviceSessions& device_sessions(OrchestratorState& state) { return state.features.get<DeviceSessions>(); }

Result<std::vector<DeviceSummary>, CoreError> list_principal_devices(OrchestratorState& state) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto account = sql::query_row(*db, kPrincipalAccount, {}, sql::read_text0);
  if (!account) return Err(err_server_device_list_database_failed(account.error().text));
  // The column order is a contract with device_summary_from_row, which reads by index. Sorting by
  // id as well keeps devices with equal creation times in a stable order.
  auto stmt = sql::prepare(*db,
                           "SELECT id,name,created_at,last_seen_at,revoked_at FROM devices WHERE account_id=?1 ORDER "
                           "BY created_at,id");
  if (!stmt) return Err(err_server_device_list_database_failed(stmt.error().text));
  // Held until the rows are collected, so the whole list reflects one state of the open streams.
  auto streams = device_sessions(state).open_device_streams.lock();
  if (!streams) return Err(err_server_device_list_connection_state_lock_failed());
  const auto& open = **streams;
  auto rows = sql::collect_rows(*stmt, {*account},
                                [&](const sql::Row& row) { return device_summary_from_row(row, open); });
  if (!rows) return Err(err_server_device_list_database_failed(rows.error().text));
  return std::move(rows).value();
}

bool device_supports_requirements(const std::optional<Supported>& supported, const def::Requires& requires_,
                                  const std::vector<def::AssetDep>& assets) {
  if (!supported) {
    return requires_.blocks <= 2 &&
           std::none_of(assets.begin(), assets.end(), [](const def::AssetDep& a) { return is_builtin_asset(a.id); });
  }
  if (!validation::supported_covers_requires(*supported, requires_)) return false;
  for (const def::AssetDep& a : assets) {
    if (is_builtin_asset(a.id) && !carries(*supported, a)) return false;
  }
  return true;
}

std::vector<std::string> devices_unable_to_show_app(OrchestratorState& state, const def::Requires& requires_,
                                                    const std::vector<def::AssetDep>& assets) {
  const std::set<std::string> ids = list_account_device_ids(state);
  std::vector<std::string> out;
  DeviceSessions& sessions = device_sessions(state);
  auto streams = sessions.open_device_streams.lock();
  // A failed lock gives an empty list, the same answer as when no device falls short.
  if (!streams) return out;
  auto supported = sessions.device_support.lock();
  if (!supported) return out;
  for (const auto& [id, count] : **streams) {
    // A stream count of 0 means not connected, and the table also holds devices outside this
    // account.
    if (count == 0 || ids.count(id) == 0) continue;
    std::optional<Supported> record;
    // No entry and an entry holding an empty optional both end as "no record".
    if (auto it = (*supported)->find(id); it != (*supported)->end()) record = it->second;
    if (!device_supports_requirements(record, requires_, assets)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool shell_can_show_definition(OrchestratorState& state, std::string_view device_id,
                               const def::AppDefinition& definition) {
  std::optional<Supported> record;
  // The record is copied out and the lock released before the definition is examined. A failed
  // lock is treated like a device without a record.
  if (auto supported = device_sessions(state).device_support.lock()) {
    if (auto it = (*supported)->find(device_id); it != (*supported)->end()) record = it->second;
  }
  return device_can_show_definition(record, definition);
}

}  // namespace qv::orch
