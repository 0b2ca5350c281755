// "data.media" from the other sources: pictures from a public address and from a store (a local TLS
// server), through a relayed connection and an OAuth connection without a login, and a window's stored
// client files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/state/testing/link_statuses.h"
#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "core/connections/connections_feature.h"
#include "core/entry/dispatch.h"
#include "core/media/media_feature.h"
#include "core/registry/registry_client.h"
#include "core/store_client/store_transport.h"
#include "core/store_client/tests/local_store.h"
#include "core/tests/test_apps.h"
#include "data/asset_validation.h"
#include "platform/image/tests/encoders.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/base64.h"

namespace qv::media {
namespace {

namespace fs = std::filesystem;

// Reports success for each write and stores nothing, so changes to the core's state need no file
// behind them.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// A linked server that relays connection requests: each answers with the record set for its path.
class FakeRelay : public core::RegistryClient {
 public:
  // Two statuses are in play: the HTTP status of the exchange with the linked server, and the
  // "status" inside the JSON for the relayed request. A path without a record therefore gets HTTP
  // 200 around an inner 404, and only a foreign URL gets an outer 404.
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& request) override {
    std::lock_guard lock(mu);
    if (request.url.find("/api/device/connections/relay/request") == std::string::npos)
      return core::HttpReply{404, {}, "{}"};
    auto body = json::parse(request.body.value_or(""));
    const std::string path = body ? std::string(body->at("path").as_string()) : "";
    // Counted before the record is looked up, so requests for unknown paths count too. The tests
    // use the count to tell a cached answer from a second request.
    ++calls[path];
    if (body && body->find("accept")) accepts.push_back(std::string(body->at("accept").as_string()));
    auto it = records.find(path);
    if (it == records.end()) return core::HttpReply{200, {}, R"({"status":404,"mime":""})"};
    return core::HttpReply{200, {{"content-type", "application/json"}}, it->second};
  }
  std::mutex mu;
  std::map<std::string, std::string> records;
  std::map<std::string, int> calls;
  std::vector<std::string> accepts;
};

// Pictures from a public address and a store (one local TLS server as "https://public.test"), a relayed
// connection, an OAuth connection without a login, and stored client files of a window.
struct SourcesFixture {
  std::optional<std::uint16_t> web_port;  // where "https://public.test" is reached instead of the local TLS server
  // Declared ahead of the server and the core, so the folder is removed only after both of them
  // are destroyed.
  test_support::TempDir tmp{"qv-media-src"};
  store::testing::LocalStore web{true};
  std::unique_ptr<core::Core> core;
  std::shared_ptr<MediaFeature> feature;
  std::shared_ptr<connections::ConnectionsFeature> connections;
  std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
  fs::path blobs;
  // Handed out as the block set version of the window's blobs. It equals the "blocks" the app
  // requires below, and a test lowers it to 51 to get a refusal.
  std::uint32_t blocks = 52;
  // What the blob store says of the window's blobs besides where they are.
  std::string blob_app = "a";
  std::uint32_t blob_version = 1;
  def::DeviceStorage storage{{""}, def::DeviceStorageScope::App};
  // 40x20 without an alpha channel. The sizes expected in the tests follow from it: a limit of 10
  // gives a width of 10, a limit of 20 gives 20, and no limit leaves the height at 20.
  std::string png = image::testing::make_png(40, 20, PNG_COLOR_TYPE_RGB);

  explicit SourcesFixture(std::optional<std::uint16_t> web_port_instead = std::nullopt) : web_port(web_port_instead) {
    blobs = tmp.path / "blobs";
    fs::create_directories(blobs);
    core::CoreState s;
    s.shared.apps = {core::testing::test_app("a", 1)};
    // The permissions are chosen for the error cases as well: "web" covers only "/img/", so
    // "/secret/" is refused, and "p" belongs to a module that is no source of media.
    s.shared.app_versions = {core::testing::test_app_version(
        "a", 1,
        R"("requires":{"blocks":52,"modules":{"connection":1,"store":1}},"permissions":[
          {"module":"http","id":"web","label":"W","base_url":"https://public.test","paths":["/img/"],"access":"read"},
          {"module":"connection","id":"rel","connection":"relay","access":"read","label":"R"},
          {"module":"connection","id":"oa","connection":"mail","access":"read","label":"M"},
          {"module":"store","id":"s","label":"S"},
          {"module":"process","id":"p","label":"P","command":"true"}])")};
    s.shared.windows = {core::AppWindow{"win", "d1", "a", 1}};
    // Connected in the state, while the link file below supplies the server address and token. The
    // relay test later changes this state alone to cut the relay off.
    s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_data_dir(tmp.path / "data");
    core->set_registry(relay);
    core::LinkFile link;
    link.server_url = "https://server.test";
    link.token = "tok";
    core->set_current_link(link);
    // "relay" goes through the linked server, with "api.test" as the host that errors name. "mail"
    // is an OAuth connection for which no login is ever stored, which is what its test case needs.
    core->store_connections({*json::parse(R"({"name":"relay","kind":"relay","base_url":"https://api.test/v1","writable":false})"),
                             *json::parse(R"({"name":"mail","kind":"oauth","base_url":"https://mail.test","writable":false,)"
                                          R"("issuer":"https://mail.test","paths":["/"]})")});
    MediaOptions options;
    options.origin = "http://page.test";
    // The public address and the store get the same seam, so both kinds of request reach the one
    // server, or the port passed to the constructor.
    options.https_seam = web_seam();
    auto store_seam = std::make_shared<store::TransportSeam>();
    store_seam->public_seam = web_seam();
    options.store_seam = store_seam;
    // Captures the fixture and reads its members at each call, so a test can change the block
    // version, app, version or storage after the start and the next request sees it. The fixture
    // must therefore stay at one address.
    options.blob_target = [this](const std::string& window, const std::string& key) -> Result<MediaBlobTarget, CoreError> {
      if (window != "win") return Err(err_media_load_window_not_found(window));
      return MediaBlobTarget{blobs, blobs / key, blocks, blob_app, blob_version, storage};
    };
    feature = attach_media(*core, std::move(options));
    connections = connections::attach_connections(*core);
  }
  // Stops the core before any member goes. The blob fields are declared after the core and so are
  // destroyed before it, while the blob_target callback still refers to them.
  ~SourcesFixture() { core->shut_down(); }
  https::TestSeam web_seam() const {
    https::TestSeam seam;
    seam.port = web_port.value_or(web.port());
    seam.ca_file = web.ca_file();
    // Only "public.test" resolves, and to the loopback address; another host name fails here
    // without leaving the machine.
    seam.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      if (host == "public.test") return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
      return Err(std::string("unknown host"));
    };
    // Loopback is not a public address, so the check is answered with true to let the local server
    // stand for a public one.
    seam.is_public = [](const https::IpAddress&) { return true; };
    return seam;
  }
  // Takes the whole way of a client request, from JSON text through the core and back to JSON, so
  // the tests compare what a client would receive. The reference is spliced in as raw JSON and
  // must be a complete object; with a limit of 10 the text ends in ,"max_px":10}.
  Result<json::Value, CoreError> media(const std::string& ref, std::optional<int> max_px = std::nullopt) {
    std::string text = R"({"op":"data.media","window_id":"win","media":)" + ref;
    if (max_px) text += R"(,"max_px":)" + std::to_string(*max_px);
    text += "}";
    auto request = core_request::read_core_request(*json::parse(text));
    EXPECT_TRUE(request) << text;
    auto reply = core::run_core_request(*core, std::move(*request));
    if (!reply) return Err(reply.error());
    return json::parse(core_request::write_core_response(*reply))->at("media");
  }
};

// Text that is not strict Base64 turns into a marker string, so a comparison fails with a readable
// value instead of reading an empty result.
std::string decoded(const json::Value& v) {
  auto bytes = data::decode_base64_strict(v.as_string());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(not base64)");
}

// Folds success, a known error id and an error without an id into one string, so a single
// comparison covers all three and prints what came instead.
std::string failure(const Result<json::Value, CoreError>& r) {
  return r ? std::string("ok") : r.error().id.value_or("?");
}

TEST(MediaSources, PublicAddressesAndStorePictures) {
  SourcesFixture f;
  if (!f.web.running()) GTEST_SKIP() << "python3 or openssl could not start the local TLS server";
  f.web.put("img/a.png", f.png);
  // These two answers are set by hand. "/img/none.png" is given neither a file nor a route, which
  // is how its case gets a 404.
  f.web.routes(R"({"/img/slow.png":{"status":429,"headers":[["retry-after","5"]],"body":""},
                   "/img/gone.png":{"status":500,"headers":[],"body":"no"}})");
  auto pic = f.media(R"({"permission":"web","path":"/img/a.png"})");
  ASSERT_TRUE(pic) << pic.error().message;
  EXPECT_EQ(pic->at("mime").as_string(), "image/png");
  EXPECT_EQ(pic->at("width"), json::Value(40));
  // Without a size limit the bytes arrive exactly as served. The limited request below cannot be
  // compared this way, because the picture is encoded again.
  EXPECT_EQ(decoded(pic->at("data_base64")), f.png);
  // 40x20 into 10 has the factor min(10/40, 10/20) = 0.25, so the result is 10x5.
  auto small = f.media(R"({"permission":"web","path":"/img/a.png"})", 10);
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->at("width"), json::Value(10));
  EXPECT_EQ(f.web.take_requests().size(), 1u);  // the second answer came from the cache

  struct Case {
    const char* ref;
    const char* id;
    const char* detail;  // the one detail line, when the error has one
  } cases[] = {
      {R"({"permission":"web","path":"/secret/x.png?y=1"})", "MEDIA_LOAD_HTTP_PATH_FORBIDDEN", nullptr},
      {R"({"permission":"web","path":"/img/slow.png"})", "MEDIA_LOAD_HTTP_RATE_LIMITED", "HTTP 429; host=public.test"},
      {R"({"permission":"web","path":"/img/gone.png"})", "MEDIA_LOAD_HTTP_RESPONSE_FAILED", "HTTP 500; host=public.test"},
      {R"({"permission":"web","path":"/img/none.png"})", "MEDIA_LOAD_HTTP_RESPONSE_FAILED", "HTTP 404; host=public.test"},
      {R"({"permission":"p","path":"x.png"})", "MEDIA_LOAD_SOURCE_UNSUPPORTED", nullptr},
  };
  for (const auto& c : cases) {
    auto r = f.media(c.ref);
    ASSERT_FALSE(r) << c.ref;
    EXPECT_EQ(r.error().id, c.id) << c.ref;
    // The whole list is compared, so a further detail line would fail the case as well. Cases with
    // a null detail check only the id.
    if (c.detail) {
      EXPECT_EQ(r.error().details, std::vector<std::string>{c.detail}) << c.ref;
    }
  }
  auto forbidden = f.media(R"({"permission":"web","path":"/secret/x.png?y=1"})");
  // The searched text has a space right after ".png", so it also shows that the query "?y=1" is
  // left out of the path in the message.
  EXPECT_NE(forbidden.error().message.find("미디어 /secret/x.png 경로가"), std::string::npos) << forbidden.error().message;
  // A failed answer is not kept: once the address serves the picture it loads.
  f.web.put("img/gone.png", f.png);
  // An empty set of routes drops the prepared 500, so the file put there just before can answer.
  f.web.routes("{}");
  EXPECT_EQ(failure(f.media(R"({"permission":"web","path":"/img/gone.png"})")), "ok");

  // A store picture: the reference names the store; anything but SVG, PNG or WebP is refused.
  f.web.put("apps/calc/3/screenshots/s.png", f.png);
  // The name ends in ".png" but the content is text, so the refusal has to come from looking at
  // the bytes.
  f.web.put("apps/calc/3/screenshots/t.png", "not a picture");
  // Carries the closing brace of the reference too, which is why the strings put in front of it
  // are left open.
  const std::string store = R"(,"query":{"server":"https://public.test"}})";
  auto shot = f.media(R"({"permission":"s","path":"apps/calc/3/screenshots/s.png")" + store, 20);
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->at("width"), json::Value(20));
  EXPECT_EQ(failure(f.media(R"({"permission":"s","path":"apps/calc/3/screenshots/t.png")" + store)),
            "STORECLIENT_MEDIA_FORMAT_INVALID");
  // The same path has just loaded with a server in its query, so the missing query is the only
  // reason for this error.
  EXPECT_EQ(failure(f.media(R"({"permission":"s","path":"apps/calc/3/screenshots/s.png"})")),
            "STORECLIENT_MEDIA_QUERY_INVALID");
}

// A picture from a public address that takes the connection and never answers (not even the TLS
// greeting), under way when the core stops: the load ends at once with its error instead of holding its
// caller for the time limit.
TEST(MediaSources, AStopEndsALoadTheServerNeverAnswers) {
  // Declared before the fixture, so it outlives the core that connects to it.
  test_support::CannedPeer peer(std::nullopt);
  ASSERT_NE(peer.port(), 0);
  SourcesFixture f(static_cast<std::uint16_t>(peer.port()));
  // The load blocks its caller, so it runs on a thread of its own while this one stops the core.
  auto pending = std::async(std::launch::async, [&] { return f.media(R"({"permission":"web","path":"/img/a.png"})"); });
  // Waiting for the connection makes sure that the stop meets a load under way and not one that
  // has yet to start.
  ASSERT_TRUE(test_support::eventually([&] { return peer.connections() > 0; })) << "nothing reached the server";
  f.core->shut_down();
  // The wait is bounded so that a load stuck on the server is reported as a failure. The peer has
  // to be stopped before the result is fetched, because get() would otherwise block on that same
  // load.
  const bool at_once = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  peer.stop();  // lets a load that waits for the server go on (and the test end)
  EXPECT_TRUE(at_once) << "the load waited for its time limit after the stop";
  EXPECT_FALSE(pending.get());
}

TEST(MediaSources, ConnectionsRelayedAndLoginRequired) {
  SourcesFixture f;
  // The type carries a parameter on purpose: the reply below is expected to name plain
  // "image/png".
  f.relay->records["/pics/a.png"] =
      R"({"status":200,"mime":"image/png; charset=binary","data_base64":")" + text::base64_encode(f.png) + "\"}";
  f.relay->records["/pics/busy.png"] = R"({"status":429,"mime":""})";
  f.relay->records["/pics/denied.png"] = R"({"status":403,"mime":""})";
  f.relay->records["/pics/broken.png"] = R"({"status":200,"mime":"image/png","data_base64":"not base64!"})";
  auto pic = f.media(R"({"permission":"rel","path":"/pics/a.png"})");
  ASSERT_TRUE(pic) << pic.error().message;
  EXPECT_EQ(pic->at("mime").as_string(), "image/png");
  EXPECT_EQ(pic->at("height"), json::Value(20));
  ASSERT_TRUE(f.media(R"({"permission":"rel","path":"/pics/a.png"})"));
  // Two loads and one relayed request: the second was answered from the cache. The single "bytes"
  // in the next check confirms it and shows the form of answer that was asked for.
  EXPECT_EQ(f.relay->calls["/pics/a.png"], 1);
  EXPECT_EQ(f.relay->accepts, std::vector<std::string>{"bytes"});
  auto busy = f.media(R"({"permission":"rel","path":"/pics/busy.png"})");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().id, "MEDIA_LOAD_CONNECTION_RATE_LIMITED");
  // The host is that of the connection's base address, not "server.test", which only passes the
  // request on.
  EXPECT_EQ(busy.error().details, std::vector<std::string>{"HTTP 429; host=api.test"});
  EXPECT_NE(busy.error().message.find("연결: relay"), std::string::npos);
  auto denied = f.media(R"({"permission":"rel","path":"/pics/denied.png"})");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().id, "MEDIA_LOAD_CONNECTION_RESPONSE_FAILED");
  EXPECT_EQ(denied.error().details, std::vector<std::string>{"HTTP 403; host=api.test"});
  // A body that is no Base64 is the media's own error, with the decoder's words.
  auto broken = f.media(R"({"permission":"rel","path":"/pics/broken.png"})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().id, "MEDIA_LOAD_CONNECTION_DATA_INVALID");
  EXPECT_NE(broken.error().message.find("미디어: /pics/broken.png, 연결: relay"), std::string::npos) << broken.error().message;
  ASSERT_EQ(broken.error().details.size(), 1u);
  // In "not base64!" the characters at 0 to 2 belong to the Base64 alphabet, and the space at
  // index 3 is the first that does not.
  EXPECT_NE(broken.error().details[0].find("offset 3"), std::string::npos) << broken.error().details[0];
  EXPECT_EQ(failure(f.media(R"({"permission":"oa","path":"/inbox/p.png"})")), "MEDIA_LOAD_CONNECTION_LOGIN_REQUIRED");
  // Without a connected link the relay is not asked and the error says why.
  (void)f.core->commit_state<bool>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<bool, CoreError> {
    s.link = qv::core::testing::link_offline_with_reason();
    return true;
  });
  // This path was not asked for before, so no cached picture can answer. It has no record either,
  // so asking the relay would have brought an inner 404 and not this error.
  EXPECT_EQ(failure(f.media(R"({"permission":"rel","path":"/pics/other.png"})")), "CONN_REQUEST_RELAY_DISCONNECTED");
}

void put_blob(const fs::path& p, const std::string& bytes) {
  // Missing folders are made and an existing file is replaced. The stream is a temporary, so the
  // file is closed when the statement ends and the bytes are there for the next request. Rewriting
  // also moves the write time, which one test has to put back.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(MediaSources, StoredClientFiles) {
  SourcesFixture f;
  const std::string jpeg = image::testing::make_jpeg(300, 150);
  put_blob(f.blobs / "pics/p.jpg", jpeg);
  put_blob(f.blobs / "notes", "plain words");
  fs::create_directories(f.blobs / "dir.png");
  // A valid picture outside the blob folder, reached by a link inside it, so its refusal can only
  // be due to where the link leads.
  put_blob(f.tmp.path / "outside.png", f.png);
  fs::create_symlink(f.tmp.path / "outside.png", f.blobs / "link.png");
  // 20971520 is 20 * 1024 * 1024, the largest size accepted; the file after it is one byte longer
  // and is refused.
  put_blob(f.blobs / "exact.bin", std::string(20971520, 'x'));
  put_blob(f.blobs / "over.bin", std::string(20971521, 'x'));

  // 300x150 into 100 has the factor 1/3, which gives 100x50.
  auto small = f.media(R"({"blob":"pics/p.jpg"})", 100);
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->at("width"), json::Value(100));
  EXPECT_EQ(small->at("height"), json::Value(50));
  // Same length and write time, other bytes: the cached picture is what comes back.
  struct stat before {};
  ASSERT_EQ(::stat((f.blobs / "pics/p.jpg").c_str(), &before), 0);
  std::string changed = jpeg;
  // Flipping bits of one byte in the middle changes the content but not the length.
  changed[changed.size() / 2] ^= 0x55;
  put_blob(f.blobs / "pics/p.jpg", changed);
  // Puts back the access and write times taken before the change. Without this the new write time
  // could mark the file as a new source, and the test would no longer show that length and time
  // decide.
  struct timespec ts[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, (f.blobs / "pics/p.jpg").c_str(), ts, 0);
  auto full = f.media(R"({"blob":"pics/p.jpg"})");
  ASSERT_TRUE(full);
  // The first request asked for a small picture, yet the full original comes back, so the cache
  // kept the source bytes and not just the shrunken result.
  EXPECT_EQ(decoded(full->at("data_base64")), jpeg);
  // A new length is a new source: read again.
  put_blob(f.blobs / "pics/p.jpg", jpeg + "tail");
  auto again = f.media(R"({"blob":"pics/p.jpg"})");
  ASSERT_TRUE(again);
  EXPECT_EQ(decoded(again->at("data_base64")), jpeg + "tail");

  // A name without a known extension gets the general type. That is no raster type, so the limit
  // of 64 has no effect and the reply has no width.
  auto notes = f.media(R"({"blob":"notes"})", 64);
  ASSERT_TRUE(notes) << notes.error().message;
  EXPECT_EQ(notes->at("mime").as_string(), "application/octet-stream");
  EXPECT_TRUE(notes->at("width").is_null());
  EXPECT_EQ(decoded(notes->at("data_base64")), "plain words");
  EXPECT_EQ(failure(f.media(R"({"blob":"exact.bin"})")), "ok");

  struct Case {
    const char* ref;
    const char* id;
  } cases[] = {
      {R"({"blob":"over.bin"})", "MEDIA_LOAD_DATA_TOO_LARGE"},
      {R"({"blob":"dir.png"})", "MEDIA_BLOB_NOT_REGULAR"},
      {R"({"blob":"link.png"})", "MEDIA_BLOB_PATH_OUTSIDE_ROOT"},
      {R"({"blob":"missing.png"})", "MEDIA_BLOB_PATH_NOT_FOUND"},
  };
  // The names of the last three end in ".png", so each refusal comes from what is found at the
  // path: a directory, a link leading out, or nothing.
  for (const auto& c : cases) EXPECT_EQ(failure(f.media(c.ref)), c.id) << c.ref;
  auto big = f.media(R"({"blob":"over.bin"})");
  EXPECT_NE(big.error().message.find("20MB"), std::string::npos);
  // One below the 52 needed. "notes" loaded a moment ago, so this also shows that an earlier
  // success does not get around the version check.
  f.blocks = 51;
  auto low = f.media(R"({"blob":"notes"})");
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().id, "MEDIA_BLOB_VERSION_LOW");
  EXPECT_NE(low.error().message.find("블록 세트 52판"), std::string::npos) << low.error().message;
  f.blocks = 52;
  fs::remove_all(f.blobs);
  // A missing blob folder has an id of its own, apart from the one for a missing file inside an
  // existing folder.
  EXPECT_EQ(failure(f.media(R"({"blob":"notes"})")), "MEDIA_BLOB_ROOT_NOT_FOUND");
}

}  // namespace
}  // namespace qv::media

namespace qv::media {
namespace {

// Status line and body that curl gets from a stream address, sent with the page's origin.
std::pair<int, std::string> fetch_with_curl(const std::string& url, const std::vector<std::string>& args) {
  test_support::TempDir tmp{"qv-curl"};
  // Body and headers go to separate files, so the body can be compared byte for byte.
  std::vector<std::string> command{"curl", "-s", "-o", (tmp.path / "body").string(), "-D", (tmp.path / "head").string(),
                                   "-H", "Origin: http://page.test"};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back(url);
  auto run = test_support::run_program(command, {});
  std::ifstream in(tmp.path / "body", std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream head(tmp.path / "head");
  std::string status_line;
  std::getline(head, status_line);
  // In "HTTP/1.1 206 Partial Content" the code begins at index 9, so three characters from there
  // give 206. A failed run or a line too short to hold a code gives 0, which matches no expected
  // status.
  return {run.status == 0 && status_line.size() > 12 ? std::stoi(status_line.substr(9, 3)) : 0, body};
}

// Audio and video that a window stored on the device are streamed like files of a granted folder.
TEST(MediaSources, StoredClientVideosAreStreamed) {
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  SourcesFixture f;
  std::string video;
  // 1000 bytes of the alphabet repeated. It is no real video: the name's ".mp4" gives the type,
  // and the pattern lets a wrong offset show in a range.
  for (int i = 0; i < 1000; ++i) video += static_cast<char>('a' + i % 26);
  put_blob(f.blobs / "clips/v.mp4", video);
  // Sends an opening through the core as a client would and returns its "playback" object, or the
  // error. The key goes into the JSON unescaped, so it must not hold quotes or backslashes.
  auto open = [&](const std::string& key) {
    auto request = core_request::read_core_request(
        *json::parse(R"({"op":"data.media.open","window_id":"win","media":{"blob":")" + key + "\"}}"));
    auto reply = core::run_core_request(*f.core, std::move(*request));
    if (!reply) return Result<json::Value, CoreError>(Err(reply.error()));
    return Result<json::Value, CoreError>(json::parse(core_request::write_core_response(*reply))->at("playback"));
  };
  auto pb = open("clips/v.mp4");
  ASSERT_TRUE(pb) << pb.error().message;
  ASSERT_EQ(pb->at("kind").as_string(), "stream");
  EXPECT_EQ(pb->at("mime").as_string(), "video/mp4");
  const std::string url(pb->at("url").as_string());
  EXPECT_EQ(fetch_with_curl(url, {}), std::make_pair(200, video));
  // The valid positions are 0 to 999. A range from 990 yields the last 10 bytes with 206, while
  // one from 1000 begins past the end and yields 416.
  EXPECT_EQ(fetch_with_curl(url, {"-H", "Range: bytes=990-"}), std::make_pair(206, video.substr(990)));
  EXPECT_EQ(fetch_with_curl(url, {"-H", "Range: bytes=1000-"}).first, 416);
  // A missing one is refused at opening; pictures are still sent inline.
  EXPECT_EQ(open("clips/none.mp4").error().id, "MEDIA_BLOB_PATH_NOT_FOUND");
  put_blob(f.blobs / "p.png", f.png);
  EXPECT_EQ(open("p.png")->at("kind").as_string(), "inline");
  // A changed one is refused, and the page can ask why.
  put_blob(f.blobs / "clips/v.mp4", video + "more");
  // The file grew from 1000 to 1004 bytes after the opening, so the address given out for the old
  // file answers 409.
  EXPECT_EQ(fetch_with_curl(url, {}).first, 409);
  // The status line tells the page little, so the reason is asked for by the handle that came with
  // the opening.
  auto request = core_request::read_core_request(*json::parse(
      R"({"op":"data.media.status","window_id":"win","handle":")" + std::string(pb->at("handle").as_string()) + "\"}"));
  auto status = core::run_core_request(*f.core, std::move(*request));
  ASSERT_TRUE(status);
  EXPECT_EQ(json::parse(core_request::write_core_response(*status))->at("error").at("id").as_string(),
            "MEDIA_STREAM_FILE_CHANGED");
}

// Takes every descriptor the process may still open but `free` (under a lowered soft limit), and gives
// them back and the limit as it was when it goes.
class DescriptorsTaken {
 public:
  explicit DescriptorsTaken(int free) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    // The highest number in use sets the new limit, so that descriptors already open stay below
    // it.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) highest = std::max(highest, std::stoi(e.path().filename()));
    rlimit low = saved_;
    // Keeps the loop below short: with 20 as the highest number the limit is 84, whatever the
    // process was allowed before. The minimum means that the soft limit is never raised.
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 64);
    ::setrlimit(RLIMIT_NOFILE, &low);
    // Each open takes the lowest free number, so gaps are filled too, and the loop ends at the
    // first open that fails.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    // Gives back the requested count, or fewer if fewer were taken.
    for (int i = 0; i < free && !held_.empty(); ++i) {
      ::close(held_.back());
      held_.pop_back();
    }
  }
  ~DescriptorsTaken() {
    // Only the descriptors opened here are closed; those the process had before are left alone.
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

// With threads or descriptors running out, a stream server that cannot start (its event loop or its listener) is a
// failure of the opening: the core goes on, nothing is left in the server's place, and the first opening
// with descriptors to spare starts it.
TEST(MediaSources, AStreamServerThatCannotStartIsTriedAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own type checks need descriptors, so none may run out under them";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers' own type checks need descriptors, so none may run out under them";
#endif
#endif
  SourcesFixture f;
  std::string video;
  for (int i = 0; i < 1000; ++i) video += static_cast<char>('a' + i % 26);
  put_blob(f.blobs / "clips/v.mp4", video);
  auto open = [&] {
    auto request = core_request::read_core_request(
        *json::parse(R"({"op":"data.media.open","window_id":"win","media":{"blob":"clips/v.mp4"}})"));
    auto reply = core::run_core_request(*f.core, std::move(*request));
    if (!reply) return Result<json::Value, CoreError>(Err(reply.error()));
    return Result<json::Value, CoreError>(json::parse(core_request::write_core_response(*reply))->at("playback"));
  };
  std::set<std::string> start_failures;
  // No thread for the server's runtime: the same refusal, and the slot stays empty for the next try.
  if (auto threads = test_support::ThreadLimit::set(::getpid(), 0)) {
    auto refused = open();
    // Lifted before any check, so that an early return from the test cannot leave the process
    // without new threads.
    threads->lift();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().id.value_or(""), "MEDIA_STREAM_RUNTIME_START_FAILED") << refused.error().message;
    EXPECT_NE(refused.error().message.find("원인: "), std::string::npos) << refused.error().message;
  }
  // Raises the spare descriptors one at a time, because the number used up before the server's
  // start is not known. With very few, an opening may fail earlier with some other error, which is
  // not counted.
  for (int free = 0; free < 16; ++free) {
    std::optional<Result<json::Value, CoreError>> opened;
    {
      // The inner block gives the descriptors back before the result is examined, while the result
      // itself lives outside it.
      DescriptorsTaken taken(free);
      opened.emplace(open());
    }
    // The first success ends the search, as the server is running from then on.
    if (*opened) break;
    const CoreError& e = opened->error();
    const std::string id = e.id.value_or("");
    if (id.rfind("MEDIA_STREAM_", 0) == 0) {
      EXPECT_TRUE(id == "MEDIA_STREAM_LISTEN_FAILED" || id == "MEDIA_STREAM_RUNTIME_START_FAILED") << id;
      EXPECT_NE(e.message.find("원인: "), std::string::npos) << e.message;
      start_failures.insert(id);
    }
  }
  // Without this the test would pass even if each failure had come before the server's start and
  // nothing of interest had been tried.
  EXPECT_FALSE(start_failures.empty()) << "no opening reached the server's start short of descriptors";
  // Descriptors are plentiful again, so an opening has to work whatever failed before it.
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error().message;
  // curl is needed only for this last fetch, so without it the test ends with its earlier checks
  // counted and is not marked as skipped.
  if (!test_support::on_path("curl")) return;
  EXPECT_EQ(fetch_with_curl(std::string(opened->at("url").as_string()), {}), std::make_pair(200, video));
}

// A stream of a stored file is served only while the blob store describes it as at its opening: the
// same app and version with the same storage declaration, even when its folder stays where it was.
TEST(MediaSources, AStoredVideoWhoseStorageChangedIsRefused) {
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  struct Case {
    const char* name;
    std::function<void(SourcesFixture&)> change;
    int status;
  } cases[] = {
      {"nothing", [](SourcesFixture&) {}, 200},
      {"another app", [](SourcesFixture& f) { f.blob_app = "b"; }, 409},
      {"another app version", [](SourcesFixture& f) { f.blob_version = 2; }, 409},
      {"other prefixes", [](SourcesFixture& f) { f.storage.prefixes = {"clips/"}; }, 409},
      {"kept per window", [](SourcesFixture& f) { f.storage.scope = def::DeviceStorageScope::Window; }, 409},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case, so one change does not carry over into the next.
    SourcesFixture f;
    put_blob(f.blobs / "clips/v.mp4", "some video bytes");
    auto request = core_request::read_core_request(
        *json::parse(R"({"op":"data.media.open","window_id":"win","media":{"blob":"clips/v.mp4"}})"));
    auto reply = core::run_core_request(*f.core, std::move(*request));
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
    auto pb = json::parse(core_request::write_core_response(*reply))->at("playback");
    // Made between the opening and the fetch, and the file is not touched, so a 409 can only come
    // from the changed description.
    c.change(f);
    EXPECT_EQ(fetch_with_curl(std::string(pb.at("url").as_string()), {}).first, c.status) << c.name;
    auto asked = core_request::read_core_request(*json::parse(
        R"({"op":"data.media.status","window_id":"win","handle":")" + std::string(pb.at("handle").as_string()) + "\"}"));
    auto status = core::run_core_request(*f.core, std::move(*asked));
    ASSERT_TRUE(status) << c.name;
    auto error = json::parse(core_request::write_core_response(*status))->at("error");
    if (c.status == 200) {
      EXPECT_TRUE(error.is_null()) << c.name << ": " << json::to_string(error);
    } else {
      ASSERT_TRUE(error.is_object()) << c.name;
      // A different id from that of a changed file, so the page can tell the two reasons for a 409
      // apart.
      EXPECT_EQ(error.at("id").as_string(), "MEDIA_BLOB_AUTHORITY_CHANGED") << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::media
