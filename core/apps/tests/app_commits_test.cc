// Commits of apps from the registry server and from imported definitions: the link-generation guard,
// the app list of the event stream and imported definitions.
#include <gtest/gtest.h>

#include "core/state/testing/link_statuses.h"
#include "contract/error/catalogue_gen.h"
#include "contract/core_request/core_request.h"
#include "core/apps/app_commits.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

using testing::test_app;
using testing::test_app_version;

class CountingWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override {
    ++writes;
    return Ok();
  }
  int writes = 0;
};

struct Fixture {
  // The Core owns the writer; this pointer is taken before ownership moves and is valid only while
  // `core` lives.
  CountingWriter* writer;
  std::unique_ptr<Core> core;
  int events = 0;
  explicit Fixture(CoreState s = CoreState()) {
    auto w = std::make_unique<CountingWriter>();
    writer = w.get();
    core = std::make_unique<Core>(std::move(s), std::move(w));
    // Counts events of every kind, so an expected 0 means that nothing at all was announced.
    core->events().add_event_sink([this](const CoreEvent&) { ++events; });
  }
  // Copies the whole state out, so the result stays usable after the read ends but does not follow
  // later commits; call it again after each one.
  CoreState state() { return core->store().read([](const CoreState& s) { return s; }); }
};

// Record and version get the same id and number, because a registry app whose parts disagree is
// skipped.
registry::RegistryApp received(std::string id, std::uint32_t v) { return {test_app(id, v), test_app_version(id, v)}; }

TEST(AppCommits, StaleDataChangesNothing) {
  Fixture f;
  const auto gen = f.core->link_generation();
  f.core->next_link_generation();
  // Stale data is not an error: both calls succeed and say through their value, false or `applied`
  // being false, that nothing was taken. That is why the results are dereferenced here.
  EXPECT_FALSE(*commit_app_published(*f.core, gen, received("a", 1)));
  EXPECT_FALSE(commit_apps_snapshot(*f.core, gen, {received("a", 1)}, {})->applied);
  EXPECT_EQ(f.events, 0);
  EXPECT_EQ(f.writer->writes, 0);
  EXPECT_TRUE(f.state().shared.apps.empty());
}

TEST(AppCommits, AppsSnapshotAppliesDeletesAndConnects) {
  CoreState s;
  // "store" is a built-in app and is both received, at version 9, and listed for deletion below;
  // it must come through at version 1. "old" is an ordinary app and goes.
  s.shared.apps = {test_app("old", 1), test_app("store", 1)};
  s.shared.app_versions = {test_app_version("old", 1)};
  s.registry_connecting = true;
  Fixture f(s);
  f.core->set_current_link(LinkFile{false, LinkMode::Embedded, 1, "http://127.0.0.1:5", "dev", "내 PC", "tok"});
  const auto gen = f.core->link_generation();
  auto r = commit_apps_snapshot(*f.core, gen, {received("a", 2), received("store", 9)}, {"old", "store"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->applied);
  EXPECT_EQ(r->snapshot_epoch, 1u);
  CoreState after = f.state();
  ASSERT_EQ(after.shared.apps.size(), 2u);  // the built-in app is neither replaced nor removed
  EXPECT_EQ(after.shared.apps[0].id, "store");
  EXPECT_EQ(after.shared.apps[0].current_version, 1u);
  EXPECT_EQ(after.shared.apps[1].id, "a");
  // The snapshot commit itself turns the link to connected, filling mode, address and device name
  // from the link file. The token "tok" is not part of this status.
  EXPECT_EQ(codec::to_text(after.link),
            R"({"state":"connected","mode":"embedded","server_url":"http://127.0.0.1:5","device_name":"내 PC"})");
  EXPECT_FALSE(after.registry_connecting);
  EXPECT_EQ(f.events, 1);
  // A snapshot without apps or deletions is still applied and advances the epoch from 1 to 2.
  EXPECT_EQ(commit_apps_snapshot(*f.core, gen, {}, {})->snapshot_epoch, 2u);

  // Applying snapshots does not advance the link generation, so the `gen` read at the start is
  // still accepted.
  ASSERT_TRUE(commit_app_published(*f.core, gen, received("b", 1)));
  EXPECT_EQ(f.state().shared.apps.back().id, "b");
}

TEST(AppCommits, Imports) {
  Fixture f;
  const std::string text = R"({"id":"mine","name":"M","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})";
  auto imported = commit_import_app_definition(*f.core, text);
  ASSERT_TRUE(imported);
  EXPECT_EQ(f.events, 1);
  // The refused text leaves the event count at the 1 of the successful import.
  auto refused = commit_import_app_definition(*f.core, "{");
  EXPECT_EQ(refused.error().id, "APP_DEFINITION_JSON_INVALID");
  EXPECT_EQ(f.events, 1);

  EXPECT_TRUE(*commit_imported_registry_app(*f.core, received("up", 1)));
  // Receiving the identical app again succeeds but reports false, since it changes nothing.
  EXPECT_FALSE(*commit_imported_registry_app(*f.core, received("up", 1)));
}

// Answers every exchange with one reply and keeps what was sent.
class OneReply : public RegistryClient {
 public:
  OneReply(std::uint16_t status, std::string body) {
    reply_.status = status;
    reply_.body = std::move(body);
  }
  // Status 0 stands for an exchange that fails before any reply. Its error text contains "tok",
  // the token of the test's link, so the test can see that the token is masked in the error
  // detail.
  Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
    sent.push_back(r);
    if (reply_.status == 0) return Err(std::string("refused with tok in the text"));
    return reply_;
  }
  std::vector<HttpExchange> sent;

 private:
  HttpReply reply_;
};

TEST(AppCommits, AppImportRequest) {
  const std::string definition = R"({"id":"mine","name":"M","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})";
  // Takes the whole path from JSON through the request reader to dispatch, so the import is tested
  // as a caller would send it.
  auto request = [&](Core& core) {
    json::Value r = json::Value::object({{"op", json::Value("app.import")}, {"definition_json", json::Value(definition)}});
    return run_core_request(core, *core_request::read_core_request(r));
  };
  // The link file is the same in every linked case; only the status name and the client's reply
  // vary, so a different outcome comes from one of those two.
  auto with_link = [](Fixture& f, const char* state, std::shared_ptr<RegistryClient> client) {
    f.core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example:8", "dev", "PC", "tok"});
    f.core->change_memory([&](CoreState& s) {
      s.link = qv::core::testing::link_status_named(state);
      return true;
    });
    f.core->set_registry(std::move(client));
  };

  // Unlinked: a custom app in the local state.
  Fixture unlinked;
  auto local = request(*unlinked.core);
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_NE(core_request::write_core_response(*local).find(R"("app":{"id":"mine","name":"M","current_version":1)"),
            std::string::npos);
  EXPECT_EQ(unlinked.state().shared.apps.size(), 1u);

  // Linked: the server stores it; its answer is applied.
  const std::string answer = R"({"app":{"id":"mine","name":"M","current_version":4,"created_at":"c","updated_at":"u"},"version":{"app_id":"mine","version":4,"created_at":"c","definition":)" +
                             definition + "}}";
  // A local import of a new app starts at version 1, so the 4 found in the state afterwards can
  // only come from the server's answer.
  Fixture linked;
  auto server = std::make_shared<OneReply>(200, answer);
  with_link(linked, "connected", server);
  ASSERT_TRUE(request(*linked.core));
  ASSERT_EQ(server->sent.size(), 1u);
  EXPECT_EQ(server->sent[0].url, "http://srv.example:8/api/device/apps");
  EXPECT_EQ(linked.state().shared.apps.at(0).current_version, 4u);

  struct Case {
    const char* state;
    std::uint16_t status;
    const char* body;
    const char* id;
    const char* last_detail;
  } cases[] = {
      {"pairing", 200, "{}", "APP_IMPORT_SERVER_NOT_CONNECTED", nullptr},
      {"offline", 200, "{}", "APP_IMPORT_SERVER_NOT_CONNECTED", nullptr},  // a remote link that is offline
      {"connected", 401, "", "CONN_LINK_IMPORT_UNAUTHORIZED", "HTTP 401; host=srv.example"},
      {"connected", 404, "", "CONN_LINK_IMPORT_NOT_FOUND", nullptr},
      {"connected", 0, "", "CONN_LINK_IMPORT_UNREACHABLE", "요청 전송 실패: refused with [가림] in the text; host=srv.example"},
      {"connected", 502, "", "CONN_LINK_IMPORT_REJECTED", "HTTP 502; host=srv.example"},
      {"connected", 200, R"({"app":{}})", "CONN_LINK_IMPORT_RESPONSE_READ_FAILED",
       "서버 응답을 읽지 못했습니다: missing field `id` at line 1 column 9; host=srv.example"},
  };
  // Each failing case starts from an empty state and must leave it empty. A null `last_detail`
  // means that the detail is not compared. The details name the host alone, srv.example, although
  // the link's address also has port 8.
  for (const Case& c : cases) {
    Fixture f;
    auto client = std::make_shared<OneReply>(c.status, c.body);
    with_link(f, c.state, client);
    auto r = request(*f.core);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().id, c.id);
    if (c.last_detail) {
      ASSERT_FALSE(r.error().details.empty()) << c.id;
      EXPECT_EQ(r.error().details.back(), c.last_detail);
    }
    EXPECT_TRUE(f.state().shared.apps.empty()) << c.id;
  }

  // The answer is read from its text as one record: a repeated member or text after it is refused and
  // nothing is stored (read as a parsed value, the last "app" would have won).
  const std::string app4 = answer.substr(1, answer.find(R"(,"version")") - 1);
  const std::string app9 = std::string(R"("app":{"id":"mine","name":"M","current_version":9,"created_at":"c","updated_at":"u"})");
  // The first body holds "app" twice, with versions 4 and 9, followed by the untouched "version"
  // part of the answer. The second is the complete answer with another object after it.
  const struct {
    std::string body;
    std::string detail_part;
  } unread[] = {
      {"{" + app4 + "," + app9 + answer.substr(answer.find(R"(,"version")")), "duplicate field `app`"},
      {answer + " {}", "trailing characters"},
  };
  for (const auto& c : unread) {
    Fixture f;
    with_link(f, "connected", std::make_shared<OneReply>(200, c.body));
    auto r = request(*f.core);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().id, "CONN_LINK_IMPORT_RESPONSE_READ_FAILED");
    ASSERT_EQ(r.error().details.size(), 1u);
    // Searched as a part of the detail, so the wording around it is free to differ.
    EXPECT_NE(r.error().details[0].find(c.detail_part), std::string::npos) << r.error().details[0];
    EXPECT_TRUE(f.state().shared.apps.empty());
  }
}

}  // namespace
}  // namespace qv::core
