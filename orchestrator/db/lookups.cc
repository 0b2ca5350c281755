/*
 * Finds a window's account by joining window to desktop to workspace, whose row carries the
 * account id.
 */
#include "orchestrator/db/lookups.h"

#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

template <class Reader>
auto one(sql::Connection& db, std::string_view statement, sql::Params values, Reader reader) {
  return sql::query_row(db, statement, values, reader);
}

}  // namespace

Lookup<std::string> query_window_account(sql::Connection& db, std::string_view window_id) {
  // The joins are inner, so a missing desktop or workspace also gives no row.
  return one(db,
             "SELECT w.account_id FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON "
             "w.id=d.workspace_id WHERE v.id=?1",
             {window_id}, sql::read_text0);
}

}  // namespace qv::orch
