#include "orchestrator/devices/window_control.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "contract/codec/codec.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/sessions/shared_windows.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/runtime.h"
#include "platform/http/tests/http_client.h"
#include "platform/http/tests/test_support.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/testing/eventually.h"

namespace qv::devices {
namespace {

using http::testing::fetch;
using http::testing::Reply;
using Outcome = Result<WindowControlOutcome, WindowControlFault>;

// A started local server whose device "dev-a" shares the window "win" of workspace "w1" and is connected
// with a shell of registry version 12; "dev-b" is another device of the same account.
struct WindowControlApi {
  test_support::TempDir dir;
  std::unique_ptr<orch::EmbeddedOrchestrator> server;
  http::Runtime runtime{2};
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;

  WindowControlApi() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    const std::string account = *orch::mcp_principal_account_id(state);
    {
      auto db = orch::lock_database(state);
      test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
      test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = account, .name = "B"});
    }
    qv::test_support::add_workspace(state, "w1");
    share("dev-a", "2026-01-01T00:00:00Z");
    connect("dev-a", 12);
    events = state.events.subscribe();
  }
  void share(const std::string& device, const std::string& updated_at) {
    json::Value v;
    codec::to_value(apps::SharedView{"win", "w1", "Notes", "name-" + device, updated_at, false, "hello"}, v);
    (**orch::shared_windows(*server->state()).shared_views.lock())[{device, "win"}] = std::move(v);
  }
  void connect(const std::string& device, std::uint32_t version) {
    (**orch::device_sessions(*server->state()).open_device_streams.lock())[device] = 1;
    (**orch::device_sessions(*server->state()).device_stream_versions.lock())[device] = {version};
  }
  std::future<Outcome> start(decl::WindowControlOperation op, std::chrono::milliseconds wait = std::chrono::seconds(15)) {
    auto target = resolve_window_control_target(*server->state(), {}, "win", std::nullopt);
    EXPECT_TRUE(target.ok());
    return std::async(std::launch::async, [this, t = *target, op, wait] {
      return http::testing::run_on(runtime, window_control_request(server->state(), t, "win", op, wait));
    });
  }
  // The request id of the next "window.control" event, waiting for it.
  std::string next_request_id() {
    std::string id = "<none>";
    qv::test_support::eventually([&] {
      while (auto e = events->try_receive()) {
        if (e->event["event"].as_string() == "window.control") {
          id = std::string(e->event["request"]["request_id"].as_string());
          return true;
        }
      }
      return false;
    });
    return id;
  }
  Reply reply(const std::string& request_id, const std::string& body, const std::string& token = "token-a") {
    return fetch("POST", server->url + "/api/device/window-control/" + request_id,
                 {"Authorization: Bearer " + token, "Content-Type: application/json"}, body);
  }
};

std::string ok_body(const std::string& request_id, const std::string& view, const std::string& text,
                    const std::string& before = "") {
  return R"({"request_id":")" + request_id + R"(","window_id":"win","result":{"status":"ok","value":{)" +
         (before.empty() ? "" : R"("before_text":")" + before + R"(",)") + R"("after":{"view_id":")" + view +
         R"(","app_name":"Notes","window_title":"T","text":")" + text + R"(","settled":true}}}})";
}

std::string error_id(const Outcome& o) { return o ? "ok" : o.error().error.id.value_or("?"); }

decl::WindowControlOperation read_op(bool image = false) { return decl::ReadWindowOperation{image}; }
decl::WindowControlOperation act_op(const std::string& view) {
  return decl::ActWindowOperation{view, decl::ClickWindowAction{3, std::nullopt}, false};
}

TEST(WindowControl, ReadThenActWithTheReturnedView) {
  WindowControlApi api;
  auto read = api.start(read_op());
  std::string id = api.next_request_id();
  EXPECT_EQ(api.reply(id, ok_body(id, "v1", "line one\\n")).status, 200);
  Outcome r = read.get();
  ASSERT_TRUE(r.ok()) << error_id(r);
  EXPECT_EQ(r->mode, "full");
  EXPECT_EQ(r->text, "line one\n");
  EXPECT_EQ(r->device_name, "name-dev-a");
  EXPECT_EQ(api.reply(id, ok_body(id, "v1", "x")).status, 410);  // the entry is gone

  // An act on an older view is refused before anything is sent.
  auto stale = api.start(act_op("v0"));
  EXPECT_EQ(error_id(stale.get()), "MCP_WINDOW_CONTROL_VIEW_UNKNOWN");

  auto act = api.start(act_op("v1"));
  id = api.next_request_id();
  EXPECT_EQ(api.reply(id, ok_body(id, "v2", "same", "same")).status, 200);
  Outcome a = act.get();
  ASSERT_TRUE(a.ok()) << error_id(a);
  EXPECT_EQ(a->mode, "unchanged");
  EXPECT_EQ(a->text, "");
  EXPECT_EQ(a->view_id, "v2");
}

TEST(WindowControl, RefusalsBeforeSending) {
  WindowControlApi api;
  api.connect("dev-a", 11);
  EXPECT_EQ(error_id(api.start(read_op()).get()), "MCP_WINDOW_CONTROL_DEVICE_VERSION_UNSUPPORTED");
  (**orch::device_sessions(*api.server->state()).open_device_streams.lock()).erase("dev-a");
  Outcome offline = api.start(read_op()).get();
  EXPECT_EQ(error_id(offline), "MCP_WINDOW_CONTROL_DEVICE_OFFLINE");
  EXPECT_EQ(offline.error().error.details, std::vector<std::string>{"device_id: dev-a"});
  (**orch::shared_windows(*api.server->state()).shared_views.lock()).clear();
  auto none = resolve_window_control_target(*api.server->state(), {}, "win", std::nullopt);
  EXPECT_EQ(none.error().id, "MCP_WINDOW_CONTROL_TARGET_UNAVAILABLE");
}

TEST(WindowControl, TheNewestShareIsTheTarget) {
  WindowControlApi api;
  api.share("dev-b", "2026-03-01T00:00:00Z");
  auto t = resolve_window_control_target(*api.server->state(), {}, "win", std::nullopt);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->device_id, "dev-b");
  auto mine = resolve_window_control_target(*api.server->state(), {std::string("dev-a"), std::nullopt}, "win", std::nullopt);
  EXPECT_EQ(mine->device_id, "dev-a");
  auto elsewhere = resolve_window_control_target(*api.server->state(), {std::nullopt, std::string("w2")}, "win", std::nullopt);
  EXPECT_FALSE(elsewhere.ok());
}

TEST(WindowControl, BusyWrongDeviceAndOffline) {
  WindowControlApi api;
  auto first = api.start(read_op());
  std::string id = api.next_request_id();
  EXPECT_EQ(error_id(api.start(read_op()).get()), "MCP_WINDOW_CONTROL_BUSY");
  EXPECT_EQ(api.reply(id, ok_body(id, "v1", "x"), "token-b").status, 403);
  EXPECT_EQ(api.reply("other", ok_body("other", "v1", "x")).status, 410);
  // The device's last stream ends: the waiter fails at once.
  orch::fail_device_window_controls(*api.server->state(), "dev-a");
  EXPECT_EQ(error_id(first.get()), "MCP_WINDOW_CONTROL_DEVICE_OFFLINE");
  EXPECT_EQ(api.reply(id, ok_body(id, "v1", "x")).status, 410);
}

TEST(WindowControl, ShellFailuresAndBadReplies) {
  WindowControlApi api;
  auto failed = api.start(read_op());
  std::string id = api.next_request_id();
  EXPECT_EQ(api.reply(id, R"({"request_id":")" + id + R"(","window_id":"win","result":{"status":"error","error":{"code":"unavailable","message":"m","details":[]},"applied":true}})").status, 200);
  Outcome f = failed.get();
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().applied, std::optional<bool>(true));

  auto bad = api.start(read_op());
  id = api.next_request_id();
  EXPECT_EQ(api.reply(id, R"({"request_id":")" + id + R"("})").status, 400);
  EXPECT_EQ(error_id(bad.get()), "MCP_WINDOW_CONTROL_REPLY_BODY_INVALID");

  auto big = api.start(read_op());
  id = api.next_request_id();
  EXPECT_EQ(api.reply(id, std::string((15u << 20) + 1, ' ')).status, 413);
  EXPECT_EQ(error_id(big.get()), "MCP_WINDOW_CONTROL_REPLY_TOO_LARGE");

  auto image = api.start(read_op(true));
  id = api.next_request_id();
  EXPECT_EQ(api.reply(id, ok_body(id, "v9", "x")).status, 200);
  EXPECT_EQ(error_id(image.get()), "SHARE_CONTROL_IMAGE_UNAVAILABLE");
  // The view id of that read is kept.
  EXPECT_TRUE(resolve_window_control_target(*api.server->state(), {}, "win", std::string_view("v9")).ok());
}

TEST(WindowControl, AShareSwitchedOffEndsTheWait) {
  WindowControlApi api;
  auto waiting = api.start(read_op());
  std::string id = api.next_request_id();
  apps::remove_shared_view(*api.server->state(), "dev-a", "win");
  EXPECT_EQ(error_id(waiting.get()), "MCP_WINDOW_CONTROL_TARGET_UNAVAILABLE");
  EXPECT_EQ(api.reply(id, ok_body(id, "v1", "x")).status, 410);
}

TEST(WindowControl, TimeOutThenLateReply) {
  WindowControlApi api;
  auto slow = api.start(read_op(), std::chrono::milliseconds(200));
  std::string id = api.next_request_id();
  EXPECT_EQ(error_id(slow.get()), "MCP_WINDOW_CONTROL_TIMEOUT");
  EXPECT_EQ(api.reply(id, ok_body(id, "v1", "x")).status, 410);
}

TEST(WindowControl, TextDiffModes) {
  EXPECT_EQ(diff_window_text("a\n", "a\n").first, "unchanged");
  std::string before, after;
  for (int i = 0; i < 50; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i == 25 ? std::string("changed") : "line " + std::to_string(i)) + "\n";
  }
  auto small = diff_window_text(before, after);
  EXPECT_EQ(small.first, "diff");
  EXPECT_EQ(small.second.rfind("--- before\n+++ after\n@@ ", 0), 0u);
  EXPECT_EQ(diff_window_text("x\n", "y\n").first, "full");
}

}  // namespace
}  // namespace qv::devices
