// Revoking the embedded link drops "sync.json" and the sync record, and nothing of the dropped link is
// written back afterwards: not by the deferred save that was waiting when the link went, nor by the
// next immediate write.
#include <gtest/gtest.h>

#include <filesystem>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/link/app_import.h"
#include "core/state/core.h"
#include "core/link/device_events.h"
#include "core/state/state_commands.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"
#include "core/state/sync_state.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

const LinkFile kEmbedded{false, LinkMode::Embedded, 1, "http://127.0.0.1:1", "dev", "pc", "device-token"};

Result<CoreResponse, CoreError> rename(CoreState& s, const char* name) {
  core_request::WorkspaceRename r;
  r.workspace_id = "w1";
  r.name = name;
  return apply_state_command(s, CoreRequest(r));
}

struct Linked {
  TempDir dir;
  std::unique_ptr<Core> core;
  Linked() {
    CoreState s;
    s.shared.workspaces = {{"w1", "One", "t", "t"}};
    core = std::make_unique<Core>(std::move(s), std::make_unique<FileStateWriter>(dir.path));
    core->set_data_dir(dir.path);
    core->set_current_link(kEmbedded);
  }
  bool sync_file() const { return fs::exists(dir.path / "sync.json"); }
  std::string state_file() const { return read_file_if_exists(dir.path / "state.json")->value_or(""); }
};

TEST(LinkRevocation, NothingOfTheDroppedLinkIsWrittenBack) {
  struct Case {
    const char* name;
    // What happens after the revocation; true when it succeeded.
    std::function<bool(Core&)> after;
    const char* saved;  // the workspace name state.json holds after it
  } cases[] = {
      {"the deferred save that was waiting", [](Core& c) { return bool(c.store().flush_pending()); }, "Moved"},
      {"the next immediate write",
       [](Core& c) {
         return bool(c.store().commit<CoreResponse>(CommitMode::Tracked, [](CoreState& s) { return rename(s, "Later"); }));
       },
       "Later"},
      {"the shutdown's last write",
       [](Core& c) {
         c.shut_down();
         return true;
       },
       "Moved"},
  };
  for (const auto& c : cases) {
    Linked t;
    // A linked change written at once: sync.json holds it.
    ASSERT_TRUE(t.core->store().commit<CoreResponse>(CommitMode::Tracked, [](CoreState& s) { return rename(s, "A"); }));
    ASSERT_TRUE(t.sync_file());
    // A window-move-like change left for the deferred save: the sync part is marked pending.
    ASSERT_TRUE(t.core->store().commit<CoreResponse>(CommitMode::TrackedDeferred,
                                                     [](CoreState& s) { return rename(s, "Moved"); }));
    ASSERT_TRUE(t.core->store().pending().sync);

    apply_link_revocation(*t.core, kEmbedded);
    EXPECT_FALSE(t.core->current_link()) << c.name;
    EXPECT_FALSE(t.sync_file()) << c.name;
    EXPECT_TRUE(t.core->store().read([](const CoreState& s) { return s.sync == SyncState{}; })) << c.name;

    ASSERT_TRUE(c.after(*t.core)) << c.name;
    EXPECT_FALSE(t.sync_file()) << c.name << ": sync.json came back";
    // The state change that was waiting is still saved; only the link's record is dropped.
    EXPECT_NE(t.state_file().find('"' + std::string(c.saved) + '"'), std::string::npos) << c.name << ": " << t.state_file();
    EXPECT_FALSE(t.core->store().pending().any()) << c.name;
  }
}

// A remote link stays on disk as revoked and keeps its record of unsent changes.
TEST(LinkRevocation, ARemoteLinkKeepsItsRecord) {
  Linked t;
  LinkFile remote = kEmbedded;
  remote.mode = LinkMode::Remote;
  remote.server_url = "https://registry.test";
  t.core->set_current_link(remote);
  ASSERT_TRUE(t.core->store().commit<CoreResponse>(CommitMode::Tracked, [](CoreState& s) { return rename(s, "A"); }));
  apply_link_revocation(*t.core, remote);
  ASSERT_TRUE(t.core->current_link());
  EXPECT_TRUE(t.core->current_link()->revoked);
  EXPECT_TRUE(t.sync_file());
  EXPECT_EQ(t.core->store().read([](const CoreState& s) { return s.sync.pending.size(); }), 1u);
}

// A registry whose every answer is the given status.
class AnsweringRegistry : public RegistryClient {
 public:
  explicit AnsweringRegistry(std::uint16_t status) : status_(status) {}
  int calls = 0;
  Result<HttpReply, std::string> exchange(const HttpExchange&) override {
    ++calls;
    HttpReply r;
    r.status = status_;
    r.body = "{}";
    return r;
  }

 private:
  std::uint16_t status_;
};

// An app import sent to the linked server: a refused token revokes the link before the refusal is
// answered; a server without the route keeps the link; a link that cannot be reached calls no server.
TEST(LinkRevocation, AnAppImportTheServerRefuses) {
  LinkFile remote = kEmbedded;
  remote.mode = LinkMode::Remote;
  remote.server_url = "https://registry.test";
  struct Case {
    const char* name;
    LinkStatus status;
    std::uint16_t answer;
    const char* error;
    const char* detail;  // "" when none
    const char* state_after;
    int calls;
  } cases[] = {
      {"refused token", link_status_connected(remote), 401, "CONN_LINK_IMPORT_UNAUTHORIZED",
       "HTTP 401; host=registry.test", "revoked", 1},
      {"no app route", link_status_connected(remote), 404, "CONN_LINK_IMPORT_NOT_FOUND", "", "connected", 1},
      {"offline remote", link_status_offline(remote, std::nullopt), 401, "APP_IMPORT_SERVER_NOT_CONNECTED", "",
       "offline", 0},
      {"pairing", link_status_pairing("https://registry.test", "ABCD", "t"), 401, "APP_IMPORT_SERVER_NOT_CONNECTED",
       "", "pairing", 0},
  };
  for (const auto& c : cases) {
    Linked t;
    t.core->set_current_link(remote);
    auto registry = std::make_shared<AnsweringRegistry>(c.answer);
    t.core->set_registry(registry);
    t.core->change_memory([&](CoreState& s) {
      s.link = c.status;
      return false;
    });
    const std::uint64_t generation = t.core->link_generation();
    core_request::AppImport request;
    request.definition_json = R"({"id":"memo","name":"Memo","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})";
    auto r = import_linked_app(*t.core, request);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id.value_or(""), c.error) << c.name;
    if (*c.detail) {
      ASSERT_EQ(r.error().details.size(), 1u) << c.name;
      EXPECT_EQ(r.error().details[0], c.detail) << c.name;
    }
    EXPECT_EQ(registry->calls, c.calls) << c.name;
    const std::string state =
        t.core->store().read([](const CoreState& s) { return std::string(link_state_name(s.link)); });
    EXPECT_EQ(state, c.state_after) << c.name;
    const bool revoked = std::string(c.state_after) == "revoked";
    EXPECT_EQ(t.core->current_link()->revoked, revoked) << c.name;
    EXPECT_EQ(t.core->link_generation() != generation, revoked) << c.name;
    // Nothing was imported.
    EXPECT_EQ(t.core->store().read([](const CoreState& s) { return core::find_app(s.shared, "memo") != nullptr; }), false)
        << c.name;
  }
}

// What runs under a link ends once, when the refusal turns the status "revoked"; a second refusal of
// the same link only withdraws what was asked again. A refusal of a token no longer held changes nothing.
TEST(LinkRevocation, WhatRunsUnderTheLinkEndsOnce) {
  Linked t;
  LinkFile remote = kEmbedded;
  remote.mode = LinkMode::Remote;
  remote.server_url = "https://registry.test";
  t.core->set_current_link(remote);
  int ended = 0, withdrawn = 0;
  t.core->update_device_event_hooks([&](DeviceEventHooks& hooks) {
    hooks.link_revoked.push_back([&] { ++ended; });
    hooks.link_changed = [&] { ++withdrawn; };
  });
  LinkFile stale = remote;
  stale.token = "older-token";
  apply_link_revocation(*t.core, stale);
  EXPECT_EQ(std::make_pair(ended, withdrawn), std::make_pair(0, 0));
  const std::uint64_t generation = t.core->link_generation();
  apply_link_revocation(*t.core, remote);
  EXPECT_EQ(std::make_pair(ended, withdrawn), std::make_pair(1, 1));
  apply_link_revocation(*t.core, remote);
  EXPECT_EQ(std::make_pair(ended, withdrawn), std::make_pair(1, 2));
  EXPECT_EQ(t.core->link_generation(), generation + 2);
}

}  // namespace
}  // namespace qv::core
