#include <gtest/gtest.h>

#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/workers/tests/worker_fixture.h"
#include "platform/testing/local_server.h"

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

}  // namespace
}  // namespace qv::mcp_tools
