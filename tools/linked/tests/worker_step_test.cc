// The "worker" step of an app action against a started local server: the window's app runs its worker
// action for the workspace of the window's desktop, later steps see what it stored, and the failures
// before and after the call (no window, no desktop, no connection, no link, a refused token, an action
// the server does not run, nobody listening).

#include <gtest/gtest.h>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/tests/worker_fixture.h"
#include "platform/json/writer.h"
#include "tools/linked/testing/linked_server.h"

namespace qv::runtime {
namespace {

using test_support::NullWriter;

// Stores in "ws/{workspace_id}" what it was asked, with the workspace it ran for.
constexpr const char* kCode = R"(
import json, sys
data = json.load(sys.stdin)
t = data["trigger"]
if t["action"] == "fail":
    sys.exit(3)
print(json.dumps({"result": t["args"], "set_storage": {"ws": [t["action"], t["args"], t.get("workspace_id")]}}))
)";

// The window's own definition: buttons that run the worker's actions, one after a state write.
constexpr const char* kWindowApp = R"json({"id":"calc","name":"N","requires":{"blocks":40,"modules":{"worker":1}},
  "state":{"n":0},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"button","label":"go","on_click":[{"set_state":"n","value":7},
      {"worker":{"action":"go","args":{"expr":"{'n': $state.n}"}}}]},
    {"type":"button","label":"fail","on_click":[{"worker":{"action":"fail"}}]},
    {"type":"button","label":"nope","on_click":[{"worker":{"action":"nope"}}]}]}})json";

struct Linked {
  qv::test_support::LinkedServer server;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<DataRuntimeFeature> feature;
  std::string account = server.account();

  explicit Linked(const char* link_state = "connected") {
    server.add_workspace("w1");
    server.publish(workers::testing::worker_app("calc", kCode));
    core::CoreState s;
    registry::AppVersion version;
    version.app_id = "calc";
    version.version = 1;
    version.definition = *codec::from_text<def::AppDefinition>(kWindowApp);
    s.shared.app_versions.push_back(std::move(version));
    core::Desktop d;
    d.id = "d1";
    d.workspace_id = "w1";
    s.shared.desktops.push_back(d);
    for (const char* id : {"win", "lost"}) {
      core::AppWindow w;
      w.id = id;
      w.app_id = "calc";
      w.app_version = 1;
      w.desktop_id = std::string_view(id) == "win" ? "d1" : "gone";
      w.state["n"] = json::Value(0);
      s.shared.windows.push_back(w);
    }
    s.link = qv::core::testing::link_status_named(link_state);
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    server.link(*core);
    DataRuntimeOptions options;
    options.ticker = false;
    feature = attach_data_runtime(*core, options);
  }
  ~Linked() {
    core->shut_down();
    core.reset();
    server.stop();
  }

  // The error id of the action at `pointer` of the window, or "ok".
  std::string act(const std::string& window, const std::string& pointer) {
    if (!feature->runtime->attach(window, {})) return "not attached";
    auto r = feature->runtime->act(window, pointer, json::Value(), std::nullopt, std::nullopt);
    return r ? "ok" : r.error().id.value_or("");
  }
  // What the worker stored for the workspace "w1".
  std::string stored() {
    auto r = storage::read_storage_item(server.state(), {account, "calc", std::string("w1")}, "ws");
    return r ? json::to_string(r->content) : "unreadable";
  }
};

TEST(WorkerStep, RunsTheActionForTheWorkspaceOfTheWindowsDesktop) {
  Linked t;
  EXPECT_EQ(t.act("win", "/ui/children/0/on_click"), "ok");
  EXPECT_EQ(t.stored(), R"(["go",{"n":7.0},"w1"])") << "the args see the state the step before wrote";
}

TEST(WorkerStep, FailuresBeforeAndAfterTheCall) {
  {
    Linked t;
    struct Case {
      const char* window;
      const char* pointer;
      const char* id;
    } cases[] = {
        {"lost", "/ui/children/0/on_click", "DATA_ACT_WORKER_DESKTOP_NOT_FOUND"},
        {"win", "/ui/children/1/on_click", "DATA_ACT_WORKER_REJECTED"},
        {"win", "/ui/children/2/on_click", "WORKER_ACTION_NOT_DECLARED"},  // the server's own error, unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(t.act(c.window, c.pointer), c.id) << c.pointer;
  }
  {
    Linked t("offline");
    EXPECT_EQ(t.act("win", "/ui/children/0/on_click"), "DATA_ACT_WORKER_SERVER_NOT_CONNECTED");
    t.core->set_current_link(std::nullopt);
  }
  {
    Linked t;
    t.core->set_current_link(std::nullopt);
    EXPECT_EQ(t.act("win", "/ui/children/0/on_click"), "DATA_ACT_WORKER_LINK_MISSING");
  }
  {
    // A token the server does not know: the link is revoked as the event stream revokes it (the local
    // server's link is dropped and the link's threads end).
    Linked t;
    auto link = *t.core->current_link();
    link.token = "not-a-device-token";
    t.core->set_current_link(link);
    const auto generation = t.core->link_generation();
    EXPECT_EQ(t.act("win", "/ui/children/0/on_click"), "DATA_ACT_WORKER_UNAUTHORIZED");
    EXPECT_FALSE(t.core->current_link());
    EXPECT_GT(t.core->link_generation(), generation);
  }
  {
    // Nobody listening: the failure's text names no token.
    Linked t;
    const std::string token = t.core->current_link()->token;
    t.server.stop();
    ASSERT_TRUE(t.feature->runtime->attach("win", {}));
    auto r = t.feature->runtime->act("win", "/ui/children/0/on_click", json::Value(), std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id.value_or(""), "DATA_ACT_WORKER_UNREACHABLE");
    for (const auto& d : r.error().details) EXPECT_EQ(d.find(token), std::string::npos);
  }
}

}  // namespace
}  // namespace qv::runtime
