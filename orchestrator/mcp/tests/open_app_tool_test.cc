#include <gtest/gtest.h>

#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::mcp_tools {
namespace {

// The account's workspaces "ws-mine" ("Home") and "ws-two" ("Second"), another account's "ws-theirs",
// and three connected shells of the account: "shell" keeps its layout in sync and shows "ws-mine"
// (its index also holds "ws-two"), "plain" has two streams and shows "ws-mine", "old" cannot draw
// current apps. "notes" is live, "gone" deleted.
class OpenApp : public testing::ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    test_support::add_workspace(*state, "ws-mine", std::nullopt, "Home");
    test_support::add_workspace(*state, "ws-two", std::nullopt, "Second");
    // A workspace of an account with no device: the layout writer stores none for such an account.
    other_account("acc-other");
    sql_run("INSERT INTO workspaces(id,account_id,data,created_at) VALUES('ws-theirs','acc-other','{}','t')");
    for (const char* d : {"shell", "plain", "old"}) device(d, std::string("token-") + d);
    test_support::report_active_workspace(*state, "shell", "ws-mine");
    const orch::Supported current{60, {{"assets", 1}}, {{"builtin-icon-calculator", 2}}};
    auto& s = *state;
    (**orch::device_sessions(s).open_device_streams.lock()) = {{"shell", 1}, {"plain", 2}, {"old", 1}};
    (**orch::device_sessions(s).layout_sync_devices.lock()).insert("shell");
    (**orch::device_sessions(s).device_support.lock()) = {{"shell", current}, {"plain", current}, {"old", orch::Supported{10, {}, {}}}};
    (**s.device_workspace_index.lock()) = {{"shell", {"ws-mine", "ws-two"}}, {"plain", {"ws-mine"}}, {"old", {}}};
    registry_app("notes", 1, definition("notes"));
    registry_app("gone", 1, definition("gone"), std::nullopt, true);
    events = state->events.subscribe();
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto e = events->try_receive()) {
      std::string line(e->event.find("event")->as_string());
      line += " " + json::to_string(e->event.find("app_id") ? *e->event.find("app_id") : json::Value());
      if (const json::Value* ws = e->event.find("workspace_id")) line += " ws=" + std::string(ws->as_string());
      line += " target=" + e->device_id.value_or("-");
      if (e->device_only) line += " only";
      out.push_back(line);
    }
    return out;
  }
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;
};

constexpr const char* kOldShellNote = "이 앱을 그릴 수 없는 옛 쉘이라 받지 못한 기기: old (쉘을 새로 깔아야 합니다)";

TEST_F(OpenApp, ChoosesSendsCountsAndExplains) {
  struct Case {
    const char* name;
    std::string arguments;
    std::optional<std::string> device;  // the connection's device
    std::string result;
    std::vector<std::string> events;
  };
  const std::string old_note = std::string(R"(,"note":")") + kOldShellNote + "\"}";
  const std::vector<Case> cases = {
      {"no workspace: the sync shell opens, every plain stream counts", R"({"app_id":"notes"})", {},
       R"({"open_sent_to":3,"open_target":"name-shell")" + old_note, {R"(app.open "notes" target=shell)"}},
      {"the active shell of the workspace", R"({"app_id":"notes","workspace_id":"ws-mine"})", {},
       R"({"open_sent_to":2,"open_target":"name-shell")" + old_note, {R"(app.open "notes" ws=ws-mine target=shell)"}},
      {"a built-in app without a registry row", R"({"app_id":"calculator"})", {},
       R"({"open_sent_to":3,"open_target":"name-shell")" + old_note, {R"(app.open "calculator" target=shell)"}},
      {"another account's workspace: nothing sent", R"({"app_id":"notes","workspace_id":"ws-theirs"})", {},
       R"({"open_sent_to":0,"open_target":null,"note":"그 작업을 가진 쉘이 연결돼 있지 않아 창은 열리지 않았습니다\n)" +
           std::string(kOldShellNote) + "\"}",
       {}},
      {"a workspace no shell shows now", R"({"app_id":"notes","workspace_id":"ws-two"})", {},
       R"({"open_sent_to":0,"open_target":null,"open_reason":"workspace_not_active","note":"연결된 쉘 가운데 「Second」 )"
       R"(작업을 지금 화면에 띄운 쉘이 없어 창은 열리지 않았습니다. 쉘에서 그 작업으로 옮긴 뒤 다시 띄우십시오\n)" +
           std::string(kOldShellNote) + "\"}",
       {R"(app.open "notes" ws=ws-two target=-)"}},
      {"from a shell that does not sync its layout", R"({"app_id":"notes"})", "plain",
       R"({"open_sent_to":0,"open_target":null,"open_reason":"origin_device_unavailable","note":"이 MCP 연결의 기기에서 )"
       R"(창을 열 수 없습니다\n)" + std::string(kOldShellNote) + "\"}",
       {}},
      {"from the sync shell itself", R"({"app_id":"notes","workspace_id":"ws-mine"})", "shell",
       R"({"open_sent_to":1,"open_target":"name-shell")" + old_note,
       {R"(app.open "notes" ws=ws-mine target=shell only)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orch::McpPrincipal principal;
    principal.device_id = c.device;
    testing::Outcome out = call("open_app", c.arguments, principal);
    EXPECT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.text, c.result);
    EXPECT_EQ(sent(), c.events);
  }
}

TEST_F(OpenApp, UploadCountsTheShellsAsOpeningDoes) {
  struct Case {
    const char* name;
    const char* workspace;              // "" for none
    std::optional<std::string> device;  // the connection's device
    std::uint64_t sent_to;
    const char* target;  // "" for null
    const char* reason;  // "" for none
  } cases[] = {
      {"no workspace: the sync shell and every plain stream", "", {}, 3, "name-shell", ""},
      {"the workspace's active shells", "ws-mine", {}, 2, "name-shell", ""},
      {"a workspace no shell shows now", "ws-two", {}, 0, "", "workspace_not_active"},
      {"from a shell that does not sync its layout", "", "plain", 0, "", "origin_device_unavailable"},
      {"from the sync shell itself", "ws-mine", "shell", 1, "name-shell", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "up" + std::to_string(++n);
    std::string arguments = R"({"definition":)" + testing::app_definition(id) + R"(,"open":true)";
    if (*c.workspace) arguments += std::string(R"(,"workspace_id":")") + c.workspace + "\"";
    arguments += "}";
    orch::McpPrincipal principal;
    principal.device_id = c.device;
    testing::Outcome out = call("upload_app", arguments, principal);
    ASSERT_FALSE(out.is_error) << out.text;
    const json::Value answer = out.value();
    EXPECT_EQ(answer.find("open_sent_to")->as_uint(), c.sent_to) << out.text;
    const json::Value* target = answer.find("open_target");
    EXPECT_EQ(target->is_string() ? std::string(target->as_string()) : std::string(), c.target) << out.text;
    const json::Value* reason = answer.find("open_reason");
    EXPECT_EQ(reason ? std::string(reason->as_string()) : std::string(), c.reason) << out.text;
    EXPECT_NE(answer.find("note")->as_string().find(kOldShellNote), std::string_view::npos) << out.text;
    sent();
  }
}

TEST_F(OpenApp, DeletedAndUnknownAppsAreNotFound) {
  for (const char* app : {"gone", "never"}) {
    SCOPED_TRACE(app);
    testing::Outcome out = call("open_app", std::string(R"({"app_id":")") + app + "\"}");
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.error_id(), "MCP_OPEN_APP_NOT_FOUND");
    EXPECT_EQ(out.value().find("code")->as_string(), "server");
  }
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace qv::mcp_tools
