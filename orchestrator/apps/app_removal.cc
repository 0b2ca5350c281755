/*
 * Marks a registry app deleted in one transaction, then closes the account's windows of it and
 * announces the deletion. The transaction checks the caller's expectations, sets the deletion time
 * and collects the window ids while the database is locked. The ids then go to the layout writer,
 * which does the closing, and its result supplies the returned count.
 */
#include "orchestrator/apps/app_removal.h"

#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server.h"
#include "orchestrator/apps/app_events.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/broadcast.h"
#include "platform/sql/statement.h"

namespace qv::apps {

Result<std::uint32_t, CoreError> delete_registry_app(orch::OrchestratorState& state, std::string_view app_id,
                                                     const RemoveRequest& request, const LayoutWriter& layout) {
  // Built-in ids are refused before any account or database work.
  if (decl::is_builtin_app_id(app_id)) return Err(err_mcp_delete_app_builtin(app_id));
  // Decides whose windows are closed; the deletion mark itself is not tied to an account.
  std::string account;
  if (request.device_id) {
    QV_TRY_ASSIGN(account, orch::device_account_id(state, *request.device_id));
  } else {
    QV_TRY_ASSIGN(account, orch::mcp_principal_account_id(state));
  }
  auto db_error = [&](const sql::DbError& e) {
    std::optional<std::string_view> device;
    if (request.device_id) device = *request.device_id;
    return delete_app_database_error(app_id, device, e.text);
  };

  std::vector<std::string> closed;
  {
    // The guard and the transaction live in this block, so the lock is gone before layout.apply,
    // which is handed the state and not this connection.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(db_error(tx.error()));
    struct Live {
      std::uint32_t current_version = 0;
      bool installed = false;
    };
    // Two layers to test: the outer result fails on a database error, the inner optional is empty
    // when the app is missing or already deleted.
    auto live = sql::query_optional(*db,
                                    "SELECT current_version,installation_json IS NOT NULL FROM apps WHERE id=?1 AND "
                                    "deleted_at IS NULL",
                                    {app_id}, [](const sql::Row& r) -> Result<Live, sql::DbError> {
                                      Live out;
                                      QV_TRY_ASSIGN(out.current_version, r.u32(0));
                                      QV_TRY_ASSIGN(out.installed, r.boolean(1));
                                      return out;
                                    });
    if (!live) return Err(db_error(live.error()));
    // With an expected version, a missing app is reported as a version conflict, the same as a
    // mismatch: expecting 3 while 4 is stored, or while nothing is stored, gives one error. The
    // installed check also applies in this branch only, so allow_custom has no effect without an
    // expected version.
    if (request.expected_current_version) {
      if (!*live || (*live)->current_version != *request.expected_current_version) {
        return Err(err_registryinstall_expected_version_conflict(app_id));
      }
      if (!(*live)->installed && !request.allow_custom) return Err(err_registryinstall_not_store_app(app_id));
    } else if (!*live) {
      return Err(err_mcp_delete_app_not_found(app_id));
    }
    auto deleted = sql::execute(*db, "UPDATE apps SET deleted_at=?2 WHERE id=?1 AND deleted_at IS NULL",
                                {app_id, orch::now_rfc3339()});
    if (!deleted) return Err(db_error(deleted.error()));
    // Windows reach their account through desktop and workspace. This only collects ids, in
    // creation order with the id breaking ties; no window row is changed here.
    auto windows = sql::collect_rows(*db,
                                     "SELECT v.id FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces "
                                     "w ON w.id=d.workspace_id WHERE v.app_id=?1 AND w.account_id=?2 ORDER BY "
                                     "v.created_at,v.id",
                                     {app_id, account}, sql::read_text0);
    if (!windows) return Err(db_error(windows.error()));
    closed = std::move(windows).value();
    auto committed = tx->commit();
    if (!committed) return Err(db_error(committed.error()));
  }
  layout::LayoutChanges closing;
  closing.deleted_windows = std::move(closed);
  std::optional<std::string_view> device;
  if (request.device_id) device = *request.device_id;
  QV_TRY_ASSIGN(layout::LayoutChanges applied, layout.apply(state, device, std::move(closing)));
  broadcast_event_to_all(state, events::device_event_value(events::AppDeleted{std::string(app_id)}));
  // Counts what the layout writer reports as deleted, which need not equal the number of ids
  // requested.
  return static_cast<std::uint32_t>(applied.deleted_windows.size());
}

}  // namespace qv::apps
