// Carrying the own server's data over to a linked account, over real HTTP on loopback: the own server's
// export and the linked server's import are answered by peers that write the bytes given here, so a
// body that breaks off after its head can be told from one that is not the expected record.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "core/entry/startup.h"
#include "core/linking/linking_feature.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"

namespace qv::linking {
namespace {

namespace cr = core_request;
using test_support::CannedPeer;

std::string answer(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
// A head that promises more body than comes before the connection closes.
std::string broken(const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: 400\r\nConnection: close\r\n\r\n{\"ass";
}

const std::string kBundle = R"({"assets":[],"apps":[],"layout":{},"values":[]})";
const std::string kResult = R"({"imported":3,"skipped":["x"]})";

TEST(LocalTransfer, TheRepliesOfTheExportAndTheImport) {
  struct Case {
    const char* name;
    std::string exported, imported;
    const char* id;             // the error, or none for a transfer that went through
    const char* detail_prefix;  // how the error's one detail begins
  } cases[] = {
      {"export broken off", broken("200 OK"), answer("200 OK", kResult), "SERVER_SYNC_RESPONSE_UNREACHABLE",
       "HTTP 200 OK; host=127.0.0.1; "},
      {"export not the record", answer("200 OK", "[1]"), answer("200 OK", kResult), "SERVER_SYNC_RESPONSE_INVALID",
       "HTTP 200 OK; host=127.0.0.1; "},
      {"export refused", answer("503 Service Unavailable", "{}"), answer("200 OK", kResult),
       "SERVER_SYNC_LOCAL_READ_REJECTED", "HTTP 503; host=127.0.0.1"},
      {"import broken off", answer("200 OK", kBundle), broken("200 OK"), "SERVER_SYNC_RESPONSE_UNREACHABLE",
       "HTTP 200 OK; host=127.0.0.1; "},
      {"import refused", answer("200 OK", kBundle), answer("401 Unauthorized", "{}"), "SERVER_SYNC_REJECTED",
       "HTTP 401; host=127.0.0.1"},
      {"import too large, body broken off", answer("200 OK", kBundle), broken("413 Payload Too Large"),
       "SERVER_SYNC_UNREACHABLE", ""},
      {"both answer", answer("200 OK", kBundle), answer("200 OK", kResult), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir tmp;
    CannedPeer own(c.exported), linked(c.imported);
    ASSERT_GT(own.port(), 0);
    ASSERT_GT(linked.port(), 0);
    core::CoreStartConfig config;
    config.data_dir = tmp.path / "data";
    config.device_name = "pc";
    auto started = core::core_start(std::move(config));
    ASSERT_TRUE(started) << started.error().message;
    std::unique_ptr<core::Core> core = std::move(*started);
    core->set_current_link(core::LinkFile{false, core::LinkMode::Remote, 1, linked.url(), "dev", "pc", "remote-token"});
    LinkSettings settings;
    settings.device_name = "pc";
    settings.local_server = LocalServer{own.url(), "own-dev", "own-token"};
    auto feature = attach_linking(*core, settings);
    auto r = handle_linking_request(*feature, core::CoreRequest(cr::LinkSyncLocalToRemote{}));
    if (c.id) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().id, std::optional<std::string>(c.id)) << r.error().message;
      ASSERT_EQ(r.error().details.size(), 1u);
      EXPECT_TRUE(r.error().details[0].starts_with(c.detail_prefix)) << r.error().details[0];
      EXPECT_EQ(r.error().details[0].find("token"), std::string::npos) << r.error().details[0];
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->get<cr::reply::LinkSyncLocalToRemote>().result.imported, 3u);
    }
    core->shut_down();
  }
}

// The export and the import answered in memory; while the import is under way the core's link is
// replaced under the same generation (a change of server whose caller moved the generation on before
// the transfer began), as `during_import` does.
class ReplacingServer : public core::RegistryClient {
 public:
  std::function<void()> during_import;
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& x) override {
    core::HttpReply r;
    r.status = 200;
    if (x.method == "GET") {
      r.body = kBundle;
    } else {
      if (during_import) during_import();
      r.body = kResult;
    }
    return r;
  }
};

TEST(LocalTransfer, ALinkReplacedMeanwhileKeepsItsGenerationAndRecordsNothing) {
  test_support::TempDir tmp;
  core::CoreStartConfig config;
  config.data_dir = tmp.path / "data";
  config.device_name = "pc";
  auto started = core::core_start(std::move(config));
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<core::Core> core = std::move(*started);
  auto server = std::make_shared<ReplacingServer>();
  core->set_registry(server);
  core->set_current_link(core::LinkFile{false, core::LinkMode::Remote, 1, "http://a.example", "dev", "pc", "token-a"});
  const core::LinkFile other{false, core::LinkMode::Remote, 1, "http://b.example", "dev-b", "pc", "token-b"};
  server->during_import = [&] { core->set_current_link(other); };
  LinkSettings settings;
  settings.device_name = "pc";
  settings.local_server = LocalServer{"http://own.example", "own-dev", "own-token"};
  auto feature = attach_linking(*core, settings);
  const std::uint64_t generation = core->link_generation();
  auto r = handle_linking_request(*feature, core::CoreRequest(cr::LinkSyncLocalToRemote{}));
  ASSERT_TRUE(r) << r.error().message;  // the import happened on the server: its result is the answer
  EXPECT_EQ(r->get<cr::reply::LinkSyncLocalToRemote>().result.imported, 3u);
  // The work of the link that is current now goes on: its generation has not moved.
  EXPECT_EQ(core->link_generation(), generation);
  EXPECT_EQ(*core->current_link(), other);
  EXPECT_FALSE(core->store().read([](const core::CoreState& s) { return s.last_transfer.has_value(); }));
  core->shut_down();
}

// A stop of the core ends a transfer whose peer takes the request and never answers, rather than
// waiting out the transfer's long time-out.
TEST(LocalTransfer, AStopEndsATransferWhosePeerNeverAnswers) {
  struct Case {
    const char* name;
    std::optional<std::string> exported, imported;
    bool import_stalls;
  } cases[] = {
      {"the export stalls", std::nullopt, answer("200 OK", kResult), false},
      {"the import stalls", answer("200 OK", kBundle), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir tmp;
    CannedPeer own(c.exported), linked(c.imported);
    ASSERT_GT(own.port(), 0);
    ASSERT_GT(linked.port(), 0);
    core::CoreStartConfig config;
    config.data_dir = tmp.path / "data";
    config.device_name = "pc";
    auto started = core::core_start(std::move(config));
    ASSERT_TRUE(started) << started.error().message;
    std::unique_ptr<core::Core> core = std::move(*started);
    core->set_current_link(core::LinkFile{false, core::LinkMode::Remote, 1, linked.url(), "dev", "pc", "remote-token"});
    LinkSettings settings;
    settings.device_name = "pc";
    settings.local_server = LocalServer{own.url(), "own-dev", "own-token"};
    auto feature = attach_linking(*core, settings);
    auto transfer = std::async(std::launch::async, [&] {
      return handle_linking_request(*feature, core::CoreRequest(cr::LinkSyncLocalToRemote{}));
    });
    CannedPeer& stalled = c.import_stalls ? linked : own;
    ASSERT_TRUE(test_support::eventually([&] { return stalled.requests() >= 1; }));
    auto stopping = std::async(std::launch::async, [&] { core->shut_down(); });
    // Far below the transfer's own time-out: only a stop that ends the exchange gets here in time.
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto r = transfer.get();
    EXPECT_FALSE(r);
    stopping.wait();
  }
}

}  // namespace
}  // namespace qv::linking
