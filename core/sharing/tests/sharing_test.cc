// Sharing windows through the core's requests, with the linked server's device API recorded: which
// windows are shared and in what order, the limits of a reported view, the copies sent to the server
// and removed again, the block a message carries against the channel's baseline, and the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/definition/app_definition.h"
#include "core/media/image_codec.h"
#include "core/sharing/sharing_internal.h"
#include "core/entry/dispatch.h"
#include "core/entry/startup.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/digest/sha256.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/base64.h"

namespace qv::sharing {
namespace {

namespace cr = core_request;
using json::Value;
using test_support::TempDir;

// The linked server: answers every call with `status` (200) and keeps "METHOD path" of each.
class Recording : public core::RegistryClient {
 public:
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& r) override {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // A held upload takes effect on the server only once released, after what came in meanwhile.
    if (r.method == "PUT" && hold_puts) cv.wait(lock, [&] { return !hold_puts; });
    calls.push_back(r.method + " " + r.url.substr(r.url.find("/api/")));
    core::HttpReply reply;
    reply.status = status;
    reply.body = "{}";
    return reply;
  }
  std::uint16_t status = 200;
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }
  // Waits until `n` calls in all have come in.
  bool wait_arrived(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= n; });
  }
  // Holds the uploads from now on; gives the count of calls come in so far.
  std::size_t hold() {
    std::lock_guard lock(mu);
    hold_puts = true;
    return arrived;
  }
  void release_puts() {
    std::lock_guard lock(mu);
    hold_puts = false;
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  std::size_t arrived = 0;
  bool hold_puts = false;
};

std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
  media::Pixels p;
  p.width = w;
  p.height = h;
  p.channels = 4;
  p.data.assign(static_cast<std::size_t>(w) * h * 4, shade);
  return *media::encode_png(p);
}

class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    core::CoreStartConfig config;
    config.data_dir = tmp.path;
    config.device_name = "pc";
    auto started = core::core_start(std::move(config));
    ASSERT_TRUE(started) << started.error().message;
    core = std::move(*started);
    core->set_registry(server);
    feature = attach_sharing(*core);
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind == "state.changed") ++published;
    });
    auto imported = run(R"({"op":"app.import","definition_json":"{\"id\":\"memo\",\"name\":\"메모\",\"requires\":{\"blocks\":4},\"ui\":{\"type\":\"text\",\"value\":\"x\"}}"})");
    ASSERT_TRUE(imported) << imported.error().message;
    auto s = run(R"({"op":"state.get"})");
    const auto& desktops = s->get<cr::reply::StateGet>().snapshot.shared.desktops;
    EXPECT_FALSE(desktops.empty());
    if (desktops.empty()) return;
    desktop = desktops[0].id;
    workspace = desktops[0].workspace_id;
    a = open_window();
    b = open_window();
  }
  Result<core::CoreResponse, CoreError> run(const std::string& line) {
    auto parsed = json::parse(line);
    EXPECT_TRUE(parsed) << line;
    auto args = Value::object({{"request", *parsed}});
    auto request = cr::read_core_request_call(&args);
    EXPECT_TRUE(request) << line;
    return core::run_core_request(*core, std::move(*request));
  }
  std::string open_window() {
    auto r = run(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"memo"})");
    EXPECT_TRUE(r);
    return r ? r->get<cr::reply::WindowOpen>().window.id : "";
  }
  Result<core::CoreResponse, CoreError> set(const std::string& w, bool on) {
    return run(R"({"op":"share.set","window_id":")" + w + R"(","on":)" + (on ? "true" : "false") + "}");
  }
  Result<core::CoreResponse, CoreError> view(const std::string& w, const std::string& text, bool visual = false,
                                             const std::string& extra = "") {
    json::Value t(text);
    return run(R"({"op":"share.view","window_id":")" + w + R"(","view":{"text":)" + json::to_string(t) +
               R"(,"visual":)" + (visual ? "true" : "false") + extra + R"(,"bounds":{"x":0,"y":0,"width":10,"height":10}}})");
  }
  void connect() {
    core::LinkFile link;
    link.server_url = "https://server.example";
    link.device_id = "dev";
    link.device_name = "pc";
    link.token = "tok";
    core->set_current_link(link);
    core->change_memory([&](core::CoreState& s) {
      s.link = core::link_status_connected(link);
      return true;
    });
  }
  json::Value sharing_list() {
    auto s = run(R"({"op":"state.get"})");
    json::Value out;
    codec::to_value(s->get<cr::reply::StateGet>().snapshot.sharing, out);
    return out;
  }
  TempDir tmp;
  std::shared_ptr<Recording> server = std::make_shared<Recording>();
  std::unique_ptr<core::Core> core;
  std::shared_ptr<SharingFeature> feature;
  std::string desktop, workspace, a, b;
  int published = 0;
};

TEST_F(Sharing, SetAndItsRefusals) {
  auto missing = set("nope", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().id, std::optional<std::string>("SHARE_SET_WINDOW_NOT_FOUND"));
  EXPECT_EQ(missing.error().details, std::vector<std::string>{"window: nope"});

  ASSERT_TRUE(set(b, true));
  ASSERT_TRUE(set(a, true));
  EXPECT_EQ(json::to_string(sharing_list()), "[\"" + b + "\",\"" + a + "\"]");  // in the order sharing began
  // Asking for the state a window already has saves, publishes and hands out nothing, also after a
  // window was shared a second time.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_TRUE(set(a, false));
      ASSERT_TRUE(set(a, true));
    }
    const int before = published;
    const std::uint64_t sequence = core->store().last_sequence();
    ASSERT_TRUE(set(a, true));
    ASSERT_TRUE(set(b, true));
    EXPECT_EQ(published, before) << round;
    EXPECT_EQ(core->store().last_sequence(), sequence) << round;
  }
  EXPECT_EQ(json::to_string(sharing_list()), "[\"" + b + "\",\"" + a + "\"]");
  const int before = published;
  ASSERT_TRUE(set(a, false));
  EXPECT_EQ(json::to_string(sharing_list()), "[\"" + b + "\"]");
  EXPECT_EQ(published, before + 1);
}

TEST_F(Sharing, ViewLimits) {
  auto gone = view("nope", "x");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().id, std::optional<std::string>("SHARE_VIEW_WINDOW_NOT_FOUND"));
  ASSERT_TRUE(view(a, std::string(20000, 'x')));  // not shared: accepted, kept nowhere
  ASSERT_TRUE(set(a, true));
  struct Case {
    std::size_t text, image;
    const char* refusal;
  } cases[] = {
      {16384, 0, nullptr},
      {16385, 0, "SHARE_VIEW_TEXT_TOO_LARGE"},
      {1, 13981016, nullptr},
      {1, 13981017, "SHARE_VIEW_IMAGE_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    const std::string extra = c.image ? R"(,"image_base64":")" + std::string(c.image, 'A') + "\"" : "";
    auto r = view(a, std::string(c.text, 'x'), false, extra);
    if (c.refusal) {
      ASSERT_FALSE(r) << c.text << "/" << c.image;
      EXPECT_EQ(r.error().id, std::optional<std::string>(c.refusal));
    } else {
      EXPECT_TRUE(r) << c.text << "/" << c.image << ": " << r.error().message;
    }
  }
}

TEST_F(Sharing, TheServersCopyFollowsTheWindow) {
  ASSERT_TRUE(set(a, true));
  ASSERT_TRUE(view(a, "first"));
  EXPECT_TRUE(server->taken().empty());  // not connected: kept for later

  connect();
  ASSERT_TRUE(view(a, "second"));
  EXPECT_EQ(server->taken(), std::vector<std::string>{"PUT /api/device/shares/" + a});
  ASSERT_TRUE(run(R"({"op":"share.view","window_id":")" + a +
                  R"(","view":{"text":"second","visual":false,"bounds":{"x":5,"y":5,"width":10,"height":10}}})"));
  EXPECT_TRUE(server->taken().empty());  // only the place changed

  ASSERT_TRUE(set(a, false));
  EXPECT_EQ(server->taken(), std::vector<std::string>{"DELETE /api/device/shares/" + a});

  // Closing a shared window removes its copy; an unshared window's copy waits while offline.
  ASSERT_TRUE(set(b, true));
  ASSERT_TRUE(view(b, "b"));
  server->taken();
  ASSERT_TRUE(run(R"({"op":"window.close","window_id":")" + b + "\"}"));
  EXPECT_EQ(server->taken(), std::vector<std::string>{"DELETE /api/device/shares/" + b});
  EXPECT_EQ(json::to_string(sharing_list()), "[]");

  // Offline: the deletion waits; the next resync sends it, then every shared view again.
  std::string c = open_window();
  ASSERT_TRUE(set(a, true));
  ASSERT_TRUE(view(a, "again"));
  ASSERT_TRUE(set(c, true));
  ASSERT_TRUE(view(c, "c"));
  core->change_memory([](core::CoreState& s) {
    s.link = qv::core::LinkOffline{};
    return true;
  });
  server->taken();
  ASSERT_TRUE(set(c, false));
  EXPECT_TRUE(server->taken().empty());
  connect();
  resync_shares(*core);
  EXPECT_EQ(server->taken(), (std::vector<std::string>{"DELETE /api/device/shares/" + c, "PUT /api/device/shares/" + a}));

  // Before an unlink, every shared window's copy goes, the sharing itself stays.
  unshare_all_remote(*core);
  EXPECT_EQ(server->taken(), std::vector<std::string>{"DELETE /api/device/shares/" + a});
  EXPECT_EQ(json::to_string(sharing_list()), "[\"" + a + "\"]");
}

// A view's copy still on its way to the server when the sharing ends or the window closes: the deletion
// sent meanwhile may reach the server before the copy, so it is sent again once the copy is there and the
// server is left holding nothing of a window that is no longer shared.
TEST_F(Sharing, ACopyUnderWayWhenTheSharingEndsIsDeletedAfterIt) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& window)> end;  // the request that ends the sharing
  };
  const std::vector<Case> cases = {
      {"the sharing ends",
       [](const std::string& w) { return R"({"op":"share.set","window_id":")" + w + R"(","on":false})"; }},
      {"the window closes", [](const std::string& w) { return R"({"op":"window.close","window_id":")" + w + "\"}"; }},
  };
  connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string w = open_window();
    ASSERT_TRUE(set(w, true));
    server->taken();
    const std::size_t before = server->hold();
    auto viewed = std::async(std::launch::async, [&] { return view(w, "private " + w); });
    struct Release {
      Recording& server;
      ~Release() { server.release_puts(); }  // a failed step below still lets the held copy go
    } release{*server};
    ASSERT_TRUE(server->wait_arrived(before + 1)) << "the copy was never sent";
    ASSERT_TRUE(run(c.end(w)));
    ASSERT_TRUE(server->wait_arrived(before + 2)) << "the deletion was never sent";
    server->release_puts();
    ASSERT_TRUE(viewed.get());
    const std::vector<std::string> calls = server->taken();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "DELETE /api/device/shares/" + w);
    EXPECT_EQ(calls.back(), "DELETE /api/device/shares/" + w) << "the server keeps the copy of an unshared window";
    EXPECT_TRUE(core->store().read([&](const core::CoreState& s) { return s.share_deletions.count(w) == 0; }));
  }
}

// The server's copies are best effort: a refused token, a missing route or a server error is dropped,
// the link stays as it is and the deletion stays owed.
TEST_F(Sharing, AFailedServerCallLeavesTheLinkAlone) {
  for (std::uint16_t status : {401, 404, 500}) {
    connect();
    server->status = status;
    ASSERT_TRUE(set(a, true));
    ASSERT_TRUE(view(a, "text " + std::to_string(status)));
    ASSERT_TRUE(set(a, false));
    EXPECT_EQ(server->taken(), (std::vector<std::string>{"PUT /api/device/shares/" + a, "DELETE /api/device/shares/" + a}))
        << status;
    EXPECT_TRUE(core->store().read([](const core::CoreState& s) {
      return std::holds_alternative<core::LinkConnected>(s.link);
    })) << status;
    ASSERT_TRUE(core->current_link()) << status;
    EXPECT_FALSE(core->current_link()->revoked) << status;
    EXPECT_TRUE(core->store().read([&](const core::CoreState& s) { return s.share_deletions.count(a) == 1; })) << status;
  }
}

TEST_F(Sharing, TheBlockOfAMessageAgainstTheChannelsBaseline) {
  const std::string channel = std::string("memo") + '\0' + "ws";
  EXPECT_FALSE(build_share_context(*core, workspace, channel));  // nothing shared, nothing sent before

  ASSERT_TRUE(set(a, true));
  ASSERT_TRUE(view(a, "줄 하나\n"));
  auto first = build_share_context(*core, workspace, channel);
  ASSERT_TRUE(first);
  EXPECT_NE(first->text.find("새로 같이 봄"), std::string::npos) << first->text;
  // Not committed (the message did not go out): the next block says the same.
  auto again = build_share_context(*core, workspace, channel);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, first->text);
  share_commit_text_baseline(*core, channel, first->sent);

  auto unchanged = build_share_context(*core, workspace, channel);
  ASSERT_TRUE(unchanged);
  EXPECT_NE(unchanged->text.find("그대로"), std::string::npos) << unchanged->text;
  // Another channel has its own baseline.
  auto other = build_share_context(*core, workspace, "client:" + a + ":c");
  ASSERT_TRUE(other);
  EXPECT_NE(other->text.find("새로 같이 봄"), std::string::npos);

  ASSERT_TRUE(set(a, false));
  auto ended = build_share_context(*core, workspace, channel);
  ASSERT_TRUE(ended);
  EXPECT_NE(ended->text.find("같이 보기 끝"), std::string::npos) << ended->text;
  share_commit_text_baseline(*core, channel, ended->sent);
  EXPECT_FALSE(build_share_context(*core, workspace, channel));
  const bool empty = core->store().read([](const core::CoreState& s) {
    for (const auto& d : s.shared.desktops)
      if (!d.last_sent_context.empty()) return false;
    return true;
  });
  EXPECT_TRUE(empty);
}

TEST_F(Sharing, PicturesOfAMessage) {
  const std::string channel = "client:x:c";
  ASSERT_TRUE(set(a, true));
  const std::string page = text::base64_encode(png_of(4, 2, 200));
  ASSERT_TRUE(view(a, "t", true, R"(,"image_base64":")" + page + "\""));
  auto images = share_capture_views(*feature, workspace, channel, 0, 0);
  ASSERT_EQ(images.uploads.size(), 1u);
  EXPECT_EQ(images.uploads[0].name, "같이 보기 - 메모.png");
  EXPECT_EQ(images.visuals[0].window_id, a);
  // The limits of the message: ten attachments, thirty MiB.
  EXPECT_TRUE(share_capture_views(*feature, workspace, channel, 10, 0).uploads.empty());
  EXPECT_TRUE(share_capture_views(*feature, workspace, channel, 0, 31457281).uploads.empty());
  EXPECT_EQ(share_capture_views(*feature, workspace, channel, 9, 0).uploads.size(), 1u);
  // Another workspace than the active one: no pictures.
  EXPECT_TRUE(share_capture_views(*feature, "other", channel, 0, 0).uploads.empty());
  // Once committed, the same picture is not sent again on that channel; ending the sharing forgets it.
  share_commit_image_baseline(*core, channel, images.visuals);
  EXPECT_TRUE(share_capture_views(*feature, workspace, channel, 0, 0).uploads.empty());
  ASSERT_TRUE(set(a, false));
  ASSERT_TRUE(set(a, true));
  ASSERT_TRUE(view(a, "t", true, R"(,"image_base64":")" + page + "\""));
  EXPECT_EQ(share_capture_views(*feature, workspace, channel, 0, 0).uploads.size(), 1u);
}

TEST_F(Sharing, CoveredWindowsWithoutAWindowOfTheShell) {
  ASSERT_TRUE(set(a, true));
  ASSERT_TRUE(view(a, "t", true));
  {
    std::lock_guard lock(feature->pending_mu);
    feature->pending[a] = PendingCapture{png_of(2, 2, 1), std::nullopt};
  }
  auto frozen = run(R"({"op":"share.freeze"})");
  ASSERT_TRUE(frozen);
  EXPECT_FALSE(frozen->get<cr::reply::ShareFreeze>().frozen);
  auto captured = run(R"({"op":"share.capture","window_id":")" + a + "\"}");
  ASSERT_TRUE(captured);
  EXPECT_FALSE(captured->get<cr::reply::ShareCapture>().captured);
  ASSERT_TRUE(run(R"({"op":"share.unfreeze"})"));
  {
    std::lock_guard lock(feature->pending_mu);
    EXPECT_EQ(feature->pending.size(), 1u);  // a freeze that did not happen puts the pictures back
  }
  // A window-control picture forgets them.
  auto reset = core->device_event_hooks().reset_share_captures;
  ASSERT_TRUE(reset);
  reset();
  std::lock_guard lock(feature->pending_mu);
  EXPECT_TRUE(feature->pending.empty());
}

TEST_F(Sharing, WhetherAWindowShowsAWebView) {
  // Only the window's own screen counts: a web view on the settings screen is never hosted, so its
  // picture is the shell's, like any other window's.
  struct Case {
    const char* name;
    const char* definition;  // null: the app's current version is gone
    WebViewAnswer expected;
  };
  const Case cases[] = {
      {"text only", R"({"id":"memo","name":"메모","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})",
       WebViewAnswer::No},
      {"web view as the screen",
       R"({"id":"memo","name":"메모","requires":{"blocks":4},"ui":{"type":"web_view","url":"https://example.org"}})",
       WebViewAnswer::Yes},
      {"web view inside the screen",
       R"({"id":"memo","name":"메모","requires":{"blocks":4},"ui":{"type":"stack","direction":"column","children":[)"
       R"({"type":"text","value":"x"},{"type":"web_view","url":"https://example.org"}]}})",
       WebViewAnswer::Yes},
      {"web view on the settings screen only",
       R"({"id":"memo","name":"메모","requires":{"blocks":4},"ui":{"type":"text","value":"x"},)"
       R"("settings":{"ui":{"type":"web_view","url":"https://example.org"}}})",
       WebViewAnswer::No},
      {"no current version", nullptr, WebViewAnswer::Missing},
  };
  const core::CoreState base = core->store().read([](const core::CoreState& s) { return s; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::CoreState s = base;
    auto& versions = s.shared.app_versions;
    const auto memo = [](const auto& v) { return v.app_id == "memo"; };
    ASSERT_EQ(std::count_if(versions.begin(), versions.end(), memo), 1);
    if (c.definition) {
      auto definition = codec::from_text<def::AppDefinition>(c.definition);
      ASSERT_TRUE(definition) << definition.error().text();
      std::find_if(versions.begin(), versions.end(), memo)->definition = *definition;
    } else {
      std::erase_if(versions, memo);
    }
    EXPECT_EQ(window_has_web_view(s, a), c.expected);
  }
  EXPECT_EQ(window_has_web_view(base, "gone"), WebViewAnswer::Missing);
}

TEST(ShareImage, Normalized) {
  struct Case {
    std::uint32_t w, h;
    std::optional<ImageRegion> crop;
    std::uint32_t want_w, want_h;  // 0: no image
  } cases[] = {
      {3200, 1000, std::nullopt, 1600, 500},
      {1601, 1, std::nullopt, 1600, 1},
      {40, 30, ImageRegion{5, 5, 10, 10, 2.0}, 20, 20},
      {40, 30, ImageRegion{15, 10, 100, 100, 2.0}, 10, 10},  // cut at the picture's edge
      {40, 30, ImageRegion{100, 100, 10, 10, 1.0}, 0, 0},    // wholly outside
      {40, 30, ImageRegion{0, 0, 10, 10, 0.0}, 0, 0},
      {40, 30, ImageRegion{0, 0, 10, 10, std::nan("")}, 0, 0},
      {40, 30, ImageRegion{0, 0, 10, 10, INFINITY}, 0, 0},
  };
  for (const Case& c : cases) {
    auto image = normalize_share_image(png_of(c.w, c.h, 7), c.crop);
    if (c.want_w == 0) {
      EXPECT_FALSE(image) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_TRUE(image) << c.w << "x" << c.h;
    EXPECT_EQ(image->width, c.want_w);
    EXPECT_EQ(image->height, c.want_h);
    EXPECT_EQ(image->visual_hash.size(), 64u);
  }
  EXPECT_FALSE(normalize_share_image("not a picture", std::nullopt));
  // The same pixels give the same digest, whatever their encoding: opaque pixels written as RGB and as
  // RGBA; other pixels another digest.
  auto opaque = [](std::uint32_t channels, std::uint8_t shade) {
    media::Pixels p;
    p.width = 3;
    p.height = 3;
    p.channels = channels;
    for (int i = 0; i < 9; ++i) {
      p.data.insert(p.data.end(), {shade, static_cast<std::uint8_t>(shade + 1), static_cast<std::uint8_t>(shade + 2)});
      if (channels == 4) p.data.push_back(255);
    }
    return *media::encode_png(p);
  };
  const std::string rgb = opaque(3, 9), rgba = opaque(4, 9);
  ASSERT_NE(rgb, rgba);
  // The digest is that of the pixels as R, G, B, A bytes, row by row, and of nothing else.
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 9; ++i) pixels.insert(pixels.end(), {9, 10, 11, 255});
  EXPECT_EQ(normalize_share_image(rgb, std::nullopt)->visual_hash, digest::sha256_hex(std::span<const std::uint8_t>(pixels)));
  EXPECT_EQ(normalize_share_image(rgb, std::nullopt)->visual_hash, normalize_share_image(rgba, std::nullopt)->visual_hash);
  EXPECT_NE(normalize_share_image(opaque(3, 10), std::nullopt)->visual_hash,
            normalize_share_image(rgb, std::nullopt)->visual_hash);
}

}  // namespace
}  // namespace qv::sharing
