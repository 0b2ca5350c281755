// The newest releases of installed apps' stores: when a store is due for a background read, what an
// index read records, and one check against a store served on a loopback port.
#include <gtest/gtest.h>

#include <sstream>

#include "core/store_client/core_store_client.h"
#include "core/store_client/tests/local_store.h"
#include "platform/testing/fixture_start.h"

namespace qv::store {
namespace {

using Clock = StoreLatestReleases::Clock;
using std::chrono::seconds;

StoreIndexItem item(const char* id, std::uint32_t release, bool compatible) {
  StoreIndexItem i;
  i.id = id;
  i.release = release;
  i.compatible = compatible;
  return i;
}

TEST(StoreLatest, WhenStoresAreDue) {
  const Clock::time_point t0 = Clock::now();
  StoreLatestReleases latest(t0);
  const std::set<std::string> stores{"https://a.example", "https://b.example"};
  EXPECT_TRUE(latest.take_due(stores, t0 + seconds(9)).empty());  // not in the first 10 seconds
  EXPECT_EQ(latest.take_due(stores, t0 + seconds(10)), (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_TRUE(latest.take_due(stores, t0 + seconds(11)).empty());  // both being checked
  // a was read, b failed: neither is due again within the hour.
  StoreIndexValue index;
  index.server = "https://A.example/";
  EXPECT_FALSE(latest.record(index, t0 + seconds(12)));  // nothing remembered before, nothing now
  latest.failed("https://b.example", t0 + seconds(12));
  latest.finished("https://a.example");
  latest.finished("https://b.example");
  EXPECT_TRUE(latest.take_due(stores, t0 + seconds(12 + 3599)).empty());
  EXPECT_TRUE(latest.read_since("https://a.example", t0 + seconds(12 + 3599)));
  EXPECT_EQ(latest.take_due(stores, t0 + seconds(12 + 3600)).size(), 2u);
  EXPECT_FALSE(latest.read_since("https://c.example", t0 + seconds(20)));
}

TEST(StoreLatest, WhatAnIndexRecords) {
  StoreLatestReleases latest(Clock::now());
  StoreIndexValue index;
  index.server = "https://store.example/";
  index.items = {item("calc", 2, true), item("notes", 1, false), item("calc", 3, false)};
  EXPECT_TRUE(latest.record(index, Clock::now()));
  EXPECT_EQ(latest.latest("https://store.example", "calc"), (decl::StoreLatest{3, false}));  // the later item
  EXPECT_EQ(latest.latest("https://store.example", "notes"), (decl::StoreLatest{1, false}));
  EXPECT_FALSE(latest.latest("https://store.example", "other").has_value());
  EXPECT_FALSE(latest.record(index, Clock::now()));  // the same releases again
  index.items.pop_back();
  EXPECT_TRUE(latest.record(index, Clock::now()));
  EXPECT_EQ(latest.latest("https://store.example", "calc"), (decl::StoreLatest{2, true}));
  index.server = "not a store";
  EXPECT_FALSE(latest.record(index, Clock::now()));

  // An installed app's origin finds its release under the normalized address.
  struct Case {
    const char* store_url;
    const char* app_id;
    std::optional<decl::StoreLatest> latest;
  } cases[] = {
      {"https://store.example", "calc", decl::StoreLatest{2, true}},
      {"HTTPS://Store.Example/", "calc", decl::StoreLatest{2, true}},
      {"https://store.example", "other", std::nullopt},
      {"https://elsewhere.example", "calc", std::nullopt},
      {"not a store", "calc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latest.latest_for(decl::StoreOrigin{c.store_url, c.app_id, 1, "d"}), c.latest) << c.store_url;
  }
}

class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

TEST(StoreLatest, ABackgroundCheck) {
  testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  testing::put_calc_store(store);
  core::CoreState state;
  state.device.store_servers = {store.http_url()};
  auto app = [](const char* id, std::string url) {
    registry::App a;
    a.id = id;
    a.origin = decl::StoreOrigin{std::move(url), id, 1, "d"};
    return a;
  };
  state.shared.apps = {app("calc", store.http_url() + "/"), app("future", store.http_url()),
                       app("x", "http://127.0.0.1:9"), app("y", "https://public.example"), app("z", "bad address")};
  registry::App uploaded;
  uploaded.id = "notes";
  state.shared.apps.push_back(uploaded);
  core::Core core(std::move(state), std::make_unique<NullWriter>());

  // Two apps of one store count once; a store that needs a grant it lacks is never read.
  EXPECT_EQ(latest_release_candidates(core), (std::set<std::string>{store.http_url(), "https://public.example"}));

  StoreLatestReleases latest(Clock::now());
  std::ostringstream errors;
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(latest_release_check(core, latest, store.http_url(), start, errors));
  EXPECT_EQ(latest.latest(store.http_url(), "calc"), (decl::StoreLatest{3, true}));
  EXPECT_EQ(latest.latest(store.http_url(), "future"), (decl::StoreLatest{1, false}));
  EXPECT_EQ(errors.str(), "");
  // Read since the start of a second check: skipped without a request.
  store.take_requests();
  EXPECT_FALSE(latest_release_check(core, latest, store.http_url(), start, errors));
  EXPECT_TRUE(store.take_requests().empty());

  // A store that cannot be read: one line, and not due for an hour.
  store.routes(R"({"/index.json": {"status": 503}})");
  StoreLatestReleases fresh(Clock::now() - seconds(60));
  EXPECT_FALSE(latest_release_check(core, fresh, store.http_url(), Clock::now(), errors));
  EXPECT_EQ(errors.str(), "스토어 최신 판을 확인하지 못했습니다: code=STORECLIENT_FETCH_HTTP_REJECTED "
                          "스토어가 요청을 거부했습니다. 잠시 뒤 다시 받으세요.\n");
  EXPECT_TRUE(fresh.take_due({store.http_url()}, Clock::now()).empty());
}

}  // namespace
}  // namespace qv::store
