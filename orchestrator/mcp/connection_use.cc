/*
 * Works out which connection names a definition asks for that the MCP account lacks, by collecting
 * the names from its permissions and striking out those found in the connections table. A
 * definition that names none returns before the account or the database is touched.
 */
#include "orchestrator/mcp/connection_use.h"

#include <set>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "platform/sql/statement.h"

namespace qv::mcp_tools {

Result<std::vector<std::string>, CoreError> missing_connections(orch::OrchestratorState& state,
                                                                const def::AppDefinition& definition) {
  // A set, so a connection named by several permissions counts once and the result comes out
  // sorted.
  std::set<std::string> used;
  for (const def::PermissionDecl& p : definition.permissions)
    if (const auto* c = std::get_if<def::ConnectionPermission>(&p)) used.insert(c->connection);
  if (used.empty()) return std::vector<std::string>{};
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  {
    // The inner block ends the lock's scope before the result is built.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto names = sql::collect_rows(*db, "SELECT name FROM connections WHERE account_id=?1 ORDER BY name", {account},
                                   sql::read_text0);
    if (!names) return Err(err_conn_setting_list_database_failed(names.error().text));
    // Erasing a name the definition does not use has no effect. With crm and mail used, and mail
    // and wiki registered, only crm is left.
    for (const std::string& name : *names) used.erase(name);
  }
  return std::vector<std::string>(used.begin(), used.end());
}

}  // namespace qv::mcp_tools
