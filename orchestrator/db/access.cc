/*
 * Answers which account a caller belongs to and which workspaces it may use, by short reads on the
 * shared database. Each read takes the database lock for itself and turns a failure into the error
 * of its own question, except in two helpers that return a plain value and report no error.
 * Functions that need two answers call the others one after the other, never while holding the
 * lock. The last function instead holds the database lock while it swaps the in-memory workspace
 * index.
 */
#include "orchestrator/db/access.h"

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/utilities.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

constexpr std::string_view kPrincipalAccount = "SELECT account_id FROM mcp_principal WHERE id=1";

// The second branch counts only when no workspaces row has this id, so a current owner always wins
// over a legacy one. If w1 belongs to account A in workspaces and to B in legacy_workspace_owners,
// a device of A gets 1 and a device of B gets 0.
constexpr std::string_view kDeviceOwnsWorkspace =
    "SELECT EXISTS(SELECT 1 FROM devices d JOIN workspaces w ON w.account_id=d.account_id\n"
    "  WHERE d.id=?1 AND w.id=?2)\n"
    "OR EXISTS(SELECT 1 FROM devices d JOIN legacy_workspace_owners o ON o.account_id=d.account_id\n"
    "  WHERE d.id=?1 AND o.workspace_id=?2\n"
    "  AND NOT EXISTS(SELECT 1 FROM workspaces w WHERE w.id=?2))";

}  // namespace

// A missing principal row is not told apart from other failures: both become the lookup error.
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
    // An unknown device gets its own error, so callers can tell it from a failing database. The
    // query does not look at revoked_at: a revoked device still has an account here.
    if (r.error().is(sql::DbErrorKind::NoRows)) return Err(err_server_device_account_not_found(device_id));
    return Err(err_server_device_account_lookup_database_failed(r.error().text));
  }
  return std::move(r).value();
}

Result<std::optional<std::string>, CoreError> device_principal_account(OrchestratorState& state,
                                                                        std::string_view device_id) {
  // Each lookup locks and releases the database itself, so the two reads are not one snapshot. An
  // unknown device is an error; the empty result means only that the accounts differ.
  QV_TRY_ASSIGN(std::string device_account, device_account_id(state, device_id));
  QV_TRY_ASSIGN(std::string principal, mcp_principal_account_id(state));
  if (device_account == principal) return std::optional<std::string>(std::move(device_account));
  return std::optional<std::string>();
}

Result<std::optional<DeviceIdentity>, CoreError> find_device_by_token(OrchestratorState& state,
                                                                      std::string_view token) {
  // The table holds digests, so the token is hashed before the search, and before the lock is
  // taken. An unknown token and one of a revoked device both end as an empty result.
  const std::string digest = sha256_hex(token);
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto r = sql::query_optional(*db, "SELECT id,name FROM devices WHERE token_sha256=?1 AND revoked_at IS NULL",
                               {digest}, [](const sql::Row& row) -> Result<DeviceIdentity, sql::DbError> {
                                 // The indexes follow the column order of the SELECT: id, then
                                 // name.
                                 QV_TRY_ASSIGN(std::string id, row.text(0));
                                 QV_TRY_ASSIGN(std::string name, row.text(1));
                                 return DeviceIdentity{std::move(id), std::move(name)};
                               });
  if (!r) return Err(err_server_device_auth_database_failed(r.error().text));
  return std::move(r).value();
}

// True only when the row was read and revoked_at is not null. A failed lock, a failed query and an
// unknown id all give false.
bool device_is_revoked(OrchestratorState& state, std::string_view device_id) {
  auto db = lock_database(state);
  if (!db) return false;
  auto r = sql::query_row(**db, "SELECT revoked_at FROM devices WHERE id=?1", {device_id}, sql::read_opt_text0);
  return r.ok() && r->has_value();
}

std::set<std::string> list_account_device_ids(OrchestratorState& state) {
  // Done before the lock below, because this call takes the same lock. Any failure here or later
  // gives the empty set, which looks the same as an account without devices.
  auto account = mcp_principal_account_id(state);
  if (!account) return {};
  auto db = lock_database(state);
  if (!db) return {};
  auto ids = sql::collect_rows(**db, "SELECT id FROM devices WHERE account_id=?1", {*account}, sql::read_text0);
  if (!ids) return {};
  return std::set<std::string>(ids->begin(), ids->end());
}

Result<bool, CoreError> mcp_owns_workspace(OrchestratorState& state, std::string_view workspace_id) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  // EXISTS yields a row in every case, so an unknown workspace is false and not an error. Legacy
  // owners are not consulted here, unlike in the check for devices.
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

Result<void, CoreError> refresh_device_workspace_index(OrchestratorState& state) {
  // Locks directly so that even a failed lock is reported as the refresh error.
  auto db = state.database.lock();
  if (!db) return Err(err_server_layout_index_refresh_failed());
  auto loaded = load_device_workspace_index(**db);
  if (!loaded) return Err(err_server_layout_index_refresh_failed());
  // Taken only after loading succeeded, and with the database still locked, so no newer report can
  // be stored between the load and the swap. Code that needs both locks must take them in this
  // order, or two threads can wait for each other.
  auto index = state.device_workspace_index.lock();
  if (!index) return Err(err_server_layout_index_refresh_failed());
  **index = std::move(loaded).value();
  return Ok();
}

}  // namespace qv::orch
