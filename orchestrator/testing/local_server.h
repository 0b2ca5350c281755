#pragma once
// A local server started on loopback over a database in a temporary folder, for tests that talk to a
// real server. Workspaces and apps enter it the way they do in use (a shell's layout change, an agent's
// publication), so a test holds no SQL of its own for them.
//
//   test_support::LocalServer server;
//   server.add_workspace("w1");
//   server.publish(definition_text);
//   fetch("GET", server.url() + "/api/...");

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/server/embedded.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/testing/temp_dir.h"

namespace qv::test_support {

// Where a local server started by these helpers keeps its database and its token file, under `folder`.
std::filesystem::path server_database(const std::filesystem::path& folder);
std::filesystem::path server_token_file(const std::filesystem::path& folder);
// Starts a local server with the device name "pc" over those files, for a test that holds the server
// itself (stops it, starts another over the same folder).
Result<std::unique_ptr<orch::EmbeddedOrchestrator>, std::string> start_server_in(const std::filesystem::path& folder);

// The workspace `id` (named `name`, else its id) of the account of `device_id` (without one, of the
// server's own principal, the one agents act for), stored as a shell's layout change stores it.
void add_workspace(orch::OrchestratorState& state, std::string_view id,
                   std::optional<std::string_view> device_id = std::nullopt, std::string_view name = {});
// The device's layout report with the workspace `id` of its account shown, stored as a shell's report
// stores it.
void report_active_workspace(orch::OrchestratorState& state, std::string_view device_id, std::string_view id);
// Publishes the definition as an agent's publication writes it (a new app starts at version 1),
// without the upload check: a test's definition holds only what the test needs.
void publish_definition(orch::OrchestratorState& state, std::string_view definition_text);
// The value (JSON text; a document's text as a JSON string) stored as an app's write stores it, in the
// bucket of the account and app; gives its revision.
std::string put_storage_value(sql::Connection& db, std::string_view account_id, std::string_view app_id,
                              std::string_view key, std::string_view value_json,
                              std::optional<std::string> workspace_id = std::nullopt,
                              storage::StorageKind kind = storage::StorageKind::Json);
std::string put_storage_value(orch::OrchestratorState& state, std::string_view account_id, std::string_view app_id,
                              std::string_view key, std::string_view value_json,
                              std::optional<std::string> workspace_id = std::nullopt,
                              storage::StorageKind kind = storage::StorageKind::Json);

class LocalServer {
 public:
  // Starts the server with the device name "pc"; a server that does not start fails the test.
  LocalServer();
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  bool running() const { return server_ != nullptr; }
  orch::EmbeddedOrchestrator& server() const { return *server_; }
  orch::OrchestratorState& state() const { return *server_->state(); }
  const std::string& url() const { return server_->url; }
  const std::string& device_id() const { return server_->device_id; }
  const std::string& token() const { return server_->token; }
  const std::filesystem::path& folder() const { return dir_.path; }
  std::filesystem::path database() const { return server_database(dir_.path); }

  // The account of the server's own principal.
  std::string account() const;
  void add_workspace(std::string_view id, std::optional<std::string_view> device_id = std::nullopt) const {
    test_support::add_workspace(state(), id, device_id);
  }
  void publish(std::string_view definition_text) const { publish_definition(state(), definition_text); }

  // Stops the server (the destructor does too).
  void stop();

 private:
  TempDir dir_{"qv-local-server"};
  std::unique_ptr<orch::EmbeddedOrchestrator> server_;
};

}  // namespace qv::test_support
