/*
 * Runs an embedded server over a database in the object's own temporary folder and fills it
 * through the server's own layout and publish functions. Problems are reported as test failures,
 * not thrown or returned. A failed start leaves server_ null, so a test has to check running()
 * before it uses anything that reads the server's state, address or token.
 */
#include "platform/testing/linked_server.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/layout/layout_records.h"
#include "core/state/core.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/layout_apply.h"
#include "platform/sql/statement.h"

namespace qv::test_support {

LinkedServer::LinkedServer() {
  auto started = orch::start_embedded_orchestrator(database(), dir_.path / "data" / "local-orchestrator.token", "pc");
  if (!started) {
    ADD_FAILURE() << "the local server did not start: " << started.error();
    return;
  }
  server_ = std::move(*started);
}

LinkedServer::~LinkedServer() { stop(); }

// server_ is kept, so running() stays true afterwards and the address and token can still be read.
// The destructor calls this again after an explicit stop.
void LinkedServer::stop() {
  if (server_) server_->stop();
}

std::string LinkedServer::account() const {
  auto account = orch::mcp_principal_account_id(state());
  EXPECT_TRUE(account) << (account ? "" : core_error_to_json(account.error()));
  return account ? *account : std::string();
}

void LinkedServer::add_workspace(std::string_view id) const {
  layout::LayoutChanges changes;
  layout::Workspace w;
  w.id = std::string(id);
  w.name = std::string(id);
  w.created_at = "2026-01-01T00:00:00.000Z";
  w.updated_at = w.created_at;
  changes.workspaces.push_back(std::move(w));
  auto applied = devices::apply_layout_changes(state(), std::nullopt, std::move(changes));
  EXPECT_TRUE(applied) << "workspace " << id << ": " << (applied ? "" : core_error_to_json(applied.error()));
}

// A failed ASSERT leaves only this function, and the calling test goes on. The commit is reached
// only when the publication succeeded.
void LinkedServer::publish(std::string_view definition_text) const {
  auto definition = codec::from_text<def::AppDefinition>(definition_text);
  ASSERT_TRUE(definition) << definition.error().text();
  const std::string owner = account();
  auto db = orch::lock_database(state());
  ASSERT_TRUE(db);
  auto tx = sql::Transaction::begin(**db);
  ASSERT_TRUE(tx) << tx.error().text;
  auto published = apps::run_publish_transaction(**db, *definition, {}, owner, orch::now_rfc3339(), "agent", std::nullopt);
  ASSERT_TRUE(published) << core_error_to_json(published.error());
  auto committed = tx->commit();
  ASSERT_TRUE(committed) << committed.error().text;
}

// Reads through server_ without a check, so the server must have started.
core::LinkFile LinkedServer::link_file(core::LinkMode mode) const {
  core::LinkFile link;
  link.mode = mode;
  link.server_url = server_->url;
  link.device_id = server_->device_id;
  link.token = server_->token;
  return link;
}

void LinkedServer::link(core::Core& core, core::LinkMode mode) const { core.set_current_link(link_file(mode)); }

}  // namespace qv::test_support
