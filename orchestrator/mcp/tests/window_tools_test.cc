#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "contract/codec/codec.h"
#include "orchestrator/apps/shared_views.h"
#include "orchestrator/devices/window_control.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/sessions/shared_windows.h"
#include "orchestrator/testing/local_server.h"

namespace qv::mcp_tools {
namespace {

using testing::Outcome;
using testing::ToolsFixture;

// Device "dev-a" of the MCP account shares window "win" and is connected; a fake shell answers every
// "window.control" request it receives with what `answer` makes of the request.
class WindowTools : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    runtime = &io;
    device("dev-a", "token-a");
    qv::test_support::add_workspace(*state, "w1");
    json::Value share;
    codec::to_value(apps::SharedView{"win", "w1", "Notes", "Desk A", "2026-01-01T00:00:00Z", false, "hello"}, share);
    (**orch::shared_windows(*state).shared_views.lock())[{"dev-a", "win"}] = std::move(share);
    (**orch::device_sessions(*state).open_device_streams.lock())["dev-a"] = 1;
    (**orch::device_sessions(*state).device_stream_versions.lock())["dev-a"] = {12};
    events = state->events.subscribe();
    shell = std::thread([this] {
      while (!stop) {
        while (auto e = events->try_receive()) {
          if (e->event["event"].as_string() != "window.control") continue;
          auto request = codec::from_value<decl::WindowControlRequest>(e->event["request"]);
          ASSERT_TRUE(request.ok());
          ++requests;
          (void)devices::deliver_window_control_reply(*state, request->request_id, "dev-a",
                                                      std::string_view(request->window_id), answer(*request));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void TearDown() override {
    stop = true;
    shell.join();
  }

  http::Runtime io{2};
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;
  std::function<orch::WindowControlDelivery(const decl::WindowControlRequest&)> answer;
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};
  std::thread shell;
};

decl::WindowControlResult shown(std::string view, std::string text, std::optional<std::string> before = std::nullopt,
                                bool geometry = false, std::optional<std::string> image = std::nullopt) {
  decl::WindowObservation after{std::move(view), "Notes", "Title", std::move(text), true, std::nullopt, std::move(image)};
  if (geometry) after.geometry = decl::WindowGeometry{800, 600, 1600, 1200};
  return decl::WindowControlOk{decl::WindowControlSuccess{std::move(before), std::move(after)}};
}

std::vector<std::string> keys(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.members()) out.emplace_back(m.key());
  return out;
}

TEST_F(WindowTools, ReadThenActOnTheViewOfTheLastRead) {
  answer = [](const decl::WindowControlRequest& r) -> orch::WindowControlDelivery {
    if (const auto* read = std::get_if<decl::ReadWindowOperation>(&r.operation)) {
      return shown("v1", "[1] 저장\n[2] 제목\n", std::nullopt, true,
                   read->image ? std::optional<std::string>("iVBORw0KGgo=") : std::nullopt);
    }
    return shown("v2", "[1] 저장\n[2] 제목\n", "[1] 저장\n[2] 제목\n");
  };

  Outcome read = call("read_window", R"({"window_id":"win"})");
  ASSERT_FALSE(read.is_error) << read.text;
  EXPECT_EQ(read.text,
            R"({"window_id":"win","device_name":"Desk A","app_name":"Notes","window_title":"Title","view_id":"v1",)"
            R"("mode":"full","text":"[1] 저장\n[2] 제목\n","settled":true,)"
            R"("geometry":{"css_width":800.0,"css_height":600.0,"pixel_width":1600,"pixel_height":1200}})");
  EXPECT_TRUE(read.images.empty());

  Outcome pictured = call("read_window", R"({"window_id":"win","image":true})");
  ASSERT_FALSE(pictured.is_error) << pictured.text;
  ASSERT_EQ(pictured.images.size(), 1u);
  EXPECT_EQ(json::to_string(pictured.images[0]), R"({"type":"image","data":"iVBORw0KGgo=","mimeType":"image/png"})");

  // The first read's view was replaced by the second.
  EXPECT_EQ(call("act_window", R"({"window_id":"win","view_id":"v0","action":{"kind":"click","target":1}})").error_id(),
            "MCP_WINDOW_CONTROL_VIEW_UNKNOWN");
  Outcome acted = call("act_window", R"({"window_id":"win","view_id":"v1","action":{"kind":"click","target":1}})");
  ASSERT_FALSE(acted.is_error) << acted.text;
  EXPECT_EQ(keys(acted.value()), (std::vector<std::string>{"window_id", "device_name", "app_name", "window_title",
                                                           "view_id", "mode", "text", "settled"}));
  EXPECT_EQ(acted.value()["mode"].as_string(), "unchanged");
  EXPECT_EQ(acted.value()["text"].as_string(), "");
  EXPECT_EQ(acted.value()["view_id"].as_string(), "v2");
}

TEST_F(WindowTools, ActionsAreCheckedBeforeTheWindowIsLookedUp) {
  answer = [](const decl::WindowControlRequest&) -> orch::WindowControlDelivery { return shown("v", "x"); };
  const std::string at_limit(16384, 'a');
  const std::string over(16385, 'a');
  struct Case {
    std::string action;
    std::string id;
    std::string message;
  } cases[] = {
      {R"({"kind":"type","target":1,"text":")" + over + R"(","mode":"append"})", "MCP_WINDOW_CONTROL_TYPE_TEXT_TOO_LARGE",
       "넣을 글이 16.001 KiB라 한 번에 넣을 수 있는 16KiB를 넘었습니다. 글을 나눠 mode append로 이어 넣으세요."},
      {R"({"kind":"scroll","direction":"down","amount":0})", "MCP_WINDOW_CONTROL_SCROLL_AMOUNT_OUT_OF_RANGE",
       "스크롤 양 0은 쓸 수 없습니다. 1에서 10000 사이의 CSS 픽셀 값으로 다시 요청하세요."},
      {R"({"kind":"scroll","direction":"up","amount":10001})", "MCP_WINDOW_CONTROL_SCROLL_AMOUNT_OUT_OF_RANGE",
       "스크롤 양 10001은 쓸 수 없습니다. 1에서 10000 사이의 CSS 픽셀 값으로 다시 요청하세요."},
      // Within the limits: the unshared window is what fails.
      {R"({"kind":"type","target":1,"text":")" + at_limit + R"(","mode":"replace"})",
       "MCP_WINDOW_CONTROL_VIEW_UNKNOWN", ""},
      {R"({"kind":"scroll","direction":"down","amount":1})", "MCP_WINDOW_CONTROL_VIEW_UNKNOWN", ""},
      {R"({"kind":"scroll","direction":"down","amount":10000})", "MCP_WINDOW_CONTROL_VIEW_UNKNOWN", ""},
  };
  for (const Case& c : cases) {
    Outcome out = call("act_window", R"({"window_id":"elsewhere","view_id":"v","action":)" + c.action + "}");
    EXPECT_EQ(out.error_id(), c.id) << c.action.substr(0, 60);
    if (!c.message.empty()) EXPECT_EQ(out.value()["message"].as_string(), c.message);
    EXPECT_EQ(out.value()["details"].items().size(), 0u) << out.text;
  }
  EXPECT_EQ(requests, 0);
}

TEST_F(WindowTools, ShellFailuresCarryWhetherTheActionApplied) {
  struct Case {
    std::vector<std::string> shell_details;
    bool applied;
    std::vector<std::string> details;
  } cases[] = {
      {{}, false, {"applied: false"}},
      {{"element gone"}, true, {"element gone", "applied: true"}},
      {{"applied: false"}, false, {"applied: false"}},
  };
  for (const Case& c : cases) {
    answer = [&](const decl::WindowControlRequest&) -> orch::WindowControlDelivery {
      CoreError e = core_error_new("SHELL_SAYS_NO", ErrorCode::Unavailable, "m");
      e.details = c.shell_details;
      return decl::WindowControlResult{decl::WindowControlFailure{std::move(e), c.applied}};
    };
    Outcome out = call("read_window", R"({"window_id":"win"})");
    ASSERT_TRUE(out.is_error);
    EXPECT_EQ(out.error_id(), "SHELL_SAYS_NO");
    json::Value error = out.value();
    std::vector<std::string> details;
    for (const auto& d : error["details"].items()) details.emplace_back(d.as_string());
    EXPECT_EQ(details, c.details);
  }
}

}  // namespace
}  // namespace qv::mcp_tools
