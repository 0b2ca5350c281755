#include <gtest/gtest.h>

#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/tests/layout_fixture.h"
#include "orchestrator/mcp/tests/tools_fixture.h"

namespace qv::mcp_tools {
namespace {

using testing::ToolsFixture;

// Two workspaces of the MCP account: "w1" (one desktop, two windows) and "w2" (empty).
class WorkspaceTools : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    layout::LayoutChanges changes;
    changes.workspaces = {devices::testing::workspace("w1", "c1"), devices::testing::workspace("w2", "c2")};
    changes.desktops = {devices::testing::desktop("d1", "w1")};
    changes.windows = {devices::testing::window("a", "d1", 1), devices::testing::window("b", "d1", 2)};
    auto applied = devices::apply_layout_changes(*state, std::nullopt, std::move(changes));
    ASSERT_TRUE(applied.ok()) << applied.error().message;
  }
};

TEST_F(WorkspaceTools, WorkspacesAreListedReadAndDeleted) {
  auto listed = call("list_workspaces");
  ASSERT_FALSE(listed.is_error) << listed.text;
  ASSERT_EQ(listed.value().items().size(), 2u) << listed.text;
  EXPECT_EQ(listed.value().items()[0].find("workspace_id") ? listed.value().items()[0].find("workspace_id")->as_string()
                                                          : listed.value().items()[0].find("id")->as_string(),
            "w1")
      << listed.text;

  // get_workspace takes the header's workspace when the arguments name none.
  auto detail = call("get_workspace", "{}", orch::McpPrincipal{std::nullopt, "w1"});
  ASSERT_FALSE(detail.is_error) << detail.text;
  std::vector<std::string> keys;
  const json::Value workspace = detail.value();  // kept: the loop reads its members
  for (const auto& m : workspace.members()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"workspace_id", "name", "devices", "desktops", "app_data"})) << detail.text;
  EXPECT_EQ(detail.value().find("workspace_id")->as_string(), "w1");

  struct Case {
    const char* tool;
    const char* arguments;
    const char* id;
  } refused[] = {
      {"get_workspace", "{}", "MCP_GET_WORKSPACE_ID_REQUIRED"},
      {"get_workspace", R"({"workspace_id":"elsewhere"})", "MCP_GET_WORKSPACE_NOT_FOUND"},
      {"get_shared_view", "{}", "MCP_GET_SHARED_VIEW_WORKSPACE_ID_REQUIRED"},
      {"delete_workspace", R"({"workspace_id":"elsewhere"})", "MCP_DELETE_WORKSPACE_NOT_FOUND"},
  };
  for (const Case& c : refused) {
    auto out = call(c.tool, c.arguments);
    EXPECT_EQ(out.error_id(), c.id) << c.tool << " " << out.text;
    EXPECT_EQ(out.value().find("code")->as_string(), "server") << out.text;
  }
  EXPECT_EQ(call("get_workspace", R"({"workspace_id":"elsewhere"})").value().find("message")->as_string(),
            "작업 ID elsewhere: 작업을 찾지 못했습니다. list_workspaces에서 현재 작업 ID를 확인하세요.");
  EXPECT_TRUE(call("delete_workspace", "{}", orch::McpPrincipal{std::nullopt, "w1"})
                  .text.starts_with("failed to deserialize parameters: missing field `workspace_id`"));

  EXPECT_EQ(call("get_shared_view", R"({"workspace_id":"w1"})").text, R"({"views":[],"note":"같이 보기로 켠 창이 없습니다"})");

  auto events = state->events.subscribe();
  EXPECT_EQ(call("delete_workspace", R"({"workspace_id":"w2"})").text, R"({"workspace_id":"w2","deleted":true})");
  auto sent = events->try_receive();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->event.find("event")->as_string(), "layout.changed");
  EXPECT_EQ(call("delete_workspace", R"({"workspace_id":"w2"})").error_id(), "MCP_DELETE_WORKSPACE_NOT_FOUND");
  auto last = call("delete_workspace", R"({"workspace_id":"w1"})");
  EXPECT_EQ(last.error_id(), "MCP_DELETE_WORKSPACE_LAST") << last.text;
  EXPECT_EQ(call("list_workspaces").value().items().size(), 1u);
}

}  // namespace
}  // namespace qv::mcp_tools
