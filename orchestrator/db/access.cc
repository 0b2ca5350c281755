#include "orchestrator/db/access.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/app_list.h"
#include "orchestrator/db/utilities.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

constexpr std::string_view kPrincipalAccount = "SELECT account_id FROM mcp_principal WHERE id=1";

constexpr std::string_view kDeviceOwnsWorkspace =
    "SELECT EXISTS(SELECT 1 FROM devices d JOIN workspaces w ON w.account_id=d.account_id\n"
    "  WHERE d.id=?1 AND w.id=?2)\n"
    "OR EXISTS(SELECT 1 FROM devices d JOIN legacy_workspace_owners o ON o.account_id=d.account_id\n"
    "  WHERE d.id=?1 AND o.workspace_id=?2\n"
    "  AND NOT EXISTS(SELECT 1 FROM workspaces w WHERE w.id=?2))";

bool is_builtin_asset(const std::string& id) { return id.size() >= 8 && id.rfind("builtin-", 0) == 0; }

bool carries(const Supported& s, const def::AssetDep& a) {
  return std::any_of(s.assets.begin(), s.assets.end(),
                     [&](const def::AssetDep& b) { return b.id == a.id && b.version == a.version; });
}

}  // namespace

Result<std::string, CoreError> mcp_principal_account_id(OrchestratorState& state) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto r = sql::query_row(*db, kPrincipalAccount, {}, sql::read_text0);
  if (!r) return Err(err_server_mcp_account_lookup_database_failed(r.error().text));
  return std::move(r).value();
}

Result<std::string, CoreError> device_account_id(OrchestratorState& state, std::string_view device_id) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto r = sql::query_row(*db, "SELECT account_id FROM devices WHERE id=?1", {device_id}, sql::read_text0);
  if (!r) {
    if (r.error().is(sql::DbErrorKind::NoRows)) return Err(err_server_device_account_not_found(device_id));
    return Err(err_server_device_account_lookup_database_failed(r.error().text));
  }
  return std::move(r).value();
}

Result<std::optional<std::string>, CoreError> device_principal_account(OrchestratorState& state,
                                                                        std::string_view device_id) {
  QV_TRY_ASSIGN(std::string device_account, device_account_id(state, device_id));
  QV_TRY_ASSIGN(std::string principal, mcp_principal_account_id(state));
  if (device_account == principal) return std::optional<std::string>(std::move(device_account));
  return std::optional<std::string>();
}

Result<std::optional<DeviceIdentity>, CoreError> find_device_by_token(OrchestratorState& state,
                                                                      std::string_view token) {
  const std::string digest = sha256_hex(token);
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto r = sql::query_optional(*db, "SELECT id,name FROM devices WHERE token_sha256=?1 AND revoked_at IS NULL",
                               {digest}, [](const sql::Row& row) -> Result<DeviceIdentity, sql::DbError> {
                                 QV_TRY_ASSIGN(std::string id, row.text(0));
                                 QV_TRY_ASSIGN(std::string name, row.text(1));
                                 return DeviceIdentity{std::move(id), std::move(name)};
                               });
  if (!r) return Err(err_server_device_auth_database_failed(r.error().text));
  return std::move(r).value();
}

bool device_is_revoked(OrchestratorState& state, std::string_view device_id) {
  auto db = lock_database(state);
  if (!db) return false;
  auto r = sql::query_row(**db, "SELECT revoked_at FROM devices WHERE id=?1", {device_id}, sql::read_opt_text0);
  return r.ok() && r->has_value();
}

std::set<std::string> list_account_device_ids(OrchestratorState& state) {
  auto account = mcp_principal_account_id(state);
  if (!account) return {};
  auto db = lock_database(state);
  if (!db) return {};
  auto ids = sql::collect_rows(**db, "SELECT id FROM devices WHERE account_id=?1", {*account}, sql::read_text0);
  if (!ids) return {};
  return std::set<std::string>(ids->begin(), ids->end());
}

Result<std::vector<DeviceSummary>, CoreError> list_principal_devices(OrchestratorState& state) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto account = sql::query_row(*db, kPrincipalAccount, {}, sql::read_text0);
  if (!account) return Err(err_server_device_list_database_failed(account.error().text));
  auto stmt = sql::prepare(*db,
                           "SELECT id,name,created_at,last_seen_at,revoked_at FROM devices WHERE account_id=?1 ORDER "
                           "BY created_at,id");
  if (!stmt) return Err(err_server_device_list_database_failed(stmt.error().text));
  auto streams = state.open_device_streams.lock();
  if (!streams) return Err(err_server_device_list_connection_state_lock_failed());
  const auto& open = **streams;
  auto rows = sql::collect_rows(*stmt, {*account},
                                [&](const sql::Row& row) { return device_summary_from_row(row, open); });
  if (!rows) return Err(err_server_device_list_database_failed(rows.error().text));
  return std::move(rows).value();
}

Result<bool, CoreError> revoke_principal_device(OrchestratorState& state, std::string_view device_id,
                                                LayoutReloader reload) {
  std::int64_t changed = 0;
  {
    QV_TRY_ASSIGN(auto db, lock_database(state));
    auto account = sql::query_row(*db, kPrincipalAccount, {}, sql::read_text0);
    if (!account) return Err(err_server_device_revoke_database_failed(account.error().text));
    const std::string now = now_rfc3339();
    auto updated = sql::execute(*db, "UPDATE devices SET revoked_at=COALESCE(revoked_at,?3) WHERE id=?1 AND account_id=?2",
                                {device_id, *account, now});
    if (!updated) return Err(err_server_device_revoke_database_failed(updated.error().text));
    changed = *updated;
    auto deleted = sql::execute(*db,
                                "DELETE FROM device_layouts WHERE device_id=?1 AND EXISTS(SELECT 1 FROM devices WHERE "
                                "id=?1 AND account_id=?2)",
                                {device_id, *account});
    if (!deleted) return Err(err_server_device_revoke_database_failed(deleted.error().text));
  }
  QV_TRY((reload ? reload : &refresh_device_workspace_index)(state));
  if (changed > 0) {
    drop_device_shares(state, device_id);
    fail_device_window_controls(state, device_id);
    cancel_device_store_updates(state, device_id);
  }
  return changed > 0;
}

Result<bool, CoreError> mcp_owns_workspace(OrchestratorState& state, std::string_view workspace_id) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto r = sql::query_row(*db,
                          "SELECT EXISTS(SELECT 1 FROM workspaces w JOIN mcp_principal p ON p.account_id=w.account_id "
                          "WHERE p.id=1 AND w.id=?1)",
                          {workspace_id}, sql::read_bool0);
  if (!r) return Err(err_server_mcp_workspace_access_database_failed(r.error().text));
  return *r;
}

Result<bool, CoreError> device_owns_workspace(OrchestratorState& state, std::string_view device_id,
                                              std::string_view workspace_id) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto r = sql::query_row(*db, kDeviceOwnsWorkspace, {device_id, workspace_id}, sql::read_bool0);
  if (!r) return Err(err_server_device_workspace_access_database_failed(r.error().text));
  return *r;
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
  auto streams = state.open_device_streams.lock();
  if (!streams) return out;
  auto supported = state.device_support.lock();
  if (!supported) return out;
  for (const auto& [id, count] : **streams) {
    if (count == 0 || ids.count(id) == 0) continue;
    std::optional<Supported> record;
    if (auto it = (*supported)->find(id); it != (*supported)->end()) record = it->second;
    if (!device_supports_requirements(record, requires_, assets)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool shell_can_show_definition(OrchestratorState& state, std::string_view device_id,
                               const def::AppDefinition& definition) {
  std::optional<Supported> record;
  if (auto supported = state.device_support.lock()) {
    if (auto it = (*supported)->find(device_id); it != (*supported)->end()) record = it->second;
  }
  return device_can_show_definition(record, definition);
}

Result<void, CoreError> refresh_device_workspace_index(OrchestratorState& state) {
  auto db = state.database.lock();
  if (!db) return Err(err_server_layout_index_refresh_failed());
  auto loaded = load_device_workspace_index(**db);
  if (!loaded) return Err(err_server_layout_index_refresh_failed());
  auto index = state.device_workspace_index.lock();
  if (!index) return Err(err_server_layout_index_refresh_failed());
  **index = std::move(loaded).value();
  return Ok();
}

void drop_device_shares(OrchestratorState& state, std::string_view device_id) {
  auto views = state.shared_views.lock();
  if (!views) return;
  std::erase_if(**views, [&](const auto& entry) { return entry.first.first == device_id; });
}

void fail_device_window_controls(OrchestratorState& state, std::string_view device_id) {
  auto wc = state.window_control.lock();
  if (!wc) return;
  std::erase_if((*wc)->windows, [&](const auto& entry) { return entry.first.first == device_id; });
  for (auto it = (*wc)->requests.begin(); it != (*wc)->requests.end();) {
    PendingWindowControl& pending = it->second;
    if (pending.device_id != device_id) {
      ++it;
      continue;
    }
    if (pending.reply) pending.reply->send(err_mcp_window_control_device_offline(pending.device_name, pending.device_id));
    it = (*wc)->requests.erase(it);
  }
}

void cancel_device_store_updates(OrchestratorState& state, std::string_view device_id) {
  auto updates = state.store_updates.lock();
  if (!updates) return;
  for (auto it = (*updates)->begin(); it != (*updates)->end();) {
    PendingStoreUpdate& pending = it->second;
    if (pending.device_id != device_id) {
      ++it;
      continue;
    }
    if (pending.reply) pending.reply->send(err_mcp_store_update_device_offline(pending.device_name, pending.device_id));
    it = (*updates)->erase(it);
  }
}

}  // namespace qv::orch
