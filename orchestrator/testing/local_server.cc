/*
 * Starts a local server over files in a given folder and fills its state through the layout,
 * publish and storage functions. LocalServer ties such a server to its own temporary folder, while
 * the free functions take a state or an open connection and so also serve tests that hold no
 * LocalServer. A failed step is recorded as a test failure here.
 */
#include "orchestrator/testing/local_server.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/device_layout_store.h"
#include "orchestrator/devices/layout_apply.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"

namespace qv::test_support {

std::filesystem::path server_database(const std::filesystem::path& folder) {
  return folder / "data" / "local-orchestrator.db";
}

std::filesystem::path server_token_file(const std::filesystem::path& folder) {
  return folder / "data" / "local-orchestrator.token";
}

Result<std::unique_ptr<orch::EmbeddedOrchestrator>, std::string> start_server_in(const std::filesystem::path& folder) {
  return orch::start_embedded_orchestrator(server_database(folder), server_token_file(folder), "pc");
}

void add_workspace(orch::OrchestratorState& state, std::string_view id, std::optional<std::string_view> device_id,
                   std::string_view name) {
  layout::LayoutChanges changes;
  layout::Workspace w;
  w.id = std::string(id);
  // An empty name falls back to the id: "w1" alone gives a workspace named w1.
  w.name = std::string(name.empty() ? id : name);
  w.created_at = "2026-01-01T00:00:00.000Z";
  w.updated_at = w.created_at;
  changes.workspaces.push_back(std::move(w));
  auto applied = devices::apply_layout_changes(state, device_id, std::move(changes));
  EXPECT_TRUE(applied) << "workspace " << id << ": " << (applied ? "" : core_error_to_json(applied.error()));
}

void report_active_workspace(orch::OrchestratorState& state, std::string_view device_id, std::string_view id) {
  layout::DeviceLayout report;
  layout::Workspace w;
  w.id = std::string(id);
  w.name = std::string(id);
  w.created_at = "2026-01-01T00:00:00.000Z";
  w.updated_at = w.created_at;
  // The report holds this one workspace, and the same id is set as the active one, so the active
  // id always names a listed workspace.
  report.workspaces.push_back(std::move(w));
  report.active_workspace_id = std::string(id);
  auto stored = devices::store_device_layout(state, device_id, report);
  EXPECT_TRUE(stored) << "report of " << device_id << ": " << (stored ? "" : core_error_to_json(stored.error()));
}

// A failed ASSERT returns from this function only; the calling test is marked failed but goes on
// running.
void publish_definition(orch::OrchestratorState& state, std::string_view definition_text) {
  auto definition = codec::from_text<def::AppDefinition>(definition_text);
  ASSERT_TRUE(definition) << definition.error().text();
  auto owner = orch::mcp_principal_account_id(state);
  ASSERT_TRUE(owner) << core_error_to_json(owner.error());
  auto db = orch::lock_database(state);
  ASSERT_TRUE(db);
  // tx is declared after db, so on an early return it ends while the connection is still locked.
  // The publication lasts only once the commit below succeeds.
  auto tx = sql::Transaction::begin(**db);
  ASSERT_TRUE(tx) << tx.error().text;
  auto published =
      apps::run_publish_transaction(**db, *definition, {}, *owner, orch::now_rfc3339(), "agent", std::nullopt);
  ASSERT_TRUE(published) << core_error_to_json(published.error());
  auto committed = tx->commit();
  ASSERT_TRUE(committed) << committed.error().text;
}

std::string put_storage_value(sql::Connection& db, std::string_view account_id, std::string_view app_id,
                              std::string_view key, std::string_view value_json, std::optional<std::string> workspace_id,
                              storage::StorageKind kind) {
  auto value = json::parse(value_json);
  EXPECT_TRUE(value) << "value of " << key << ": " << value_json;
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded with
  // EXPECT and an empty revision is returned.
  if (!value) return {};
  // The bucket id is computed from account and app alone, so the values of one app share a bucket
  // whatever their workspace.
  const storage::StorageTarget target{std::string(account_id), std::string(app_id),
                                      storage::storage_bucket_id(account_id, app_id), std::string(key),
                                      std::move(workspace_id), kind};
  auto put = storage::put_storage_item(db, target, *value, std::nullopt);
  EXPECT_TRUE(put) << "storage item " << key << " not stored";
  return put ? *put : std::string();
}

std::string put_storage_value(orch::OrchestratorState& state, std::string_view account_id, std::string_view app_id,
                              std::string_view key, std::string_view value_json, std::optional<std::string> workspace_id,
                              storage::StorageKind kind) {
  // The lock is held until the return. A caller that already holds the database uses the
  // connection overload instead.
  auto db = orch::lock_database(state);
  EXPECT_TRUE(db);
  if (!db) return {};
  return put_storage_value(**db, account_id, app_id, key, value_json, std::move(workspace_id), kind);
}

LocalServer::LocalServer() {
  auto started = start_server_in(dir_.path);
  if (!started) {
    // ASSERT cannot be used in a constructor either. server_ stays null, so running() gives false
    // and the accessors that dereference it must not be called.
    ADD_FAILURE() << "the local server did not start: " << started.error();
    return;
  }
  server_ = std::move(*started);
}

// The server stops before the members go; then server_ is destroyed before dir_, which is declared
// first, so the folder outlives the server.
LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
  // server_ is kept after a stop, so url() and token() can still be read, and the destructor calls
  // its stop again. It is null when the start failed.
  if (server_) server_->stop();
}

std::string LocalServer::account() const {
  auto account = orch::mcp_principal_account_id(state());
  EXPECT_TRUE(account) << (account ? "" : core_error_to_json(account.error()));
  return account ? *account : std::string();
}

}  // namespace qv::test_support
