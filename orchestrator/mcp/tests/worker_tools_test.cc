#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "contract/validation/load.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/workers/tests/worker_fixture.h"
#include "platform/testing/fixture_start.h"

namespace qv::mcp_tools {
namespace {

using testing::ToolsFixture;

// The app "calc" with a worker (actions "go" and "fail", secrets "token" and "key") whose action "go" answers
// with its trigger and the names of its secrets and sets the entry "counter".
class WorkerTools : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    qv::test_support::add_workspace(*state, "w1");
    registry_app("calc", 1, workers::testing::worker_app("calc", R"(
import json, sys
data = json.load(sys.stdin)
if data["trigger"]["action"] == "fail":
    sys.exit(3)
print(json.dumps({"result": {"trigger": data["trigger"], "secrets": sorted(data["secrets"])},
                  "set_storage": {"counter": 7}}))
)"));
  }
};

TEST_F(WorkerTools, SecretsAreStoredListedAndDeletedWithoutTheirValues) {
  auto listed = call("list_app_secrets", R"({"app_id":"calc"})");
  EXPECT_EQ(listed.text, R"({"app_id":"calc","secrets":[{"id":"token","description":"API token","configured":false,"updated_at":null},{"id":"key","description":null,"configured":false,"updated_at":null}]})");
  auto set = call("set_app_secret", R"({"app_id":"calc","secret_id":"token","value":"s3cret-value"})");
  ASSERT_FALSE(set.is_error) << set.text;
  EXPECT_EQ(set.value().find("configured")->as_bool(), true);
  EXPECT_EQ(set.text.find("s3cret-value"), std::string::npos);
  auto after = call("list_app_secrets", R"({"app_id":"calc"})");
  EXPECT_EQ(after.text.find("s3cret-value"), std::string::npos);
  EXPECT_EQ(after.value().find("secrets")->items()[0].find("configured")->as_bool(), true);

  struct Case {
    const char* arguments;
    const char* id;
  } refused[] = {
      {R"({"app_id":"calc","secret_id":"Token","value":"v"})", "WORKER_SECRET_NOT_DECLARED"},
      {R"({"app_id":"calc","secret_id":"token","value":""})", "WORKER_SECRET_EMPTY"},
      {R"({"app_id":"calc","secret_id":"token","value":"a${env:HOME}"})", "WORKER_SECRET_ENV_REFERENCE_FORBIDDEN"},
      {R"({"app_id":"ghost","secret_id":"token","value":"v"})", "WORKER_APP_NOT_FOUND"},
  };
  for (const Case& c : refused) EXPECT_EQ(call("set_app_secret", c.arguments).error_id(), c.id) << c.arguments;
  EXPECT_TRUE(call("set_app_secret", R"({"app_id":"calc","secret_id":"token"})")
                  .text.starts_with("failed to deserialize parameters: missing field `value`"));

  EXPECT_EQ(call("delete_app_secret", R"({"app_id":"calc","secret_id":"token"})").text, R"({"deleted":true})");
  EXPECT_EQ(call("delete_app_secret", R"({"app_id":"calc","secret_id":"token"})").text, R"({"deleted":false})");
}

TEST_F(WorkerTools, ActionsRunToTheirEndAndLeaveStatusAndHistory) {
  EXPECT_EQ(call("get_app_worker_status", R"({"app_id":"calc"})").text,
            R"({"running":false,"last_run_at":null,"last_trigger":null,"last_duration_ms":null,"last_ok":null,"last_error":null})");
  EXPECT_EQ(call("list_worker_runs", R"({"app_id":"calc"})").text, R"({"runs":[]})");
  ASSERT_FALSE(call("set_app_secret", R"({"app_id":"calc","secret_id":"key","value":"k"})").is_error);

  // The workspace comes from the caller's header when the arguments name none.
  auto run = call("invoke_app_worker", R"({"app_id":"calc","action":"go","args":{"n":1}})",
                  orch::McpPrincipal{std::nullopt, "w1"});
  ASSERT_FALSE(run.is_error) << run.text;
  EXPECT_EQ(run.text, R"({"result":{"trigger":{"kind":"action","action":"go","args":{"n":1},"workspace_id":"w1"},"secrets":["key"]},"updated_entries":["counter"]})");
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"calc","entry_id":"counter"})").value().find("content")->as_uint(), 7u);

  auto failed = call("invoke_app_worker", R"({"app_id":"calc","action":"fail"})");
  EXPECT_TRUE(failed.is_error) << failed.text;
  EXPECT_EQ(call("invoke_app_worker", R"({"app_id":"calc","action":"nope"})").error_id(), "WORKER_ACTION_NOT_DECLARED");

  auto status = call("get_app_worker_status", R"({"app_id":"calc"})").value();
  EXPECT_EQ(status.find("last_trigger")->as_string(), "action");
  EXPECT_EQ(status.find("last_ok")->as_bool(), false);
  auto runs = call("list_worker_runs", R"({"app_id":"calc"})").value();
  ASSERT_EQ(runs.find("runs")->items().size(), 2u);
  EXPECT_EQ(runs.find("runs")->items()[0].find("last_ok")->as_bool(), false);  // newest first
  EXPECT_EQ(runs.find("runs")->items()[1].find("last_ok")->as_bool(), true);
}

// The built-in "agent" as a shell registers it (the storage and worker sections of its definition file):
// its worker is found, runs on demand, and a write of its watched history trims the history to the limit.
TEST_F(ToolsFixture, TheBuiltinAgentsWorkerIsFoundAndKeepsItsHistoryToTheLimit) {
  if (!test_support::missing_program({"python3"}).empty()) GTEST_SKIP() << "python3 is not installed";
  std::ifstream file(std::string(QV_BUILTIN_APPS_DIR) + "/agent.json");
  ASSERT_TRUE(file) << "no definition file of the agent app";
  std::stringstream text;
  text << file.rdbuf();
  auto definition = validation::load_app_definition(text.str());
  ASSERT_TRUE(definition) << definition.error().message;
  ASSERT_TRUE(definition->worker.has_value());
  ASSERT_TRUE(apps::register_builtin_runtime_specs(
                  *state, {apps::BuiltinRuntimeSpec{"agent", 1, definition->storage, definition->worker}})
                  .ok());

  auto status = call("get_app_worker_status", R"({"app_id":"agent"})");
  ASSERT_FALSE(status.is_error) << status.text;
  auto kept = call("invoke_app_worker", R"({"app_id":"agent","action":"trim_history"})");
  ASSERT_FALSE(kept.is_error) << kept.text;
  EXPECT_EQ(kept.value()["result"]["removed"].as_uint(), 0u);

  ASSERT_FALSE(call("write_app_storage", R"({"app_id":"agent","key":"history_limit","content":2})").is_error);
  workers::wait_for_background_runs();
  auto written = call("write_app_storage", R"({"app_id":"agent","key":"history","content":[)"
                                             R"({"key":"a","prompt":"하나","status":"done","exit_code":0},)"
                                             R"({"key":"b","prompt":"둘","status":"failed","exit_code":1},)"
                                             R"({"key":"c","prompt":"셋","status":"stopped","exit_code":null}]})");
  ASSERT_FALSE(written.is_error) << written.text;
  workers::wait_for_background_runs();
  auto history = call("read_app_storage", R"({"app_id":"agent","key":"history"})");
  ASSERT_FALSE(history.is_error) << history.text;
  json::Value kept_runs = history.value()["content"];
  ASSERT_EQ(kept_runs.items().size(), 2u) << json::to_string(kept_runs);
  EXPECT_EQ(kept_runs[0]["key"].as_string(), "b");
  EXPECT_EQ(kept_runs[1]["key"].as_string(), "c");
  auto last = call("get_app_worker_status", R"({"app_id":"agent"})").value();
  EXPECT_EQ(last["last_trigger"].as_string(), "watch");
  EXPECT_TRUE(last["last_ok"].as_bool()) << json::to_string(last);
}

}  // namespace
}  // namespace qv::mcp_tools
