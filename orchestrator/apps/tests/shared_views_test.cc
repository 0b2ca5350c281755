/*
 * Checks how a shell's upload of a shared window is parsed, stored, listed and removed. Uploads
 * are kept per device and window, and a listing shows the newest one for a window, so removing it
 * can bring an older one back. Removing a view also reaches into the window-control table shared
 * through the state and ends the reads waiting on that device's window. That table sits behind a
 * lock which can be poisoned, and the last test runs the removal in both conditions.
 */
#include "orchestrator/apps/shared_views.h"

#include <gtest/gtest.h>

#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/sessions/shared_windows.h"
#include "platform/http/runtime.h"
#include "platform/http/tests/test_support.h"

namespace qv::apps {
namespace {

// Builds the upload by joining text without escaping, so arguments must not contain quotes or
// backslashes. extra goes in just before the closing brace; passing an empty string leaves out the
// visual member.
std::string body(const std::string& workspace, const std::string& text, const std::string& extra = R"(,"visual":false)") {
  return R"({"workspace_id":")" + workspace + R"(","app_name":"Notes","text":")" + text + "\"" + extra + "}";
}

// n counts copies of the piece, not bytes. "가" takes three bytes in UTF-8, so 5462 copies make
// 16386 bytes, two over the limit of 16384 with far fewer characters.
std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ShareUploads, AreReadAndCheckedInOrder) {
  // A body can break two rules at once, and the expected id shows which is checked first: a blank
  // workspace with 20000 bytes of text reports the workspace.
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"exactly 16 KiB", body("ws", repeat("a", 16384)), ""},
      {"one byte more", body("ws", repeat("a", 16385)), "SHARE_UPLOAD_TEXT_TOO_LARGE"},
      {"fewer characters, more bytes", body("ws", repeat("가", 5462)), "SHARE_UPLOAD_TEXT_TOO_LARGE"},
      {"blank workspace before size", body("   ", repeat("a", 20000)), "SHARE_UPLOAD_WORKSPACE_INVALID"},
      {"no visual", body("ws", "t", ""), "SHARE_UPLOAD_BODY_INVALID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_share_upload(c.body, "w1");
    EXPECT_EQ(r.ok() ? std::string() : r.error().id.value_or(""), c.error);
    if (!r.ok() && std::string(c.error) == "SHARE_UPLOAD_BODY_INVALID") {
      EXPECT_EQ(r.error().details, std::vector<std::string>{"window: w1"});
    }
  }
}

class SharedViews : public testing::AppsFixture {
 protected:
  // The base SetUp runs first because the helpers below work on the fixture's state. Devices d1
  // and d2 belong to the fixture's account, "far" to acc-other. The tests address a desktop's
  // workspace as its name with "ws-" in front.
  void SetUp() override {
    AppsFixture::SetUp();
    device("d1", "t1");
    device("d2", "t2");
    device("far", "t3", "2026-01-01T00:00:00Z", "acc-other");
    desktop("desk", account);
    desktop("elsewhere", "acc-other");
  }
  ShareUpload upload(const std::string& workspace, const std::string& app, const std::string& text) {
    return ShareUpload{workspace, app, text, false};
  }
  // Flattens each view to app/window/device/text, so one vector comparison covers both the order
  // and the content.
  std::vector<std::string> listed(const std::string& workspace) {
    auto r = list_shared_views(*state, workspace);
    EXPECT_TRUE(r.ok());
    std::vector<std::string> out;
    if (r.ok()) {
      for (const SharedView& v : *r) out.push_back(v.app_name + "/" + v.window_id + "/" + v.device_name + "/" + v.text);
    }
    return out;
  }
};

TEST_F(SharedViews, NewestUploadPerWindowListedByAppThenWindow) {
  ASSERT_TRUE(store_shared_view(*state, "d1", "one", "w2", upload("ws-desk", "B", "first")).ok());
  ASSERT_TRUE(store_shared_view(*state, "d1", "one", "w1", upload("ws-desk", "B", "x")).ok());
  ASSERT_TRUE(store_shared_view(*state, "d2", "two", "w3", upload("ws-desk", "A", "y")).ok());
  // The same window from another device later wins.
  ASSERT_TRUE(store_shared_view(*state, "d2", "two", "w2", upload("ws-desk", "B", "second")).ok());
  // "A" comes first although it was stored third, and w1 precedes w2 although w2 was stored
  // earlier. For w2 the upload from d2 hides the one from d1.
  EXPECT_EQ(listed("ws-desk"), (std::vector<std::string>{"A/w3/two/y", "B/w1/one/x", "B/w2/two/second"}));

  // d1 may not share into a workspace of another account, while "far", which belongs to that
  // account, may. The accepted upload still does not appear in the listing below.
  auto foreign = store_shared_view(*state, "d1", "one", "w9", upload("ws-elsewhere", "C", "z"));
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().id, "SHARE_UPLOAD_WORKSPACE_NOT_FOUND");
  ASSERT_TRUE(store_shared_view(*state, "far", "far", "w9", upload("ws-elsewhere", "C", "z")).ok());
  EXPECT_TRUE(listed("ws-elsewhere").empty());

  // Only the upload made by d2 goes, so the older "first" from d1 shows again. Removing a window
  // that was not shared has no effect.
  remove_shared_view(*state, "d2", "w2");
  remove_shared_view(*state, "d2", "never-shared");
  EXPECT_EQ(listed("ws-desk"), (std::vector<std::string>{"A/w3/two/y", "B/w1/one/x", "B/w2/one/first"}));
  drop_device_shares(*state, "d1");
  EXPECT_EQ(listed("ws-desk"), (std::vector<std::string>{"A/w3/two/y"}));
}

// A window read that waits on a view ends when the view is removed, also after a holder of the
// window-control lock failed; a read of another window keeps waiting.
TEST_F(SharedViews, RemovingAViewEndsTheReadsWaitingOnItWhateverTheControlLock) {
  for (bool poisoned : {false, true}) {
    SCOPED_TRACE(poisoned ? "poisoned control lock" : "sound control lock");
    ASSERT_TRUE(store_shared_view(*state, "d1", "one", "w1", upload("ws-desk", "B", "x")).ok());
    auto [on_view, waiting] = http::one_shot<orch::WindowControlDelivery>();
    auto [on_other, other] = http::one_shot<orch::WindowControlDelivery>();
    {
      // The lock is held only inside this block, because remove_shared_view needs the same table
      // to take r1 out.
      auto control = orch::shared_windows(*state).window_control.lock();
      ASSERT_TRUE(control);
      // One minute is well beyond the five seconds the read below waits, so expiry cannot be what
      // ends r1.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      (**control).requests["r1"] = orch::PendingWindowControl{std::move(on_view), "d1", "one", "w1", deadline};
      (**control).requests["r2"] = orch::PendingWindowControl{std::move(on_other), "d1", "one", "w2", deadline};
      if (poisoned) control->poison();
    }
    remove_shared_view(*state, "d1", "w1");
    http::Runtime rt(1);
    // Tells three outcomes apart: nothing arrived, an error arrived, or a result arrived. The time
    // limit turns a missing delivery into "no answer" instead of a test that hangs.
    auto got = http::testing::run_on(rt, [](http::Receiver<orch::WindowControlDelivery>& rx)
                                              -> http::Task<std::string> {
      auto r = co_await rx.next(std::chrono::seconds(5));
      if (!r) co_return "no answer";
      auto* error = std::get_if<CoreError>(&*r.value);
      co_return error ? error->id.value_or("?") : "a result";
    }(waiting));
    EXPECT_EQ(got, "MCP_WINDOW_CONTROL_TARGET_UNAVAILABLE");
    // A plain lock would not give access in the poisoned pass. r2 names another window of the same
    // device and must survive; clearing the table afterwards gives the next pass an empty start.
    auto control = orch::shared_windows(*state).window_control.lock_even_if_poisoned();
    EXPECT_EQ((*control).requests.count("r1"), 0u);
    EXPECT_EQ((*control).requests.count("r2"), 1u);
    (*control).requests.clear();
  }
}

}  // namespace
}  // namespace qv::apps
