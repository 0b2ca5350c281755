// The data runtime behind the core's dispatcher: "data." requests answered through run_core_request,
// a committed window-state change reaching the page as "data.update", state steps of an action merged
// into one change and counted by the profiler, client blob requests, and the action steps that open an
// app or add its shortcut on the window's desktop; the entries of the server's connection list as the
// runtime reads them; and an open store app window's invites as the store client reads them.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/registry/connection_info.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "core/files/files_feature.h"
#include "core/state/binary_ops.h"
#include "core/profiler/profiler_routes.h"
#include "core/store_client/core_store_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"

namespace qv::runtime {
namespace {

constexpr const char* kApp = R"json({"id":"notes","name":"노트","requires":{"blocks":36},
  "state":{"title":"a"},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},
            "device_storage":{"prefixes":["m/"],"scope":"app"}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$uppercase($state.title)"}},
    {"type":"text","value":{"expr":"$length($state.title)"}},
    {"type":"button","label":"x","on_click":[{"set_state":"title","value":{"expr":"$event & '!'"}}]},
    {"type":"button","label":"y","on_click":[{"set_state":"title","value":"p"},
                                             {"set_state":"title","value":{"expr":"$state.title & 'q'"}}]}]}})json";

struct Fixture {
  qv::test_support::TempDir folder{"qv-runtime-feature"};
  std::filesystem::path dir = folder.path;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<DataRuntimeFeature> feature;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<json::Value> updates;

  Fixture() {
    core::CoreState state;
    state.shared.app_versions.push_back(test_support::app_version("notes", kApp));
    state.shared.windows.push_back(test_support::app_window("w1", "notes", {{"title", json::Value("hello")}}));
    test_support::add_shown_desktop(state);
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<test_support::NullWriter>());
    core->set_data_dir(dir);
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind != "data.update") return;
      std::lock_guard lock(mu);
      updates.push_back(core::event_value(e));
      cv.notify_all();
    });
    feature = attach_data_runtime(*core, test_support::without_ticker());
  }
  ~Fixture() {
    core->shut_down();
    core.reset();
  }

  Result<json::Value, CoreError> request(std::string_view text) { return test_support::run_request(*core, text); }
};

TEST(DataRuntimeFeatureTest, DataRequestsAndAStateCommitReachThePage) {
  Fixture f;
  auto attached = f.request(R"({"op":"data.attach","window_id":"w1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  EXPECT_EQ(json::to_string(attached->at("view")),
            R"({"sources":{},"values":{"/ui/children/0/value":{"status":"ready","value":"HELLO"},)"
            R"("/ui/children/1/value":{"status":"ready","value":5.0}}})");

  auto committed = f.core->commit_state<int>(core::CommitMode::Tracked, [](core::CoreState& s) -> Result<int, CoreError> {
    s.shared.windows[0].state["title"] = json::Value("hey");
    return 1;
  });
  ASSERT_TRUE(committed);
  f.feature->runtime->wait_idle();
  {
    std::unique_lock lock(f.mu);
    ASSERT_TRUE(f.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !f.updates.empty(); }));
    EXPECT_EQ(json::to_string(f.updates.back()),
              R"({"event":"data.update","window_id":"w1","view":{"sources":{},"values":{"/ui/children/0/value":{"status":"ready","value":"HEY"},)"
              R"("/ui/children/1/value":{"status":"ready","value":3.0}}}})");
  }
  auto read = f.request(R"({"op":"data.read","window_id":"w1"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("state").at("title"), json::Value("hey"));
  EXPECT_TRUE(f.request(R"({"op":"data.refresh","window_id":"w1"})"));
  EXPECT_EQ(f.request(R"({"op":"data.more","window_id":"w1","source":"x"})").error().id,
            "DATA_RUNTIME_MORE_SOURCE_NOT_PAGED");
  EXPECT_TRUE(f.request(R"({"op":"data.detach","window_id":"w1"})"));
  EXPECT_EQ(f.request(R"({"op":"data.attach","window_id":"nope"})").error().id, "DATA_RUNTIME_ATTACH_WINDOW_NOT_FOUND");
  EXPECT_EQ(f.request(R"({"op":"data.act","window_id":"w1","pointer":"/ui"})").error().id, "DATA_ACT_ACTION_NOT_FOUND");
  auto acted = f.request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/children/2/on_click","event":"go"})");
  ASSERT_TRUE(acted) << acted.error().message;
  EXPECT_EQ(acted->at("sequence").as_uint(), f.core->store().last_sequence());
  EXPECT_EQ(f.request(R"({"op":"data.read","window_id":"w1"})")->at("state").at("title"), json::Value("go!"));
  EXPECT_EQ(f.core->profiler_batched_action_steps(), 0u);

  // Two state steps are one state change; the profiler counts the one commit saved.
  const std::uint64_t before = f.core->store().last_sequence();
  auto merged = f.request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/children/3/on_click","event":null})");
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_EQ(merged->at("sequence").as_uint(), before + 1);
  EXPECT_EQ(f.request(R"({"op":"data.read","window_id":"w1"})")->at("state").at("title"), json::Value("pq"));
  EXPECT_EQ(f.core->profiler_batched_action_steps(), 1u);
}

TEST(DataRuntimeFeatureTest, ClientBlobRequests) {
  Fixture f;
  EXPECT_TRUE(f.request(R"({"op":"client.blob_put","window_id":"w1","key":"m/a.txt","bytes":[104,105]})"));
  auto list = f.request(R"({"op":"client.blob_list","window_id":"w1","prefix":"m/"})");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::to_string(list->at("keys")), R"(["m/a.txt"])");
  EXPECT_EQ(f.request(R"({"op":"client.blob_put","window_id":"w1","key":"x/a.txt","bytes":[1]})").error().id,
            "DATA_CLIENT_BLOB_PREFIX_DENIED");
  EXPECT_TRUE(f.request(R"({"op":"client.blob_remove","window_id":"w1","key":"m/a.txt"})"));
  auto open = f.request(R"({"op":"client.blob_open","window_id":"w1","key":"m/a.txt"})");
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->at("file").is_null());
}

TEST(DataRuntimeFeatureTest, ShellStepsOpenAnAppAndAddItsShortcutOnTheWindowsDesktop) {
  core::CoreState state;
  registry::App app;
  app.id = "launcher";
  app.name = "L";
  app.current_version = 1;
  state.shared.apps.push_back(app);
  state.shared.app_versions.push_back(test_support::app_version("launcher", R"json({"id":"launcher","name":"L",
    "requires":{"blocks":36},"ui":{"type":"stack","direction":"column","children":[
      {"type":"button","label":"open","on_click":[{"shell.open":{"app_id":"launcher"}}]},
      {"type":"button","label":"pin","on_click":[{"shell.add_shortcut":{"app_id":"launcher"}}]},
      {"type":"button","label":"ghost","on_click":[{"shell.open":{"app_id":"ghost"}}]}]}})json"));
  layout::Desktop desktop;
  desktop.id = "d1";
  desktop.workspace_id = "ws";
  state.shared.desktops.push_back(desktop);
  state.shared.windows.push_back(test_support::app_window("w1", "launcher", {}, "d1"));
  test_support::RuntimeCore rc(std::move(state));
  rc.attach();
  auto& runtime = *rc.feature->runtime;
  ASSERT_TRUE(runtime.attach("w1", {}));
  auto act = [&](const char* pointer) { return runtime.act("w1", pointer, json::Value(), std::nullopt, std::nullopt); };

  ASSERT_TRUE(act("/ui/children/0/on_click"));
  ASSERT_TRUE(act("/ui/children/1/on_click"));
  rc.core->store().read([](const core::CoreState& s) {
    ASSERT_EQ(s.shared.windows.size(), 2u);
    EXPECT_EQ(s.shared.windows[1].desktop_id, "d1");
    EXPECT_EQ(s.shared.windows[1].app_id, "launcher");
    ASSERT_EQ(s.shared.desktop_shortcuts.size(), 1u);
    EXPECT_EQ(s.shared.desktop_shortcuts[0].id, "d1/launcher");
  });
  // The state command's own refusal comes back unchanged.
  EXPECT_EQ(act("/ui/children/2/on_click").error().id, "DESK_WINDOW_OPEN_APP_NOT_FOUND");
}

// Entries of the server's connection list as the runtime reads them: what the server writes reads, a
// member the core does not know is skipped, and an entry that does not read is none (and so unknown).
TEST(DataRuntimeFeatureTest, ConnectionListEntries) {
  struct Case {
    const char* name;
    const char* entry;
    std::optional<ConnectionInfo> want;
  };
  const auto oauth = ConnectionInfo::Kind::Oauth;
  const auto relay = ConnectionInfo::Kind::Relay;
  const Case cases[] = {
      {"oauth with paths and login settings",
       R"({"name":"feeds","kind":"oauth","base_url":"https://a.test","writable":false,"paths":["/x","/y"],"issuer":"https://i.test","scopes":"read"})",
       ConnectionInfo{"feeds", oauth, "https://a.test", {"/x", "/y"}}},
      {"relay without paths", R"({"name":"r","kind":"relay","base_url":"https://r.test","writable":true})",
       ConnectionInfo{"r", relay, "https://r.test", {}}},
      {"without writable", R"({"name":"r","kind":"relay","base_url":"https://r.test"})", std::nullopt},
      {"unknown members skipped", R"({"name":"r","kind":"oauth","base_url":"https://r.test","writable":false,"label":"L","extra":{"a":[1]}})",
       ConnectionInfo{"r", oauth, "https://r.test", {}}},
      {"kind as an object", R"({"name":"r","kind":{"oauth":null},"base_url":"https://r.test","writable":false})",
       ConnectionInfo{"r", oauth, "https://r.test", {}}},
      {"unknown kind", R"({"name":"r","kind":"Relay","base_url":"https://r.test"})", std::nullopt},
      {"no kind", R"({"name":"r","base_url":"https://r.test"})", std::nullopt},
      {"no name", R"({"kind":"relay","base_url":"https://r.test"})", std::nullopt},
      {"name not a text", R"({"name":1,"kind":"relay","base_url":"https://r.test"})", std::nullopt},
      {"no base address", R"({"name":"r","kind":"relay"})", std::nullopt},
      {"a path not a text", R"({"name":"r","kind":"oauth","base_url":"https://r.test","writable":false,"paths":["/a",2]})", std::nullopt},
      {"paths not a list", R"({"name":"r","kind":"oauth","base_url":"https://r.test","writable":false,"paths":"/a"})", std::nullopt},
      {"paths null", R"({"name":"r","kind":"oauth","base_url":"https://r.test","writable":false,"paths":null})", std::nullopt},
      {"issuer not a text", R"({"name":"r","kind":"oauth","base_url":"https://r.test","writable":false,"issuer":7})", std::nullopt},
      {"writable not a flag", R"({"name":"r","kind":"oauth","base_url":"https://r.test","writable":"yes"})", std::nullopt},
      {"an array", R"(["r","relay","https://r.test",false])", std::nullopt},
      {"a text", R"("r")", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto entry = json::parse(c.entry);
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(connection_entry(*entry), c.want) << c.name;
  }

  // An entry as the server writes it.
  registry::ConnectionInfo written{"w", registry::ConnectionKind::Oauth, "https://w.test", true, {"/p"}, "https://i.test",
                                   std::nullopt, "res"};
  json::Value value;
  codec::to_value(written, value);
  EXPECT_EQ(connection_entry(value), (ConnectionInfo{"w", oauth, "https://w.test", {"/p"}}));
}

// Sources through a relay connection or a connection the server has not listed wait while the link is
// still coming up; once start-up has settled (here: offline for a reason) they load. An OAuth connection
// the server lists does not wait.
TEST(DataRuntimeFeatureTest, ConnectionSourcesWaitForStartUp) {
  constexpr const char* kConnApp = R"json({"id":"conns","name":"연결","requires":{"blocks":36},
    "permissions":[
      {"module":"connection","id":"viarelay","connection":"relayed","access":"read","label":"중계"},
      {"module":"connection","id":"vianone","connection":"unlisted","access":"read","label":"없음"},
      {"module":"connection","id":"viaoauth","connection":"feeds","access":"read","label":"피드"}],
    "sources":{
      "relayed":{"kind":"request","permission":"viarelay","path":"/a"},
      "unlisted":{"kind":"request","permission":"vianone","path":"/a"},
      "zoauth":{"kind":"request","permission":"viaoauth","path":"/a"}},
    "ui":{"type":"stack","direction":"column","children":[
      {"type":"text","value":{"expr":"$string($data.relayed)"}},
      {"type":"text","value":{"expr":"$string($data.unlisted)"}},
      {"type":"text","value":{"expr":"$string($data.zoauth)"}}]}})json";
  const qv::test_support::TempDir folder("qv-runtime-conns");
  const std::filesystem::path& dir = folder.path;
  core::CoreState state;
  state.shared.app_versions.push_back(test_support::app_version("conns", kConnApp));
  state.shared.windows.push_back(test_support::app_window("w1", "conns", {}));
  state.link = qv::core::LinkStatus(qv::core::LinkOffline{});
  test_support::add_shown_desktop(state);
  auto core = std::make_unique<core::Core>(std::move(state), std::make_unique<test_support::NullWriter>());
  core->set_data_dir(dir);
  core::LinkFile link;
  link.mode = core::LinkMode::Remote;
  link.server_url = "http://127.0.0.1:9";
  link.device_id = "d";
  link.token = "t";
  core->set_current_link(link);
  core->store_connections({*json::parse(R"({"name":"relayed","kind":"relay","base_url":"https://r.test","writable":false})"),
                           *json::parse(R"({"name":"feeds","kind":"oauth","base_url":"https://f.test","writable":false})")});
  std::mutex mu;
  std::condition_variable cv;
  std::vector<json::Value> updates;
  core->events().add_event_sink([&](const core::CoreEvent& e) {
    if (e.kind != "data.update") return;
    std::lock_guard lock(mu);
    updates.push_back(core::event_value(e));
    cv.notify_all();
  });
  // One load thread runs the loads in the order of the source names, so a source that did not wait
  // would have failed before the last one ("zoauth") answers.
  DataRuntimeOptions options = test_support::without_ticker();
  options.load_threads = 1;
  auto feature = attach_data_runtime(*core, std::move(options));
  auto status = [](const json::Value& view, const char* source) {
    const json::Value* s = view.find("sources");
    s = s ? s->find(source) : nullptr;
    s = s ? s->find("state") : nullptr;
    return s && s->is_string() ? std::string(s->as_string()) : std::string("none");
  };

  auto attached = test_support::run_request(*core, R"({"op":"data.attach","window_id":"w1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  // Held back: neither waiting source has been tried, while the OAuth one has (and asks for a login).
  EXPECT_NE(status(attached->at("view"), "relayed"), "failed");
  EXPECT_NE(status(attached->at("view"), "unlisted"), "failed");
  {
    std::unique_lock lock(mu);
    bool seen = cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& u : updates) {
        const json::Value* v = u.find("view");
        if (v && status(*v, "zoauth") == "login_required") return true;
      }
      return false;
    });
    ASSERT_TRUE(seen);
    for (const auto& u : updates) {
      const json::Value* v = u.find("view");
      ASSERT_TRUE(v);
      EXPECT_NE(status(*v, "relayed"), "failed") << json::to_string(u);
      EXPECT_NE(status(*v, "unlisted"), "failed") << json::to_string(u);
    }
  }

  // Start-up settles: offline for a reason. Both load now (and fail: nothing answers here).
  auto settled = core->commit_state<int>(core::CommitMode::Tracked, [](core::CoreState& s) -> Result<int, CoreError> {
    s.link = qv::core::testing::link_offline_with_reason();
    return 1;
  });
  ASSERT_TRUE(settled);
  {
    std::unique_lock lock(mu);
    bool relayed = false, unlisted = false;
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& u : updates) {
        const json::Value* v = u.find("view");
        relayed = relayed || (v && status(*v, "relayed") == "failed");
        unlisted = unlisted || (v && status(*v, "unlisted") == "failed");
      }
      return relayed && unlisted;
    })) << json::to_string(updates.back());
  }
  core->shut_down();
  core.reset();
}

}  // namespace
}  // namespace qv::runtime

namespace qv::runtime {
namespace {

TEST(DataRuntimeFeatureTest, RequestsAndDataWorkReachTheProfilerReport) {
  Fixture f;
  ASSERT_TRUE(f.request(R"({"op":"data.attach","window_id":"w1"})"));
  ASSERT_TRUE(f.request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/children/2/on_click","event":"go"})"));
  ASSERT_TRUE(f.request(
      R"({"op":"profiler.report","inputs":[["click","div",null,false,1,2,3]],)"
      R"("frames":[{"ms":70,"blocking_ms":20,"script_ms":1,"forced_layout_ms":0,"render_ms":3,"input":false}]})"));

  auto report = f.core->profiler().report_tables("all");
  std::map<std::string, int> categories;
  for (const auto& row : report.at("categories").items())
    categories[std::string(row.at("key").as_string())] = static_cast<int>(row.at("calls").as_uint());
  // The two requests are commands (profiler.report is not); the attach computed the view, the
  // action ran and its state change was reacted to; the page's frame is held too.
  EXPECT_EQ(categories["command"], 2) << json::to_string(report.at("categories"));
  EXPECT_GE(categories["data.view"], 1);
  EXPECT_EQ(categories["data.act"], 1);
  EXPECT_EQ(categories["ui.frame"], 1);
  EXPECT_EQ(report.at("inputs").size(), 1u);

  bool act_seen = false;
  for (const auto& row : report.at("recent_spans").items()) {
    if (row.at("category").as_string() == "data.act") {
      act_seen = true;
      EXPECT_EQ(row.at("target").as_string(), "/ui/children/2/on_click");
      EXPECT_EQ(row.at("app_id").as_string(), "notes");
    }
    if (row.at("category").as_string() == "command") EXPECT_EQ(row.at("app_id").as_string(), "notes");
  }
  EXPECT_TRUE(act_seen);
}

// POST "/benchmark": a throw-away core runs the benchmark app and everything its profiler recorded
// arrives here in its order with numbers of this profiler, closed by one span for the whole run; a
// second run adds its statistics to the same entries.
TEST(DataRuntimeFeatureTest, TheBenchmarkRunsInASecondCore) {
  Fixture f;
  auto bench = f.core->profiler_benchmark();
  ASSERT_TRUE(bench);
  auto routed = core::profiler_routes(f.core->profiler(), def::HttpMethod::Post, "/benchmark", {}, std::nullopt, bench);
  ASSERT_TRUE(routed) << routed.error().message;

  const auto spans = f.core->profiler().spans();
  ASSERT_FALSE(spans.empty());
  const auto& last = spans.back();
  EXPECT_EQ(std::tie(last.category, last.target, last.app_id, last.detail),
            std::tie("command", "benchmark", "profiler", "측정 완료"));
  std::map<std::string, int> commands;
  bool view_of_the_app = false;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) EXPECT_EQ(spans[i].sequence, spans[i - 1].sequence + 1);
    if (spans[i].category == "command" && spans[i].app_id == "profiler-benchmark") ++commands[spans[i].target];
    view_of_the_app = view_of_the_app || (spans[i].category == "data.view" && spans[i].app_id == "profiler-benchmark");
  }
  EXPECT_EQ(commands["window.set_state"], 20);
  EXPECT_EQ(commands["data.act"], 1);
  EXPECT_EQ(commands["data.attach"], 1);
  EXPECT_TRUE(view_of_the_app);

  auto bindings = [&] {
    std::map<std::string, std::uint64_t> calls;
    const json::Value report = f.core->profiler().report_tables("all");  // kept: the rows point into it
    for (const auto& row : report.at("slowest_bindings").items())
      if (row.at("app_id").as_string() == "profiler-benchmark") calls[std::string(row.at("expr").as_string())] += row.at("calls").as_uint();
    return calls;
  };
  const auto once = bindings();
  EXPECT_EQ(once.size(), 4u);  // the tab, the extra member and the two sums
  ASSERT_TRUE(core::profiler_routes(f.core->profiler(), def::HttpMethod::Post, "/benchmark", {}, std::nullopt, bench));
  const auto twice = bindings();
  ASSERT_EQ(once.size(), twice.size());
  for (const auto& [expr, n] : once) EXPECT_EQ(twice.at(expr), 2 * n) << expr;
}


// File and folder sources read the window's granted folder through the core; without a grant they fail
// with the files feature's error, and a path that leaves the folder is refused.
TEST(DataRuntimeFeatureTest, FileAndFolderSourcesReadTheGrantedFolder) {
  const qv::test_support::TempDir folder("qv-runtime-files");
  const std::filesystem::path& dir = folder.path;
  std::filesystem::create_directories(dir / "docs" / "sub");
  { std::ofstream(dir / "docs" / "a.txt") << "hello from a file"; }
  { std::ofstream(dir / "docs" / "sub" / "b.md") << "b"; }
  { std::ofstream(dir / "secret.txt") << "outside"; }
  constexpr const char* kReader = R"json({"id":"reader","name":"R","requires":{"blocks":36,"modules":{"files":2}},
    "permissions":[{"module":"files","id":"docs","access":"read","label":"D"}],
    "sources":{"note":{"kind":"file","permission":"docs","path":"a.txt","format":"text"},
               "list":{"kind":"folder","permission":"docs","dir":"sub"},
               "out":{"kind":"file","permission":"docs","path":"../secret.txt","format":"text"}},
    "ui":{"type":"stack","direction":"column","children":[
      {"type":"text","value":{"expr":"$data.note"}},
      {"type":"text","value":{"expr":"$join($data.list.name, ',')"}},
      {"type":"text","value":{"expr":"$data.out"}}]}})json";
  auto run = [&](bool granted) {
    core::CoreState state;
    state.shared.app_versions.push_back(test_support::app_version("reader", kReader));
    state.shared.windows.push_back(test_support::app_window("w1", "reader"));
    test_support::add_shown_desktop(state);
    if (granted) state.device.grants = {core::Grant{"w1", "docs", (dir / "docs").string(), "docs", "t"}};
    test_support::RuntimeCore rc(std::move(state));
    std::filesystem::create_directories(dir / "data");  // the core's own folder, as a started core has it
    rc.core->set_data_dir(dir / "data");
    rc.attach();
    EXPECT_TRUE(rc.request(R"({"op":"data.attach","window_id":"w1"})"));
    EXPECT_TRUE(rc.request(R"({"op":"data.refresh","window_id":"w1"})"));
    std::string text;
    for (int i = 0; i < 500; ++i) {
      auto read = rc.request(R"({"op":"data.read","window_id":"w1"})");
      if (!read) break;
      text = json::to_string(*read);
      if (text.find(R"("state":"loading")") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  };
  const std::string granted = run(true);
  EXPECT_NE(granted.find("hello from a file"), std::string::npos) << granted;
  EXPECT_NE(granted.find("b.md"), std::string::npos) << granted;
  EXPECT_EQ(granted.find("outside"), std::string::npos) << granted;
  EXPECT_EQ(granted.find("SHELL_FEATURE_UNAVAILABLE"), std::string::npos) << granted;
  const std::string ungranted = run(false);
  EXPECT_NE(ungranted.find("FILE_ACCESS_FOLDER_NOT_CHOSEN"), std::string::npos) << ungranted;
}

// Client blobs take a client file by its id (copied into the store) and hand a stored blob back as a
// client file that the window reads by its id; ids of another window or released ones are refused.
TEST(DataRuntimeFeatureTest, ClientBlobsTakeAndGiveClientFilesByTheirIds) {
  const qv::test_support::TempDir folder("qv-runtime-client-files");
  const std::filesystem::path& dir = folder.path;
  std::filesystem::create_directories(dir / "docs");
  { std::ofstream(dir / "docs" / "photo.txt") << "hello"; }
  { std::ofstream(dir / "docs" / "gone.txt") << "soon gone"; }
  constexpr const char* kViewer = R"json({"id":"viewer","name":"V","requires":{"blocks":36,"modules":{"files":2,"client":7}},
    "permissions":[{"module":"files","id":"docs","access":"read","label":"D"}],
    "client":{"runtime":"javascript","entry":{"id":"main","version":1},
              "device_storage":{"prefixes":["m/"],"scope":"window"}},
    "ui":{"type":"text","value":"v"}})json";
  core::CoreState state;
  state.shared.app_versions.push_back(test_support::app_version("viewer", kViewer));
  state.shared.windows.push_back(test_support::app_window("w1", "viewer"));
  state.shared.windows.push_back(test_support::app_window("w2", "viewer"));
  test_support::add_shown_desktop(state);
  state.device.grants = {core::Grant{"w1", "docs", (dir / "docs").string(), "docs", "t"}};
  test_support::RuntimeCore rc(std::move(state));
  std::filesystem::create_directories(dir / "data");  // the core's own folder, as a started core has it
  rc.core->set_data_dir(dir / "data");
  rc.attach();
  auto files = files::attach_files(*rc.core);
  use_client_files(*rc.feature, files);

  auto opened = rc.request(R"({"op":"client.file_open","window_id":"w1","permission":"docs","path":"photo.txt"})");
  ASSERT_TRUE(opened) << opened.error().message;
  const std::string id(opened->at("file").at("id").as_string());
  auto put = [&](std::string_view window, std::string_view key, std::string_view file_id) {
    return rc.request(R"({"op":"client.blob_put","window_id":")" + std::string(window) + R"(","key":")" +
                      std::string(key) + R"(","file_id":")" + std::string(file_id) + R"("})");
  };
  auto error_of = [](const Result<json::Value, CoreError>& r) { return r ? std::string("ok") : r.error().id.value_or(""); };
  ASSERT_EQ(error_of(put("w1", "m/p.txt", id)), "ok");
  EXPECT_EQ(error_of(put("w2", "m/p.txt", id)), "FILE_CLIENT_INPUT_NOT_OWNED");
  EXPECT_EQ(error_of(put("w1", "m/q.txt", "not-an-id")), "FILE_CLIENT_INPUT_NOT_OWNED");

  // The stored copy comes back as a client file of its own, read by its id from the same window only.
  auto stored = rc.request(R"({"op":"client.blob_open","window_id":"w1","key":"m/p.txt"})");
  ASSERT_TRUE(stored) << stored.error().message;
  const json::Value& file = stored->at("file");
  EXPECT_EQ(file.at("name").as_string(), "p.txt");
  EXPECT_EQ(file.at("size").as_uint(), 5u);
  EXPECT_EQ(file.at("mime").as_string(), "text/plain");
  const std::string blob_id(file.at("id").as_string());
  EXPECT_NE(blob_id, id);
  auto bytes = core::dispatch_binary_operation(*rc.core, core::BinaryRequest{"files.read_bytes", "w1", blob_id, 0, {}});
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, "hello");
  EXPECT_EQ(core::dispatch_binary_operation(*rc.core, core::BinaryRequest{"files.read_bytes", "w2", blob_id, 0, {}})
                .error()
                .id.value_or(""),
            "FILE_CLIENT_INPUT_NOT_OWNED");
  // A stored blob entered again by its client file id: a copy under another key.
  ASSERT_EQ(error_of(put("w1", "m/again.txt", blob_id)), "ok");
  auto listed = rc.request(R"({"op":"client.blob_list","window_id":"w1","prefix":"m/"})");
  ASSERT_TRUE(listed);
  EXPECT_EQ(json::to_string(listed->at("keys")), R"(["m/again.txt","m/p.txt"])");

  // A file removed after it was handed over, and the window's files given up.
  auto gone = rc.request(R"({"op":"client.file_open","window_id":"w1","permission":"docs","path":"gone.txt"})");
  ASSERT_TRUE(gone);
  std::filesystem::remove(dir / "docs" / "gone.txt");
  EXPECT_EQ(error_of(put("w1", "m/g.txt", gone->at("file").at("id").as_string())), "DATA_CLIENT_BLOB_INPUT_NOT_FOUND");
  ASSERT_TRUE(rc.request(R"({"op":"client.release","window_id":"w1"})"));
  EXPECT_EQ(error_of(put("w1", "m/r.txt", id)), "FILE_CLIENT_INPUT_NOT_OWNED");
  std::string kept;
  {
    std::ifstream in(dir / "docs" / "photo.txt");
    std::getline(in, kept);
  }
  EXPECT_EQ(kept, "hello");
  rc.shut_down();
}

// A store is authorized with the invite of an open store app window, as the window loaded it, before
// the one the device remembers; once the window is closed, the device's.
TEST(DataRuntimeFeatureTest, AnOpenStoreWindowsInviteGoesBeforeTheDevices) {
  constexpr const char* kStore = R"json({"id":"store","name":"스토어","requires":{"blocks":40},
    "storage":{"entries":[{"id":"invites","key":"invites","collection":false,"kind":"json","label":"초대",
      "presentation":"hidden","schema":{"type":"object"},"default":{"http://127.0.0.1:9/":" Window "}}]},
    "ui":{"type":"text","value":{"expr":"$string($storage.invites)"}}})json";
  const std::string store = "http://127.0.0.1:9";
  core::CoreState state;
  state.shared.app_versions.push_back(test_support::app_version("store", kStore));
  state.shared.windows.push_back(test_support::app_window("s1", "store"));
  test_support::add_shown_desktop(state);
  state.device.store_servers = {store};
  state.link = qv::core::LinkStatus(qv::core::LinkUnlinked{});  // storage reads the declared default
  test_support::RuntimeCore rc(std::move(state));
  rc.attach();
  auto attached = rc.request(R"({"op":"data.attach","window_id":"s1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  rc.feature->runtime->wait_idle();
  // The device has meanwhile remembered another code for the store.
  ASSERT_TRUE(store::store_remember_invite(*rc.core, *json::parse(R"({"http://127.0.0.1:9":"device"})")));
  auto access = store::authorize_core_store(*rc.core, store);
  ASSERT_TRUE(access) << access.error().message;
  EXPECT_EQ(access->invite, "window");
  auto closed = rc.core->commit_state<int>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<int, CoreError> {
    s.shared.windows.clear();
    return 0;
  });
  ASSERT_TRUE(closed);
  access = store::authorize_core_store(*rc.core, store);
  ASSERT_TRUE(access) << access.error().message;
  EXPECT_EQ(access->invite, "device");
}

}  // namespace
}  // namespace qv::runtime
