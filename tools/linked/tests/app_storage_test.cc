// App storage requests of a window through the core's dispatcher, against a started local server:
// entries and documents written, read, listed, moved and reset with the server's revisions; the
// refusals that come before any call; the declared default while the core is not linked; and the
// failures of the server road (a stale revision, a refused token, nobody listening).

#include <gtest/gtest.h>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/feature/app_storage.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/state.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "tools/linked/testing/linked_server.h"

namespace qv::runtime {
namespace {

constexpr const char* kNotes = R"json({"id":"notes","name":"노트","requires":{"blocks":40},
  "storage":{"entries":[
    {"id":"prefs","key":"prefs","collection":false,"kind":"json","label":"설정","presentation":"settings",
     "schema":{"type":"object","properties":{"theme":{"type":"string"}}},"default":{"theme":"light"}},
    {"id":"docs","key":"docs","collection":true,"kind":"md","label":"문서","presentation":"settings","default":null}]},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$storage.prefs.theme"}},
    {"type":"button","label":"dark","on_click":[{"set_storage":{"entry":"prefs","value":{"theme":"dark"}}}]}]}})json";

// The storage of a built-in app: a fixed entry and a collection bound to the workspace, and a fixed
// entry that is not.
constexpr const char* kWeatherStorage = R"json({"entries":[
    {"id":"prefs","key":"prefs/{workspace_id}","collection":false,"kind":"json","label":"설정","presentation":"hidden",
     "schema":{"type":"object","properties":{"unit":{"type":"string"}}},"default":{"unit":"c"}},
    {"id":"draft","key":"draft","collection":false,"kind":"md","label":"초안","presentation":"hidden","default":""},
    {"id":"notes","key":"notes/{workspace_id}","collection":true,"kind":"md","label":"노트","presentation":"hidden",
     "default":""}]})json";

std::string weather_definition() {
  return std::string(R"json({"id":"weather","name":"날씨","requires":{"blocks":40},"storage":)json") + kWeatherStorage +
         R"json(,"ui":{"type":"text","value":"hi"}})json";
}

constexpr const char* kPlain = R"json({"id":"plain","name":"P","requires":{"blocks":40},
  "ui":{"type":"text","value":"hi"}})json";

// A started local server that knows the app "notes" and the workspace "w1" of its own account, and a
// core linked to it (link status as given) with the windows "win" (notes), "bare" (an app without
// storage), "lost" (on a desktop that is gone) and "bw" (the built-in app "weather", whose storage the
// server knows as registered by the shell).
struct Linked {
  qv::test_support::LinkedServer server;
  std::unique_ptr<test_support::RuntimeCore> runtime;
  core::Core* core = nullptr;
  DataRuntimeFeature* feature = nullptr;

  explicit Linked(const char* link_state = "connected") {
    server.add_workspace("w1");
    server.publish(kNotes);
    auto& state = server.state();
    auto weather = codec::from_text<def::StorageDecl>(kWeatherStorage);
    EXPECT_TRUE(weather) << (weather ? "" : weather.error().text());
    auto registered = apps::register_builtin_runtime_specs(state, {apps::BuiltinRuntimeSpec{"weather", 1, *weather, {}}});
    if (!registered) {
      std::string why = registered.error().message;
      for (const auto& d : registered.error().details) why += "\n  " + d;
      ADD_FAILURE() << why;
    }
    core::CoreState s;
    s.shared.app_versions.push_back(test_support::app_version("notes", kNotes));
    s.shared.app_versions.push_back(test_support::app_version("plain", kPlain));
    s.shared.app_versions.push_back(test_support::app_version("weather", weather_definition()));
    core::Desktop d;
    d.id = "d1";
    d.workspace_id = "w1";
    s.shared.desktops.push_back(d);
    s.shared.windows = {test_support::app_window("win", "notes", {}, "d1"),
                        test_support::app_window("bare", "plain", {}, "d1"),
                        test_support::app_window("lost", "notes", {}, "gone"),
                        test_support::app_window("bw", "weather", {}, "d1")};
    // An offline link with a reason is not start-up waiting: requests are answered at once.
    s.link = std::string_view(link_state) == "offline" ? qv::core::testing::link_offline_with_reason()
                                                        : qv::core::testing::link_status_named(link_state);
    s.sync.merged = true;  // the layout is in step with the server
    runtime = std::make_unique<test_support::RuntimeCore>(std::move(s));
    core = runtime->core.get();
    if (std::string_view(link_state) != "unlinked") {
      server.link(*core);
    }
    runtime->attach();
    feature = runtime->feature.get();
  }
  ~Linked() {
    runtime->shut_down();
    server.stop();
  }

  Result<json::Value, CoreError> request(std::string_view text) { return runtime->request(text); }
  // The reply's member `name` (a path of member names) as compact JSON.
  std::string ok(std::string_view text, std::initializer_list<std::string_view> path) {
    auto r = request(text);
    EXPECT_TRUE(r) << text << " -> " << (r ? "" : r.error().id.value_or("") + " " + r.error().message);
    if (!r) return "";
    const json::Value* v = &*r;
    for (auto name : path) {
      v = v->find(name);
      if (v == nullptr) return "<missing>";
    }
    return json::to_string(*v);
  }
  std::string fails(std::string_view text) {
    auto r = request(text);
    EXPECT_FALSE(r) << text;
    return r ? "" : r.error().id.value_or("");
  }
};

std::string unquote(std::string s) { return s.size() >= 2 && s.front() == '"' ? s.substr(1, s.size() - 2) : s; }

TEST(AppStorageRequests, EntriesAndDocumentsGoThroughTheServerWithItsRevisions) {
  Linked t;
  // Nothing stored yet: the server answers the declared default.
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result"}),
            R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");
  std::string r1 = unquote(
      t.ok(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{"theme":"dark"}})", {"revision"}));
  ASSERT_FALSE(r1.empty());
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result"}),
            R"({"kind":"json","content":{"theme":"dark"},"revision":")" + r1 + R"(","exists":true})");
  // A write against a revision that is no longer current is the server's conflict, unchanged.
  auto stale = t.request(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{"theme":"x"},
                            "expected_revision":"0000"})");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, ErrorCode::Conflict);

  // A document: written, listed, read, moved, then reset with its revision.
  std::string d1 =
      unquote(t.ok(R"({"op":"storage.write","window_id":"win","entry":"docs","doc":"a.md","content":"# 가"})", {"revision"}));
  auto listed = json::parse(t.ok(R"({"op":"storage.list","window_id":"win","entry":"docs"})", {"result"}));
  ASSERT_TRUE(listed);
  const json::Value* items = listed->find("items");
  ASSERT_TRUE(items && items->is_array() && items->items().size() == 1u);
  EXPECT_EQ(json::to_string(*(*items)[0].find("doc")), R"("a.md")");
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"docs","doc":"a.md"})", {"result", "content"}),
            R"("# 가")");
  std::string moved = unquote(t.ok(R"({"op":"storage.move","window_id":"win","entry":"docs","from":"a.md","to":"b.md",
                                      "expected_revision":")" + d1 + R"("})",
                                   {"revision"}));
  EXPECT_EQ(t.fails(R"({"op":"storage.get","window_id":"win","entry":"docs","doc":"a.md"})"),
            "STORAGE_DOCUMENT_READ_NOT_FOUND");
  EXPECT_EQ(t.fails(R"({"op":"storage.reset","window_id":"win","entry":"docs","doc":"b.md"})"),
            "STORAGE_DOCUMENT_RESET_REVISION_REQUIRED");
  EXPECT_TRUE(t.request(R"({"op":"storage.reset","window_id":"win","entry":"docs","doc":"b.md","expected_revision":")" +
                        moved + R"("})"));
  // A single entry's reset goes to the server without a revision too (which finds a value stored and
  // refuses); with the current one the default is back.
  auto blind = t.request(R"({"op":"storage.reset","window_id":"win","entry":"prefs"})");
  ASSERT_FALSE(blind);
  EXPECT_EQ(blind.error().code, ErrorCode::Conflict);
  EXPECT_EQ(t.ok(R"({"op":"storage.reset","window_id":"win","entry":"prefs","expected_revision":")" + r1 + R"("})",
                 {"revision"}),
            "null");
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result", "exists"}), "false");

  // The window's snapshot names the bucket and the declared entries.
  auto snapshot = load_app_storage_snapshot(*t.core, "win");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  EXPECT_FALSE(snapshot->bucket_id.empty());
}

TEST(AppStorageRequests, AChoiceAppliedToAnEntryShowsOnlyWhileTheEntryIsNotStored) {
  Linked t;
  t.core->applied_choices().remember("notes", "prefs", "dark");
  t.core->applied_choices().remember("other", "prefs", "other app");
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result"}),
            R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false,"choice":"dark"})");
  ASSERT_TRUE(t.request(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{"theme":"blue"}})"));
  // Stored now: the reply is the server's, the remembered choice is not shown.
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result", "choice"}), "<missing>");

  storage::StorageReadReply stored;
  stored.exists = true;
  stored.choice = "server";
  EXPECT_EQ(overlay_applied_choice(*t.core, "notes", "prefs", stored).choice, "server");
  storage::StorageReadReply missing;
  missing.choice = "stale";
  EXPECT_EQ(overlay_applied_choice(*t.core, "notes", "prefs", missing).choice, "dark");
  t.core->applied_choices().forget("notes", "prefs");
  EXPECT_EQ(overlay_applied_choice(*t.core, "notes", "prefs", missing).choice, std::nullopt);
}

TEST(AppStorageRequests, AWindowReadsAndWritesItsEntriesThroughTheServer) {
  Linked t;
  std::string r1 = unquote(
      t.ok(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{"theme":"blue"}})", {"revision"}));
  ASSERT_TRUE(t.request(R"({"op":"data.attach","window_id":"win","dormant":[]})"));
  t.feature->runtime->wait_idle();
  EXPECT_EQ(t.ok(R"({"op":"data.read","window_id":"win"})", {"view", "values", "/ui/children/0/value"}),
            R"({"status":"ready","value":"blue"})");
  // The step writes over the revision the window holds; the window shows the value at once.
  ASSERT_TRUE(t.request(R"({"op":"data.act","window_id":"win","pointer":"/ui/children/1/on_click","event":null})"));
  t.feature->runtime->wait_idle();
  EXPECT_EQ(t.ok(R"({"op":"data.read","window_id":"win"})", {"view", "values", "/ui/children/0/value"}),
            R"({"status":"ready","value":"dark"})");
  std::string r2 = unquote(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result", "revision"}));
  EXPECT_NE(r2, r1);
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs"})", {"result", "content"}),
            R"({"theme":"dark"})");
}

TEST(AppStorageRequests, RefusalsComeBeforeAnyCall) {
  Linked t;
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"op":"storage.get","window_id":"nobody","entry":"prefs"})", "STORAGE_WINDOW_NOT_FOUND"},
      {R"({"op":"storage.get","window_id":"lost","entry":"prefs"})", "STORAGE_DESKTOP_NOT_FOUND"},
      {R"({"op":"storage.write","window_id":"bare","entry":"prefs","content":1})", "STORAGE_DECLARATION_MISSING"},
      {R"({"op":"storage.get","window_id":"win","entry":"other"})", "STORAGE_ENTRY_NOT_DECLARED"},
      {R"({"op":"storage.get","window_id":"win","entry":"prefs","doc":"a"})", "STORAGE_READ_DOCUMENT_NAME_NOT_ALLOWED"},
      {R"({"op":"storage.write","window_id":"win","entry":"prefs","doc":"a","content":{}})",
       "STORAGE_WRITE_DOCUMENT_NAME_NOT_ALLOWED"},
      {R"({"op":"storage.reset","window_id":"win","entry":"prefs","doc":"a"})", "STORAGE_RESET_DOCUMENT_NAME_NOT_ALLOWED"},
      {R"({"op":"storage.list","window_id":"win","entry":"prefs"})", "STORAGE_COLLECTION_LIST_REQUIRED"},
      {R"({"op":"storage.move","window_id":"win","entry":"prefs","from":"a","to":"b","expected_revision":"r"})",
       "STORAGE_COLLECTION_MOVE_REQUIRED"},
      {R"({"op":"storage.get","window_id":"win","entry":"docs"})", "STORAGE_DOCUMENT_NAME_REQUIRED"},
      {R"({"op":"storage.write","window_id":"win","entry":"docs","doc":"../x","content":"a"})",
       "STORAGE_DOCUMENT_NAME_INVALID"},
      {R"({"op":"storage.write","window_id":"win","entry":"docs","doc":"a.md","content":5})", "STORAGE_WRITE_MD_NOT_STRING"},
      // Names are checked before the window is looked for.
      {R"({"op":"storage.move","window_id":"nobody","entry":"docs","from":"a","to":"../b","expected_revision":"r"})",
       "STORAGE_DOCUMENT_MOVE_NAME_INVALID"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.fails(c.request), c.error) << c.request;
}

TEST(AppStorageRequests, WithoutALinkReadsAnswerTheDeclaredDefault) {
  Linked unlinked("unlinked");
  EXPECT_EQ(unlinked.ok(R"({"op":"storage.get","window_id":"win","entry":"prefs","doc":"ignored"})", {"result"}),
            R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");
  EXPECT_EQ(unlinked.fails(R"({"op":"storage.get","window_id":"win","entry":"docs","doc":"a"})"),
            "STORAGE_OFFLINE_COLLECTION_UNAVAILABLE");
  EXPECT_EQ(unlinked.fails(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{}})"),
            "STORAGE_SERVER_NOT_CONNECTED");
  EXPECT_TRUE(app_storage_offline(*unlinked.core));

  Linked offline("offline");
  EXPECT_FALSE(app_storage_offline(*offline.core));
  EXPECT_EQ(offline.fails(R"({"op":"storage.get","window_id":"win","entry":"prefs"})"), "STORAGE_SERVER_NOT_CONNECTED");
  // Pairing counts as not linked only while no link record is held.
  const struct {
    const char* state;
    bool link_held;
    bool offline;
    const char* read;  // "" when the default is answered
  } cases[] = {
      {"pairing", false, true, ""},
      {"pairing", true, false, "STORAGE_SERVER_NOT_CONNECTED"},
      {"revoked", false, false, "STORAGE_SERVER_NOT_CONNECTED"},
      {"connected", false, false, "STORAGE_SERVER_NOT_CONNECTED"},
  };
  for (const auto& c : cases) {
    Linked t(c.state);
    if (!c.link_held) t.core->set_current_link(std::nullopt);
    EXPECT_EQ(app_storage_offline(*t.core), c.offline) << c.state << " " << c.link_held;
    auto r = t.request(R"({"op":"storage.get","window_id":"win","entry":"prefs"})");
    EXPECT_EQ(r ? std::string() : r.error().id.value_or("?"), c.read) << c.state << " " << c.link_held;
  }
}

TEST(AppStorageRequests, ServerRoadFailuresBecomeStorageErrors) {
  {
    // A token the server does not know: the link is revoked before the error is answered, as the event
    // stream revokes it: the local server's link is dropped with the sync record, its threads end.
    Linked t;
    auto link = *t.core->current_link();
    link.token = "not-a-device-token";
    t.core->set_current_link(link);
    const auto generation = t.core->link_generation();
    EXPECT_EQ(t.fails(R"({"op":"storage.get","window_id":"win","entry":"prefs"})"), "STORAGE_SERVER_UNAUTHORIZED");
    EXPECT_FALSE(t.core->current_link());
    EXPECT_GT(t.core->link_generation(), generation);
    EXPECT_FALSE(t.core->store().read([](const core::CoreState& s) { return s.sync.merged; }));
    std::string state = t.core->store().read([](const core::CoreState& s) { return qv::codec::to_text(s.link); });
    EXPECT_NE(state.find("\"revoked\""), std::string::npos) << state;
  }
  {
    // Nobody listening: a send failure whose one detail is a single line without the token.
    Linked t;
    auto link = *t.core->current_link();
    t.server.stop();
    auto r = t.request(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{}})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id.value_or(""), "STORAGE_SERVER_REQUEST_SEND_FAILED");
    ASSERT_EQ(r.error().details.size(), 1u);
    EXPECT_EQ(r.error().details[0].find('\n'), std::string::npos);
    EXPECT_EQ(r.error().details[0].find(link.token), std::string::npos);
  }
}

// The bodies the core sends are the storage request records: a revision the page did not give is
// written as null, never left out.
TEST(AppStorageRequests, RequestBodiesCarryANullRevisionWhenNoneIsGiven) {
  struct Recorder : core::RegistryClient {
    Result<core::HttpReply, std::string> exchange(const core::HttpExchange& r) override {
      sent.push_back(r.method + " " + r.url.substr(r.url.find("/api/")) + " " + r.body.value_or("-"));
      core::HttpReply reply;
      reply.status = 200;
      reply.body = answers.empty() ? std::string("{}") : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return reply;
    }
    std::vector<std::string> answers;
    std::vector<std::string> sent;
  };
  Linked t;
  auto recorder = std::make_shared<Recorder>();
  recorder->answers = {R"({"revision":"r1"})", R"({"revision":null})", R"({"revision":"d1"})", R"({"revision":"d1"})"};
  t.core->set_registry(recorder);
  EXPECT_EQ(t.ok(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{"theme":"dark"}})", {"revision"}),
            R"("r1")");
  EXPECT_EQ(t.ok(R"({"op":"storage.reset","window_id":"win","entry":"prefs"})", {"revision"}), "null");
  EXPECT_EQ(t.ok(R"({"op":"storage.write","window_id":"win","entry":"docs","doc":"a.md","content":"# a"})", {"revision"}),
            R"("d1")");
  EXPECT_EQ(t.ok(R"({"op":"storage.move","window_id":"win","entry":"docs","from":"a.md","to":"b.md",)"
                 R"("expected_revision":"d1"})",
                 {"revision"}),
            R"("d1")");
  EXPECT_EQ(recorder->sent,
            (std::vector<std::string>{
                R"(PUT /api/device/app-storage/notes/items/prefs?workspace_id=w1 {"content":{"theme":"dark"},"expected_revision":null})",
                R"(DELETE /api/device/app-storage/notes/items/prefs?workspace_id=w1 {"expected_revision":null})",
                R"(PUT /api/device/app-storage/notes/collections/docs/document?workspace_id=w1&doc=a.md {"content":"# a","expected_revision":null})",
                R"(POST /api/device/app-storage/notes/collections/docs/move?workspace_id=w1 {"from":"a.md","to":"b.md","expected_revision":"d1"})"}));
}

// The server's answers are read as their records from the reply text: a repeated member or a second
// value after the record is refused instead of the last value winning.
TEST(AppStorageRequests, AnswersAreReadFromTheirText) {
  struct OneAnswer : core::RegistryClient {
    Result<core::HttpReply, std::string> exchange(const core::HttpExchange&) override {
      core::HttpReply reply;
      reply.status = 200;
      reply.body = body;
      return reply;
    }
    std::string body;
  };
  const struct {
    const char* body;
    const char* detail_part;  // "" when the write succeeds
  } cases[] = {
      {R"({"revision":"r1"})", ""},
      {" {\"revision\":\"r1\"}\n", ""},
      {R"({"revision":"r1","revision":"r2"})", "duplicate field `revision`"},
      {R"({"revision":"r1"} {"revision":"r2"})", "trailing characters"},
      {R"(["r1","r2"])", "trailing characters"},
      // The reader's own text, without the member's name in front.
      {R"({"revision":})", "=expected value at line 1 column 13"},
  };
  Linked t;
  for (const auto& c : cases) {
    auto client = std::make_shared<OneAnswer>();
    client->body = c.body;
    t.core->set_registry(client);
    auto r = t.request(R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{}})");
    if (std::string(c.detail_part).empty()) {
      EXPECT_TRUE(r) << c.body;
      continue;
    }
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().id.value_or(""), "STORAGE_SERVER_REQUEST_READ_FAILED") << c.body;
    ASSERT_EQ(r.error().details.size(), 1u) << c.body;
    if (c.detail_part[0] == '=') EXPECT_EQ(r.error().details[0], c.detail_part + 1);
    else EXPECT_NE(r.error().details[0].find(c.detail_part), std::string::npos) << r.error().details[0];
  }
}

// A built-in app keeps its entries as app values under its key templates, filled with the window's
// workspace; the server needs that workspace on every call about a bound key, resets included.
TEST(AppStorageRequests, ABuiltInAppKeepsItsEntriesAsValuesOfTheWindowsWorkspace) {
  Linked t;
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"bw","entry":"prefs"})", {"result"}),
            R"({"kind":"json","content":{"unit":"c"},"revision":null,"exists":false})");
  std::string p1 =
      unquote(t.ok(R"({"op":"storage.write","window_id":"bw","entry":"prefs","content":{"unit":"f"}})", {"revision"}));
  ASSERT_FALSE(p1.empty());
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"bw","entry":"prefs"})", {"result"}),
            R"({"kind":"json","content":{"unit":"f"},"revision":")" + p1 + R"(","exists":true})");
  auto snapshot = load_app_storage_snapshot(*t.core, "bw");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->items.size(), 1u);
  EXPECT_EQ(snapshot->items[0].key, "prefs/w1");
  EXPECT_EQ(snapshot->items[0].entry_id, "prefs");
  EXPECT_EQ(snapshot->items[0].revision, p1);
  auto stale = t.request(R"({"op":"storage.write","window_id":"bw","entry":"prefs","content":{},"expected_revision":"0"})");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, ErrorCode::Conflict);
  EXPECT_TRUE(t.request(R"({"op":"storage.reset","window_id":"bw","entry":"prefs","expected_revision":")" + p1 + R"("})"));
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"bw","entry":"prefs"})", {"result", "exists"}), "false");

  std::string d1 = unquote(t.ok(R"({"op":"storage.write","window_id":"bw","entry":"draft","content":"# 초안"})", {"revision"}));
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"bw","entry":"draft"})", {"result", "content"}), R"("# 초안")");
  EXPECT_TRUE(t.request(R"({"op":"storage.reset","window_id":"bw","entry":"draft","expected_revision":")" + d1 + R"("})"));

  std::string n1 =
      unquote(t.ok(R"({"op":"storage.write","window_id":"bw","entry":"notes","doc":"a.md","content":"# a"})", {"revision"}));
  auto listed = json::parse(t.ok(R"({"op":"storage.list","window_id":"bw","entry":"notes"})", {"result", "items"}));
  ASSERT_TRUE(listed && listed->is_array() && listed->items().size() == 1u);
  EXPECT_EQ(json::to_string(*(*listed)[0].find("doc")), R"("a.md")");
  EXPECT_EQ(json::to_string(*(*listed)[0].find("revision")), "\"" + n1 + "\"");
  EXPECT_EQ(t.ok(R"({"op":"storage.get","window_id":"bw","entry":"notes","doc":"a.md"})", {"result"}),
            R"({"kind":"md","content":"# a","revision":")" + n1 + R"(","exists":true})");
  std::string n2 = unquote(t.ok(R"({"op":"storage.move","window_id":"bw","entry":"notes","from":"a.md","to":"b.md",)"
                                R"("expected_revision":")" + n1 + R"("})",
                                {"revision"}));
  EXPECT_EQ(t.fails(R"({"op":"storage.get","window_id":"bw","entry":"notes","doc":"a.md"})"),
            "STORAGE_DOCUMENT_READ_NOT_FOUND");
  EXPECT_TRUE(t.request(R"({"op":"storage.reset","window_id":"bw","entry":"notes","doc":"b.md","expected_revision":")" +
                        n2 + R"("})"));
  EXPECT_EQ(t.ok(R"({"op":"storage.list","window_id":"bw","entry":"notes"})", {"result", "items"}), "[]");
}

// A registry client that answers from a script (status and body, in order; a 500 once it runs out)
// and keeps what was sent: method, route with its query, body.
struct Scripted : core::RegistryClient {
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& r) override {
    sent.push_back(r.method + " " + r.url.substr(r.url.find("/api/device/") + 12) + " " + r.body.value_or("-"));
    core::HttpReply reply;
    reply.status = 500;
    if (!answers.empty()) {
      reply.status = answers.front().first;
      reply.body = answers.front().second;
      answers.erase(answers.begin());
    }
    return reply;
  }
  std::vector<std::pair<std::uint16_t, std::string>> answers;
  std::vector<std::string> sent;
};

// The reply's result or revision as compact JSON, or "! " and the error's id.
std::string outcome(const Result<json::Value, CoreError>& r) {
  if (!r) return "! " + r.error().id.value_or("?");
  const json::Value* v = r->find("result");
  if (v == nullptr) v = r->find("revision");
  return v ? json::to_string(*v) : "<none>";
}

// Which route each request of a built-in app takes, what the server's answers turn into, and when the
// app-value route's "not found" sends the request on to the app-storage route.
TEST(AppStorageRequests, BuiltInAppRoutesAndHowTheirAnswersAreChecked) {
  using Answers = std::vector<std::pair<std::uint16_t, std::string>>;
  const std::string value = R"({"bucket_id":"b","exists":true)";
  const std::string server_error = R"({"id":"STORAGE_READ_APP_NOT_FOUND","code":"not_found","message":"m","details":[]})";
  const std::string get_prefs = R"({"op":"storage.get","window_id":"bw","entry":"prefs"})";
  const std::string get_draft = R"({"op":"storage.get","window_id":"bw","entry":"draft"})";
  const std::string get_doc = R"({"op":"storage.get","window_id":"bw","entry":"notes","doc":"a.md"})";
  const std::string prefs = "GET app-values/weather/prefs/w1 -";
  const std::string doc = "GET app-values/weather/notes/w1/a.md?workspace_id=w1 -";
  const struct Case {
    std::string request;
    Answers answers;
    std::vector<std::string> sent;
    std::string outcome;
  } cases[] = {
      // A fixed entry is read without the workspace; the declared kind is required.
      {get_prefs, {{200, value + R"(,"kind":"json","content":{"unit":"f"},"revision":"r1"})"}}, {prefs},
       R"({"kind":"json","content":{"unit":"f"},"revision":"r1","exists":true})"},
      {get_prefs, {{200, value + R"(,"content":{"unit":"f"}})"}}, {prefs}, "! STORAGE_RECEIVED_KIND_MISMATCH"},
      {get_prefs, {{200, value + R"(,"kind":"md","content":{"unit":"f"}})"}}, {prefs}, "! STORAGE_RECEIVED_KIND_MISMATCH"},
      {get_prefs, {{200, value + R"(,"kind":"json","content":[1]})"}}, {prefs}, "! STORAGE_WRITE_SCHEMA_MISMATCH"},
      // A stored value without content is null, which a markdown entry refuses.
      {get_draft, {{200, value + R"(,"kind":"md"})"}}, {"GET app-values/weather/draft -"}, "! STORAGE_WRITE_MD_NOT_STRING"},
      {get_prefs, {{200, R"({"bucket_id":"b","exists":false})"}}, {prefs},
       R"({"kind":"json","content":{"unit":"c"},"revision":null,"exists":false})"},
      {get_prefs, {{200, R"({"bucket_id":"b","exists":"no"})"}}, {prefs}, "! STORAGE_SERVER_REQUEST_READ_FAILED"},
      {get_prefs, {{500, ""}}, {prefs}, "! STORAGE_SERVER_REQUEST_STATUS_FAILED"},
      // Not an app value: the entry is read from app storage, whose missing entry is the server's error.
      {get_prefs, {{404, ""}, {200, R"({"kind":"json","content":{"unit":"k"},"revision":"s1","exists":true})"}},
       {prefs, "GET app-storage/weather/items/prefs?workspace_id=w1 -"},
       R"({"kind":"json","content":{"unit":"k"},"revision":"s1","exists":true})"},
      {get_prefs, {{404, ""}, {404, server_error}}, {prefs, "GET app-storage/weather/items/prefs?workspace_id=w1 -"},
       "! STORAGE_READ_APP_NOT_FOUND"},
      // A document of a bound collection is read with the workspace and checked in this order.
      {get_doc, {{200, R"({"bucket_id":"b","exists":false,"kind":"md","content":"x"})"}}, {doc},
       "! STORAGE_DOCUMENT_READ_NOT_FOUND"},
      {get_doc, {{200, value + R"(,"content":"x"})"}}, {doc}, "! STORAGE_STORED_KIND_MISSING"},
      {get_doc, {{200, value + R"(,"kind":"json"})"}}, {doc}, "! STORAGE_STORED_CONTENT_MISSING"},
      {get_doc, {{200, value + R"(,"kind":"md","content":null})"}}, {doc}, "! STORAGE_STORED_CONTENT_MISSING"},
      {get_doc, {{200, value + R"(,"kind":"json","content":"x"})"}}, {doc}, "! STORAGE_RECEIVED_KIND_MISMATCH"},
      {get_doc, {{200, value + R"(,"kind":"md","content":5})"}}, {doc}, "! STORAGE_WRITE_MD_NOT_STRING"},
      {get_doc, {{200, value + R"(,"kind":"md","content":"# a","revision":"n1"})"}}, {doc},
       R"({"kind":"md","content":"# a","revision":"n1","exists":true})"},
      {get_doc, {{404, ""}}, {doc}, "! STORAGE_SERVER_NOT_FOUND"},
      {R"({"op":"storage.list","window_id":"bw","entry":"notes"})", {{200, R"({"bucket_id":"b","items":[]})"}},
       {"GET app-values/weather?prefix=notes%2Fw1&workspace_id=w1 -"}, R"({"bucket_id":"b","items":[]})"},
      // Writes carry the declared kind, and the workspace only for a bound key.
      {R"({"op":"storage.write","window_id":"bw","entry":"prefs","content":{"unit":"f"},"expected_revision":"r1"})",
       {{200, R"({"revision":"r2"})"}},
       {R"(PUT app-values/weather/prefs/w1 {"kind":"json","content":{"unit":"f"},"expected_revision":"r1","workspace_id":"w1"})"},
       R"("r2")"},
      {R"({"op":"storage.write","window_id":"bw","entry":"prefs","content":{"unit":"f"}})",
       {{404, ""}, {200, R"({"revision":"s2"})"}},
       {R"(PUT app-values/weather/prefs/w1 {"kind":"json","content":{"unit":"f"},"expected_revision":null,"workspace_id":"w1"})",
        R"(PUT app-storage/weather/items/prefs?workspace_id=w1 {"content":{"unit":"f"},"expected_revision":null})"},
       R"("s2")"},
      {R"({"op":"storage.write","window_id":"bw","entry":"prefs","content":"f"})", {}, {}, "! STORAGE_WRITE_SCHEMA_MISMATCH"},
      {R"({"op":"storage.write","window_id":"bw","entry":"draft","content":"# d"})", {{200, R"({"revision":"d1"})"}},
       {R"(PUT app-values/weather/draft {"kind":"md","content":"# d","expected_revision":null})"}, R"("d1")"},
      {R"({"op":"storage.write","window_id":"bw","entry":"notes","doc":"a.md","content":"# a"})",
       {{200, R"({"revision":"n1"})"}},
       {R"(PUT app-values/weather/notes/w1/a.md {"kind":"md","content":"# a","expected_revision":null,"workspace_id":"w1"})"},
       R"("n1")"},
      // Resets of a bound key pass the workspace too: the server cannot find the entry's key without it.
      {R"({"op":"storage.reset","window_id":"bw","entry":"prefs","expected_revision":"r1"})", {{200, R"({"revision":null})"}},
       {R"(DELETE app-values/weather/prefs/w1?workspace_id=w1 {"expected_revision":"r1"})"}, "null"},
      {R"({"op":"storage.reset","window_id":"bw","entry":"draft"})", {{404, ""}, {200, R"({})"}},
       {R"(DELETE app-values/weather/draft {"expected_revision":null})",
        R"(DELETE app-storage/weather/items/draft?workspace_id=w1 {"expected_revision":null})"},
       "null"},
      {R"({"op":"storage.reset","window_id":"bw","entry":"notes","doc":"a.md","expected_revision":"n1"})",
       {{200, R"({"revision":null})"}},
       {R"(DELETE app-values/weather/notes/w1/a.md?workspace_id=w1 {"expected_revision":"n1"})"}, "null"},
      {R"({"op":"storage.move","window_id":"bw","entry":"notes","from":"a.md","to":"b.md","expected_revision":"n1"})",
       {{200, R"({"revision":"n2"})"}},
       {R"(POST app-values/weather?workspace_id=w1 {"operation":"move","from_key":"notes/w1/a.md","to_key":"notes/w1/b.md","expected_revision":"n1"})"},
       R"("n2")"},
      {R"({"op":"storage.move","window_id":"bw","entry":"notes","from":"a.md","to":"b.md","expected_revision":"n1"})",
       {{200, R"({"revision":"n2","at":"t"})"}}, {"POST app-values/weather?workspace_id=w1 -"},
       "! STORAGE_SERVER_REQUEST_READ_FAILED"},
  };
  Linked t;
  for (const Case& c : cases) {
    auto client = std::make_shared<Scripted>();
    client->answers = c.answers;
    t.core->set_registry(client);
    EXPECT_EQ(outcome(t.request(c.request)), c.outcome) << c.request;
    std::vector<std::string> sent = client->sent;
    // The move's body is compared in full only where the case names it.
    if (c.sent.size() == 1 && c.sent[0].ends_with(" -") && sent.size() == 1 && sent[0].starts_with("POST "))
      sent[0] = sent[0].substr(0, sent[0].find(" {")) + " -";
    EXPECT_EQ(sent, c.sent) << c.request;
  }
}

// A set_storage write over whatever is stored: the read's revision is expected; a read that finds
// nothing expects none; any other failed read stops the write.
TEST(AppStorageRequests, AWriteOverTheLatestValueExpectsTheRevisionJustRead) {
  const struct Case {
    const char* entry;
    std::optional<std::string> doc;
    std::vector<std::pair<std::uint16_t, std::string>> answers;
    std::vector<std::string> sent;
    std::string outcome;
  } cases[] = {
      {"draft", std::nullopt, {{200, R"({"bucket_id":"b","exists":true,"kind":"md","content":"x","revision":"d1"})"}, {200, R"({"revision":"d2"})"}},
       {"GET app-values/weather/draft -", R"(PUT app-values/weather/draft {"kind":"md","content":"# n","expected_revision":"d1"})"},
       "d2"},
      {"draft", std::nullopt, {{200, R"({"bucket_id":"b","exists":false})"}, {200, R"({"revision":"d1"})"}},
       {"GET app-values/weather/draft -", R"(PUT app-values/weather/draft {"kind":"md","content":"# n","expected_revision":null})"},
       "d1"},
      {"notes", "a.md", {{200, R"({"bucket_id":"b","exists":false})"}, {200, R"({"revision":"n1"})"}},
       {"GET app-values/weather/notes/w1/a.md?workspace_id=w1 -",
        R"(PUT app-values/weather/notes/w1/a.md {"kind":"md","content":"# n","expected_revision":null,"workspace_id":"w1"})"},
       "n1"},
      {"draft", std::nullopt, {{500, ""}}, {"GET app-values/weather/draft -"}, "! STORAGE_SERVER_REQUEST_STATUS_FAILED"},
  };
  Linked t;
  for (const Case& c : cases) {
    auto client = std::make_shared<Scripted>();
    client->answers = c.answers;
    t.core->set_registry(client);
    auto written = app_storage_write_latest(*t.core, "bw", c.entry, c.doc, json::Value("# n"));
    EXPECT_EQ(written ? *written : "! " + written.error().id.value_or("?"), c.outcome) << c.entry;
    EXPECT_EQ(client->sent, c.sent) << c.entry;
  }
  // Against the local server: a document that is not there yet is written, then written over, for an
  // app's collection and a built-in app's.
  Linked real;
  for (const char* window : {"win", "bw"}) {
    const char* entry = std::string_view(window) == "win" ? "docs" : "notes";
    auto first = app_storage_write_latest(*real.core, window, entry, std::string("n.md"), json::Value("# 1"));
    ASSERT_TRUE(first) << window << " " << first.error().id.value_or("") << " " << first.error().message;
    auto second = app_storage_write_latest(*real.core, window, entry, std::string("n.md"), json::Value("# 2"));
    ASSERT_TRUE(second) << window << " " << second.error().id.value_or("") << " " << second.error().message;
    EXPECT_NE(*first, *second);
  }
}

// Failed registry calls as storage errors: a failure's one detail is the first line of its text,
// trimmed, without a carriage return and with the device token masked; the server's own error passes
// unchanged; a refused token revokes the link first.
TEST(AppStorageRequests, FailedCallsBecomeStorageErrorsWithOneDetailLine) {
  Linked t;
  core::LinkFile link = *t.core->current_link();
  const std::string text = "  요청 전송 실패: refused " + link.token + "; host=h \r\n두 번째 줄\n";
  using V = core::RegistryError::Variant;
  using K = core::FailureKind;
  const struct Case {
    V variant;
    K kind;
    const char* id;
    std::vector<std::string> details;
  } cases[] = {
      {V::NotFound, K::Request, "STORAGE_SERVER_NOT_FOUND", {}},
      {V::Server, K::Request, "STORAGE_ITEM_WRITE_CONFLICT", {"current_revision=r2"}},
      {V::Failure, K::Request, "STORAGE_SERVER_REQUEST_SEND_FAILED", {"요청 전송 실패: refused [가림]; host=h"}},
      {V::Failure, K::Status, "STORAGE_SERVER_REQUEST_STATUS_FAILED", {"요청 전송 실패: refused [가림]; host=h"}},
      {V::Failure, K::Read, "STORAGE_SERVER_REQUEST_READ_FAILED", {"요청 전송 실패: refused [가림]; host=h"}},
  };
  for (const Case& c : cases) {
    core::RegistryError e;
    e.variant = c.variant;
    e.kind = c.kind;
    e.message = text;
    e.server = err_storage_item_write_conflict("prefs", "r2");
    CoreError mapped = map_storage_registry_error(*t.core, link, e);
    EXPECT_EQ(mapped.id.value_or(""), c.id);
    EXPECT_EQ(mapped.details, c.details) << c.id;
  }
  // An answer that does not read is a failure of the read stage: the reader's message, which may quote
  // a text of the body, is its one detail, with the token masked there too.
  auto client = std::make_shared<Scripted>();
  client->answers = {{200, R"({"kind":"json","content":{},"exists":"x )" + link.token + "\"}"}};
  t.core->set_registry(client);
  auto unread = t.request(R"({"op":"storage.get","window_id":"win","entry":"prefs"})");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().id.value_or(""), "STORAGE_SERVER_REQUEST_READ_FAILED");
  EXPECT_EQ(unread.error().details,
            std::vector<std::string>{R"(invalid type: string "x [가림]", expected a boolean at line 1 column )" +
                                     std::to_string(41 + link.token.size())});
  EXPECT_TRUE(t.core->current_link()) << "only a refused token revokes the link";
  core::RegistryError refused;
  refused.variant = V::Unauthorized;
  EXPECT_EQ(map_storage_registry_error(*t.core, link, refused).id.value_or(""), "STORAGE_SERVER_UNAUTHORIZED");
  EXPECT_FALSE(t.core->current_link());
  // With the link revoked every op is refused before any call.
  client->sent.clear();
  for (const char* request : {R"({"op":"storage.get","window_id":"win","entry":"prefs"})",
                              R"({"op":"storage.list","window_id":"win","entry":"docs"})",
                              R"({"op":"storage.write","window_id":"win","entry":"prefs","content":{}})",
                              R"({"op":"storage.reset","window_id":"win","entry":"prefs"})",
                              R"({"op":"storage.move","window_id":"win","entry":"docs","from":"a","to":"b","expected_revision":"r"})"})
    EXPECT_EQ(t.fails(request), "STORAGE_SERVER_NOT_CONNECTED") << request;
  EXPECT_TRUE(client->sent.empty());
}

}  // namespace
}  // namespace qv::runtime
