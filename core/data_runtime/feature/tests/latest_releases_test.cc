// The newest releases of installed store apps through the core: the ticker's background check reads a
// granted store once and $apps and the app badges show what it found; a window's store source records
// the index it read; checks that are not due start nothing; a failing store is reported once; a check that
// finds no thread to run on fails like a failing store and the core keeps running.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "core/entry/dispatch.h"
#include "core/store_client/tests/local_store.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/resource_limits.h"

namespace qv::runtime {
namespace {

namespace cr = core_request;
using Clock = store::StoreLatestReleases::Clock;
using std::chrono::seconds;

using test_support::NullWriter;

registry::App store_app(const char* id, const std::string& url, std::uint32_t version) {
  registry::App a;
  a.id = id;
  a.name = id;
  a.current_version = version;
  a.origin = decl::StoreOrigin{url, id, version, "d"};
  a.installed_version = version;
  return a;
}

// "viewer" lists every app with its newest release and counts the apps with a newer one in its badge;
// `sources` are further members of its definition, `reads` ends its text expression.
core::CoreState viewer_state(const std::string& store_url, const std::string& sources = "",
                             const std::string& reads = "") {
  core::CoreState state;
  state.device.store_servers = {store_url};
  state.shared.apps = {store_app("calc", store_url + "/", 2), store_app("future", store_url, 1)};
  registry::App viewer;
  viewer.id = "viewer";
  viewer.name = "viewer";
  viewer.current_version = 1;
  state.shared.apps.push_back(viewer);
  registry::AppVersion version;
  version.app_id = "viewer";
  version.version = 1;
  const std::string text = R"json({"id":"viewer","name":"V","requires":{"blocks":36,"modules":{"store":1}},
    "permissions":[{"module":"store","id":"store","label":"가게"}],
    "badge":{"expr":"$count($apps[latest.release > origin.release])"},)json" +
                           sources + R"json(
    "ui":{"type":"text","value":{"expr":"$join($apps.(id & '=' & latest.release & (latest.compatible ? '+' : '')), ','))json" +
                           reads + R"json("}}})json";
  auto definition = codec::from_text<def::AppDefinition>(text);
  EXPECT_TRUE(definition) << (definition ? "" : definition.error().message) << " in " << text;
  if (definition) version.definition = std::move(*definition);
  state.shared.app_versions.push_back(std::move(version));
  core::AppWindow window;
  window.id = "w1";
  window.app_id = "viewer";
  window.app_version = 1;
  state.shared.windows.push_back(window);
  return state;
}

struct Fixture {
  std::unique_ptr<core::Core> core;
  std::shared_ptr<DataRuntimeFeature> feature;
  std::mutex mu;
  std::condition_variable cv;
  std::string text;  // the viewer's text as last sent to the page

  Fixture(core::CoreState state, bool ticker, Clock::time_point created) {
    test_support::add_shown_desktop(state);
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<NullWriter>());
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind != "data.update") return;
      std::lock_guard lock(mu);
      const json::Value* v = std::get<page_events::DataUpdate>(e.page).view.at("values").find("/ui/value");
      if (v == nullptr || v->find("value") == nullptr) return;
      text = std::string(v->at("value").as_string());
      cv.notify_all();
    });
    DataRuntimeOptions options;
    options.ticker = ticker;
    feature = attach_data_runtime(*core, options, std::nullopt, std::make_shared<store::StoreLatestReleases>(created));
  }
  ~Fixture() { core->shut_down(); }

  std::string attach() {
    json::Value args = json::Value::object({{"request", *json::parse(R"({"op":"data.attach","window_id":"w1"})")}});
    auto reply = core::run_core_request(*core, *cr::read_core_request_call(&args));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
    if (!reply) return "";
    auto view = json::parse(cr::write_core_response(*reply));
    const json::Value& value = view->at("view").at("values").at("/ui/value");
    return value.find("value") ? std::string(value.at("value").as_string()) : json::to_string(value);
  }
  bool wait_for_text(const std::string& want) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, seconds(15), [&] { return text == want; });
  }
  std::string badges() {
    return core->store().read([](const core::CoreState& s) {
      json::Value v = json::Value::object();
      for (const auto& [k, b] : s.app_badges) v.append_member(k, b);
      return json::to_string(v);
    });
  }
};

std::size_t index_reads(const store::testing::LocalStore& store) {
  std::size_t n = 0;
  for (const auto& line : store.take_requests()) n += line.rfind("/index.json", 0) == 0;
  return n;
}

TEST(LatestReleases, TheTickerChecksAGrantedStoreOnceAndAppsShowIt) {
  store::testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  store::testing::put_calc_store(store);
  Fixture f(viewer_state(store.http_url()), true, Clock::now() - seconds(60));
  // Nothing known yet: every latest is null.
  EXPECT_EQ(f.attach(), "calc=,future=,viewer=");
  // Two apps of the store, one background read; the newer calc counts in the badge.
  ASSERT_TRUE(f.wait_for_text("calc=3+,future=1,viewer=")) << f.text;
  EXPECT_EQ(f.badges(), R"({"viewer":1})");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two more ticks: not due again
  EXPECT_EQ(index_reads(store), 1u);
}

TEST(LatestReleases, AWindowsStoreSourceRecordsTheIndexItRead) {
  store::testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  store::testing::put_calc_store(store);
  const std::string sources = R"json("sources":{"index":{"kind":"store","store":"index","permission":"store",
    "server":")json" + store.http_url() + R"json("}},)json";
  // Without a ticker nothing else reads the store: the source's read alone makes the apps change.
  Fixture f(viewer_state(store.http_url(), sources, " & ($exists($data.index) ? '' : '')"), false, Clock::now());
  f.attach();
  ASSERT_TRUE(f.wait_for_text("calc=3+,future=1,viewer=")) << f.text;
  EXPECT_EQ(f.badges(), R"({"viewer":1})");
}

TEST(LatestReleases, ChecksStartOnlyForDueStoresAndAFailureIsReportedOnce) {
  store::testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  store.routes(R"({"/index.json": {"status": 503}})");
  core::CoreState state = viewer_state(store.http_url());
  // A store that needs a grant the device has not given is never read in the background.
  state.shared.apps.push_back(store_app("elsewhere", "http://127.0.0.1:9", 1));
  core::Core core(std::move(state), std::make_unique<NullWriter>());
  std::ostringstream errors;
  const Clock::time_point now = Clock::now();

  LatestReleaseChecks starting(core, std::make_shared<store::StoreLatestReleases>(now - seconds(9)), &errors);
  EXPECT_EQ(starting.spawn_due(now), 0u);  // the first 10 seconds of the core

  auto latest = std::make_shared<store::StoreLatestReleases>(now - seconds(60));
  LatestReleaseChecks checks(core, latest, &errors);
  EXPECT_EQ(checks.spawn_due(now), 1u);
  checks.join_all();
  EXPECT_EQ(errors.str(), "스토어 최신 판을 확인하지 못했습니다: code=STORECLIENT_FETCH_HTTP_REJECTED "
                          "스토어가 요청을 거부했습니다. 잠시 뒤 다시 받으세요.\n");
  LatestReleaseChecks again(core, latest, &errors);
  EXPECT_EQ(again.spawn_due(now + seconds(3599)), 0u);  // failed: not before an hour
  EXPECT_EQ(again.spawn_due(now + seconds(3601)), 1u);
  again.join_all();
  EXPECT_EQ(index_reads(store), 2u);
}

TEST(LatestReleases, ACheckWithNoThreadToSpareFailsAndTheCoreKeepsRunning) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers need threads of their own";
  store::testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  store::testing::put_calc_store(store);
  core::Core core(viewer_state(store.http_url()), std::make_unique<NullWriter>());
  std::ostringstream errors;
  const Clock::time_point now = Clock::now();
  auto latest = std::make_shared<store::StoreLatestReleases>(now - seconds(60));
  LatestReleaseChecks checks(core, latest, &errors);
  {
    auto limit = qv::test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    EXPECT_EQ(checks.spawn_due(now), 0u);
  }
  EXPECT_EQ(errors.str().rfind("스토어 최신 판을 확인하지 못했습니다: failed to spawn thread: ", 0), 0u) << errors.str();
  EXPECT_EQ(index_reads(store), 0u);
  // The store is no longer in flight: like a failed check it is due again an hour later, and is read then.
  EXPECT_EQ(checks.spawn_due(now + seconds(3599)), 0u);
  EXPECT_EQ(checks.spawn_due(now + seconds(3601)), 1u);
  checks.join_all();
  EXPECT_EQ(index_reads(store), 1u);
}

}  // namespace
}  // namespace qv::runtime
