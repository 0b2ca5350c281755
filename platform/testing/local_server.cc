/*
 * Starts an embedded server for a test, and offers free functions that add a workspace or publish
 * a definition on whichever server state they are given. Failures are recorded in the running
 * test. A server that did not start leaves server_ null, and account() needs the state of one that
 * did.
 */
#include "platform/testing/local_server.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/layout_apply.h"
#include "platform/sql/statement.h"

namespace qv::test_support {

// The id doubles as the name, and both times are fixed, so repeated runs send the same record.
// device_id is handed on as the source of the change, and may be absent.
void add_workspace(orch::OrchestratorState& state, std::string_view id, std::optional<std::string_view> device_id) {
  layout::LayoutChanges changes;
  layout::Workspace w;
  w.id = std::string(id);
  w.name = std::string(id);
  w.created_at = "2026-01-01T00:00:00.000Z";
  w.updated_at = w.created_at;
  changes.workspaces.push_back(std::move(w));
  auto applied = devices::apply_layout_changes(state, device_id, std::move(changes));
  EXPECT_TRUE(applied) << "workspace " << id << ": " << (applied ? "" : core_error_to_json(applied.error()));
}

// Each ASSERT ends only this function, so the caller continues after a failure. The owner is
// settled before the transaction begins, and a failed publication returns before the commit.
void publish_definition(orch::OrchestratorState& state, std::string_view definition_text) {
  auto definition = codec::from_text<def::AppDefinition>(definition_text);
  ASSERT_TRUE(definition) << definition.error().text();
  auto owner = orch::mcp_principal_account_id(state);
  ASSERT_TRUE(owner) << core_error_to_json(owner.error());
  auto db = orch::lock_database(state);
  ASSERT_TRUE(db);
  auto tx = sql::Transaction::begin(**db);
  ASSERT_TRUE(tx) << tx.error().text;
  auto published =
      apps::run_publish_transaction(**db, *definition, {}, *owner, orch::now_rfc3339(), "agent", std::nullopt);
  ASSERT_TRUE(published) << core_error_to_json(published.error());
  auto committed = tx->commit();
  ASSERT_TRUE(committed) << committed.error().text;
}

LocalServer::LocalServer() {
  auto started = orch::start_embedded_orchestrator(database(), dir_.path / "data" / "local-orchestrator.token", "pc");
  if (!started) {
    ADD_FAILURE() << "the local server did not start: " << started.error();
    return;
  }
  server_ = std::move(*started);
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
  if (server_) server_->stop();
}

// A failed lookup is recorded as a test failure and gives an empty text, so the caller still gets
// a value.
std::string LocalServer::account() const {
  auto account = orch::mcp_principal_account_id(state());
  EXPECT_TRUE(account) << (account ? "" : core_error_to_json(account.error()));
  return account ? *account : std::string();
}

}  // namespace qv::test_support
