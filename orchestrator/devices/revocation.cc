/*
 * Revokes a device only if it belongs to the account in the principal row. The database part runs
 * under one lock: find the account, mark the device, delete its layout. After the lock is released
 * the workspace index is reloaded, and the state kept for the connected device is dropped if a row
 * matched.
 */
#include "orchestrator/devices/revocation.h"

#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/store_updates.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/sessions/shared_windows.h"
#include "platform/sql/statement.h"

namespace qv::devices {
namespace {

constexpr std::string_view kPrincipalAccount = "SELECT account_id FROM mcp_principal WHERE id=1";

}  // namespace

Result<bool, CoreError> revoke_principal_device(orch::OrchestratorState& state, std::string_view device_id,
                                                LayoutReloader reload) {
  std::int64_t changed = 0;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto account = sql::query_row(*db, kPrincipalAccount, {}, sql::read_text0);
    if (!account) return Err(err_server_device_revoke_database_failed(account.error().text));
    const std::string now = orch::now_rfc3339();
    // COALESCE keeps the first time, yet a repeated revocation still updates the row and counts as
    // a change, so the caller gets true again.
    auto updated = sql::execute(*db, "UPDATE devices SET revoked_at=COALESCE(revoked_at,?3) WHERE id=?1 AND account_id=?2",
                                {device_id, *account, now});
    if (!updated) return Err(err_server_device_revoke_database_failed(updated.error().text));
    changed = *updated;
    // The EXISTS test repeats the account condition, because device_layouts is matched by device
    // id alone.
    auto deleted = sql::execute(*db,
                                "DELETE FROM device_layouts WHERE device_id=?1 AND EXISTS(SELECT 1 FROM devices WHERE "
                                "id=?1 AND account_id=?2)",
                                {device_id, *account});
    if (!deleted) return Err(err_server_device_revoke_database_failed(deleted.error().text));
  }
  // Runs even when no row matched. An error ends the call before the cleanup below; calling again
  // reaches it, since the row still counts as changed.
  QV_TRY((reload ? reload : &orch::refresh_device_workspace_index)(state));
  if (changed > 0) {
    orch::drop_device_shares(state, device_id);
    orch::fail_device_window_controls(state, device_id);
    apps::cancel_device_store_updates(state, device_id);
  }
  return changed > 0;
}

}  // namespace qv::devices
