#pragma once
// A local server started on loopback over a database in a temporary folder, and the link of a core to
// it: the set-up of tests that run a core against a real server. Workspaces and apps enter the server
// the way they do in use (a shell's layout change, an agent's publication), so a test holds no SQL of
// its own for them.
//
//   test_support::LinkedServer linked;
//   linked.add_workspace("w1");
//   linked.publish(definition_text);
//   linked.link(*core);

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/state_files/link_file.h"
#include "orchestrator/server/embedded.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
class Core;
}  // namespace qv::core

namespace qv::test_support {

class LinkedServer {
 public:
  // Starts the server with the device name "pc"; a server that does not start fails the test.
  LinkedServer();
  ~LinkedServer();
  LinkedServer(const LinkedServer&) = delete;
  LinkedServer& operator=(const LinkedServer&) = delete;

  bool running() const { return server_ != nullptr; }
  orch::EmbeddedOrchestrator& server() const { return *server_; }
  orch::OrchestratorState& state() const { return *server_->state(); }
  const std::string& url() const { return server_->url; }
  const std::string& device_id() const { return server_->device_id; }
  const std::string& token() const { return server_->token; }
  std::filesystem::path database() const { return dir_.path / "data" / "local-orchestrator.db"; }

  // The account of the server's own principal (the one agents act for).
  std::string account() const;
  // Adds the workspace `id` to that account, as a shell's layout change adds it.
  void add_workspace(std::string_view id) const;
  // Publishes the definition as an agent's publication writes it (a new app starts at version 1),
  // without the upload check: a test's definition holds only what the test needs.
  void publish(std::string_view definition_text) const;

  // The link of a core to this server, and that link set on `core`.
  core::LinkFile link_file(core::LinkMode mode = core::LinkMode::Embedded) const;
  void link(core::Core& core, core::LinkMode mode = core::LinkMode::Embedded) const;

  // Stops the server (the destructor does too).
  void stop();

 private:
  TempDir dir_{"qv-linked-server"};
  std::unique_ptr<orch::EmbeddedOrchestrator> server_;
};

}  // namespace qv::test_support
