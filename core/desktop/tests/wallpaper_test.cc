// Wallpaper upload: the checks before anything is sent (format, desktop, link, Base64, size), the asset
// upload request as the server receives it, how every kind of server answer is reported, and the
// commit of the record (one per desktop, a pending layout change) with the races it guards against.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/desktop/wallpaper.h"
#include "data/asset_validation.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"

namespace qv::core {
namespace {

namespace cr = core_request;

// Reports success without storing a thing, so commits in these tests go through and live only in
// the core's memory.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

// Serves both as the link's token and as part of a scripted failure text, so the tests can check
// that error details show "[가림]" in its place.
constexpr const char* kToken = "sekret-token";

// Answers asset uploads: by default the stored version as the server would describe it; a scripted
// reply or transport failure instead when one is queued. Records every request.
class AssetServer : public RegistryClient {
 public:
  // Works in a fixed order: record the request, run the hook, then answer with a queued failure,
  // else a queued reply, else the default. A queued failure therefore wins over a queued reply,
  // and each queued item is used for one exchange.
  Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
    std::function<void()> side;
    {
      // The lock covers just the recording and the taking of the hook. It is released before the
      // hook runs, because the hook calls back into the core and the mutex is not recursive.
      std::lock_guard lock(mu);
      sent.push_back(r);
      side = std::move(during_upload);
      // A moved-from std::function has an unspecified value, so it is cleared explicitly; the hook
      // then runs for one upload and not for the next.
      during_upload = nullptr;
    }
    if (side) side();
    std::lock_guard lock(mu);
    if (!failures.empty()) {
      auto f = failures.front();
      failures.pop_front();
      return Err(f);
    }
    if (!replies.empty()) {
      auto out = replies.front();
      replies.pop_front();
      return out;
    }
    // The default answer echoes the fields of the request, since an answer describing another
    // asset is refused. The fixed 3 is the byte size: uploads of 2 bytes and of the full limit
    // both succeed with it, so the tests do not rely on that field matching.
    auto upload = codec::from_text<decl::AssetUpload>(*r.body);
    EXPECT_TRUE(upload);
    decl::AssetMeta meta{upload->id, upload->version, upload->format, upload->sha256, upload->source,
                         upload->license, 3, "2026-12-18T00:00:00Z"};
    HttpReply reply;
    reply.status = 200;
    reply.body = codec::to_text(decl::AssetUploadReply{meta});
    return reply;
  }
  // Queues one scripted answer; several are handed out in the order they were added. It takes no
  // lock, so call it before the upload starts.
  void reply(std::uint16_t status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    replies.push_back(std::move(r));
  }
  std::mutex mu;
  std::vector<HttpExchange> sent;
  std::deque<HttpReply> replies;
  std::deque<std::string> failures;
  std::function<void()> during_upload;
};

// The workspace id must stay "w1", the one workspace that the fixture puts in the state.
Desktop desktop(std::string id) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = "w1";
  d.name = d.id;
  d.created_at = d.updated_at = "2026-01-01T00:00:00Z";
  return d;
}

// Builds a core around one workspace with desktops "d1" and "d2". The server is shared with the
// core, so a test can script it beforehand and read the recorded requests afterwards.
struct Fixture {
  std::shared_ptr<AssetServer> server = std::make_shared<AssetServer>();
  std::unique_ptr<Core> core;
  explicit Fixture(bool connected = true) {
    CoreState s;
    Workspace w;
    w.id = "w1";
    w.name = "w";
    w.created_at = w.updated_at = "2026-01-01T00:00:00Z";
    s.shared.workspaces = {w};
    s.shared.desktops = {desktop("d1"), desktop("d2")};
    // Offline changes the link status alone; the link record below is set in both cases. The two
    // reasons for DESK_WALLPAPER_SERVER_REQUIRED can thus be tested apart.
    s.link = qv::core::testing::link_status_named(connected ? "connected" : "offline");
    core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_registry(server);
    // The address ends in "/" and carries a port on purpose: the request URL must not get a double
    // slash, and error details are expected to name the host without the port.
    core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://pictures.example:8/", "dev", "PC", kToken});
  }
  // Takes the page's road: the request is built as JSON, read by the contract's reader and then
  // run. The reader has to accept even a format such as "gif", so that the refusal under test
  // comes from the upload itself.
  Result<cr::CoreResponse, CoreError> upload(std::string desktop_id, std::string format, std::string data) {
    json::Value request = json::Value::object({{"op", json::Value("desktop.wallpaper.upload")},
                                               {"desktop_id", json::Value(std::move(desktop_id))},
                                               {"format", json::Value(std::move(format))},
                                               {"data_base64", json::Value(std::move(data))}});
    auto read = cr::read_core_request(request);
    EXPECT_TRUE(read) << json::to_string(request);
    return run_core_request(*core, std::move(*read));
  }
  // Returns a copy of the whole state, so a snapshot does not follow later commits and has to be
  // taken again after them.
  CoreState state() { return core->store().read([](const CoreState& s) { return s; }); }
  json::Value sent_body(std::size_t i) { return *json::parse(*server->sent.at(i).body); }
};

std::string base64_of(std::string_view bytes) { return text::base64_encode(bytes); }

TEST(WallpaperUpload, RefusedBeforeAnythingIsSent) {
  // Each row breaks one rule and names the error id expected for it; an empty message_part means
  // the message is not checked.
  struct Case {
    const char* desktop;
    const char* format;
    std::string data;
    bool connected;
    const char* id;
    std::string message_part;
  } cases[] = {
      {"d1", "gif", "aGk=", true, "DESK_WALLPAPER_FORMAT_INVALID", "받은 형식: gif. "},
      {"d1", "svg", "aGk=", true, "DESK_WALLPAPER_FORMAT_INVALID", "받은 형식: svg. "},
      {"d1", "html", "aGk=", true, "DESK_WALLPAPER_FORMAT_INVALID", "받은 형식: html. "},
      {"gone", "png", "aGk=", true, "DESK_WALLPAPER_DESKTOP_NOT_FOUND", ""},
      // Offline: refused before the picture's text is even looked at.
      {"d1", "png", "%%%", false, "DESK_WALLPAPER_SERVER_REQUIRED", ""},
      {"d1", "png", "aGk", true, "DESK_WALLPAPER_ENCODING_INVALID", ""},      // closing "=" missing
      {"d1", "png", "aG-_", true, "DESK_WALLPAPER_ENCODING_INVALID", ""},     // URL-safe alphabet
      {"d1", "webp", "aGk==", true, "DESK_WALLPAPER_ENCODING_INVALID", ""},   // one "=" too many
      {"d1", "jpeg", base64_of(std::string(kWallpaperByteLimit + 1, 'x')), true, "DESK_WALLPAPER_UPLOAD_TOO_LARGE",
       "배경 그림은 20MB까지 쓸 수 있습니다."},
  };
  for (const auto& c : cases) {
    // A new core and server for each row keep the checks for "nothing sent" and "nothing stored"
    // independent of earlier rows.
    Fixture f(c.connected);
    auto r = f.upload(c.desktop, c.format, c.data);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().id, c.id);
    if (!c.message_part.empty()) EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << r.error().message;
    if (std::string_view(c.id) == "DESK_WALLPAPER_DESKTOP_NOT_FOUND")
      EXPECT_EQ(r.error().details, std::vector<std::string>{"desktop_id: gone"});
    EXPECT_TRUE(f.server->sent.empty()) << c.id;
    EXPECT_TRUE(f.state().shared.desktop_wallpapers.empty());
  }
  // Connected but without a link record.
  Fixture f;
  // The status in the state still says connected here, so the refusal can come only from the
  // missing record.
  f.core->set_current_link(std::nullopt);
  EXPECT_EQ(f.upload("d1", "png", "aGk=").error().id, "DESK_WALLPAPER_SERVER_REQUIRED");
}

TEST(WallpaperUpload, TheAssetUploadAsTheServerReceivesIt) {
  Fixture f;
  // "aGk=" is "hi"; the text goes out exactly as the page sent it.
  ASSERT_TRUE(f.upload("d1", "png", "aGk="));
  ASSERT_TRUE(f.upload("d1", "png", "aGk="));
  ASSERT_EQ(f.server->sent.size(), 2u);
  const HttpExchange& x = f.server->sent[0];
  EXPECT_EQ(x.method, "POST");
  EXPECT_EQ(x.url, "http://pictures.example:8/api/device/assets");  // the address's last "/" removed
  EXPECT_EQ(x.timeout, std::chrono::seconds(120));
  const json::Value first = f.sent_body(0), second = f.sent_body(1);
  // Comparing the keys as a vector pins their order as well as their names.
  std::vector<std::string> keys;
  for (const auto& m : first.members()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "format", "sha256", "source", "license", "data_base64"}));
  const std::string id(first.at("id").as_string());
  // The prefix "wallpaper-" takes 10 characters, which leaves 36 for the part that differs between
  // uploads.
  EXPECT_EQ(id.size(), 46u);
  EXPECT_EQ(id.rfind("wallpaper-", 0), 0u);
  EXPECT_EQ(first.at("version").as_uint(), 1u);
  // This is the SHA-256 of the two decoded bytes "hi", not of the four characters of Base64 text.
  EXPECT_EQ(first.at("sha256").as_string(), "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4");
  EXPECT_EQ(first.at("source").as_string(), "사용자가 선택한 배경 그림");
  EXPECT_EQ(first.at("license").as_string(), "user-provided");
  EXPECT_EQ(first.at("data_base64").as_string(), "aGk=");
  // Every upload is a new asset; the same picture has the same digest.
  EXPECT_NE(second.at("id").as_string(), first.at("id").as_string());
  EXPECT_EQ(second.at("sha256").as_string(), first.at("sha256").as_string());
}

TEST(WallpaperUpload, ExactlyTheLimitIsTaken) {
  Fixture f;
  // Together with the refused case of one byte more, this fixes the limit as inclusive. Base64
  // turns 3 bytes into 4 characters, so the text sent here is longer than the limit and still
  // passes: decoded bytes are what counts.
  auto r = f.upload("d2", "webp", base64_of(std::string(kWallpaperByteLimit, 'p')));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(f.state().shared.desktop_wallpapers.size(), 1u);
}

TEST(WallpaperUpload, ServerAnswersAndTheirErrors) {
  // Well formed, and equal to the upload in version and format, so reading it succeeds. The
  // refusal must come from comparing the rest: "wallpaper-x" cannot be the generated 46-character
  // id.
  const std::string other_meta =
      R"({"meta":{"id":"wallpaper-x","version":1,"format":"png","sha256":"s","source":"s","license":"l","byte_size":2,"created_at":"t"}})";
  struct Case {
    std::optional<std::uint16_t> status;  // none: the request was not sent
    std::string body;
    const char* id;
    std::vector<std::string> details;
  } cases[] = {
      {401, "", "DESK_WALLPAPER_UPLOAD_STATUS_REJECTED", {}},
      {404, "", "DESK_WALLPAPER_UPLOAD_STATUS_REJECTED", {}},
      {500, "", "DESK_WALLPAPER_UPLOAD_STATUS_REJECTED", {"HTTP 500; host=pictures.example"}},
      // The server's own error passes unchanged (with the status line the client adds).
      {400, R"({"id":"ASSET_UPLOAD_X","code":"invalid_request","message":"bad picture","details":["a"]})", "ASSET_UPLOAD_X",
       {"a", "HTTP 400; host=pictures.example"}},
      {200, "not json", "DESK_WALLPAPER_UPLOAD_RESPONSE_READ_FAILED", {}},
      {200, R"({"meta":{"id":"x"}})", "DESK_WALLPAPER_UPLOAD_RESPONSE_READ_FAILED", {}},
      // A stored version that is not the one sent.
      {200, other_meta, "DESK_WALLPAPER_UPLOAD_STATUS_REJECTED", {}},
      {std::nullopt, "", "DESK_WALLPAPER_UPLOAD_SEND_FAILED",
       {std::string("요청 전송 실패: refused for [가림]; host=pictures.example")}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Without a status the exchange itself fails, with a text that contains the token; the
    // expected details show it masked.
    if (c.status) f.server->reply(*c.status, c.body);
    else f.server->failures.push_back(std::string("refused for ") + kToken);
    auto r = f.upload("d1", "png", "aGk=");
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().id, c.id) << c.body;
    // The details of an unreadable answer are checked for their count and the host alone, so the
    // reader's own wording may change. The details column is not used for these rows.
    if (std::string_view(c.id) == "DESK_WALLPAPER_UPLOAD_RESPONSE_READ_FAILED") {
      ASSERT_EQ(r.error().details.size(), 1u);
      EXPECT_NE(r.error().details[0].find("host=pictures.example"), std::string::npos);
    } else {
      EXPECT_EQ(r.error().details, c.details) << c.id;
    }
    for (const auto& d : r.error().details) EXPECT_EQ(d.find(kToken), std::string::npos);
    EXPECT_TRUE(f.state().shared.desktop_wallpapers.empty()) << c.id;
    // An unauthorized answer is only reported: the link stays.
    EXPECT_TRUE(f.core->current_link());
  }
}

TEST(WallpaperUpload, CommittedOncePerDesktopAsALocalChange) {
  Fixture f;
  auto first = f.upload("d1", "png", "aGk=");
  ASSERT_TRUE(first) << first.error().message;
  auto s = f.state();
  ASSERT_EQ(s.shared.desktop_wallpapers.size(), 1u);
  // A copy, not a reference: the snapshot it comes from is overwritten further down, while this
  // record is still needed for the last comparison.
  const RawDesktopWallpaper w1 = s.shared.desktop_wallpapers[0];
  // The record takes the desktop's id as its own, which is what lets a second upload replace it
  // instead of adding another.
  EXPECT_EQ(w1.id, "d1");
  EXPECT_EQ(w1.desktop_id, "d1");
  EXPECT_EQ(w1.asset.id, std::string(f.sent_body(0).at("id").as_string()));
  EXPECT_EQ(w1.asset.version, 1u);
  // A UTC time in whole seconds, such as "2026-01-01T00:00:00Z", has 20 characters.
  EXPECT_EQ(w1.updated_at.size(), 20u);
  // The commit must also mark the record as pending under its kind and desktop id, or it would
  // count as stored here without being queued as a local change.
  EXPECT_TRUE(s.sync.pending.count(EntityKey{EntityKind::DesktopWallpaper, "d1"}));
  // The reply holds the record as stored.
  json::Value reply = *json::parse(cr::write_core_response(*first));
  EXPECT_EQ(reply.at("op").as_string(), "desktop.wallpaper.upload");
  EXPECT_EQ(reply.at("wallpaper").at("asset").at("id").as_string(), w1.asset.id);

  // A second picture for the same desktop replaces the record.
  ASSERT_TRUE(f.upload("d1", "jpeg", "aGk="));
  s = f.state();
  ASSERT_EQ(s.shared.desktop_wallpapers.size(), 1u);
  EXPECT_NE(s.shared.desktop_wallpapers[0].asset.id, w1.asset.id);
}

TEST(WallpaperUpload, ChangesDuringTheUpload) {
  {
    // The desktop is removed while the picture travels: refused at the commit, nothing stored.
    Fixture f;
    // The hook runs inside the exchange, after the first desktop check has passed and before the
    // answer. The same error id as for an unknown desktop therefore shows that the commit checks
    // again.
    f.server->during_upload = [&] {
      ASSERT_TRUE(f.core->commit_state<bool>(CommitMode::Tracked, [](CoreState& s) -> Result<bool, CoreError> {
        // The first desktop is "d1", the upload's target; "d2" stays.
        s.shared.desktops.erase(s.shared.desktops.begin());
        return true;
      }));
    };
    auto r = f.upload("d1", "png", "aGk=");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "DESK_WALLPAPER_DESKTOP_NOT_FOUND");
    EXPECT_TRUE(f.state().shared.desktop_wallpapers.empty());
  }
  {
    // The link changed while uploading: nothing is committed against the new server's state.
    Fixture f;
    // The server still answers with success and the desktop still exists, so the changed link
    // generation alone causes the refusal.
    f.server->during_upload = [&] { f.core->next_link_generation(); };
    auto r = f.upload("d1", "png", "aGk=");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "SERVER_SWITCH_CANCELLED");
    EXPECT_TRUE(f.state().shared.desktop_wallpapers.empty());
  }
}

}  // namespace
}  // namespace qv::core
