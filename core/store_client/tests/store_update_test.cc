// The first half of an update from the store on a core: which requests end before the store is read,
// the app looked up in the index of a store served on a loopback port, and a changed newest release
// told to the core's features.
#include <gtest/gtest.h>

#include "core/state/device_event_hooks.h"
#include "core/store_client/store_update.h"
#include "core/store_client/tests/local_store.h"
#include "platform/testing/fixture_start.h"

namespace qv::store {
namespace {

using std::chrono::system_clock;

class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

TEST(StoreUpdate, TheAppInTheStoresIndex) {
  testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  testing::put_calc_store(store);
  core::CoreState state;
  state.device.store_servers = {store.http_url()};
  registry::App from_store;
  from_store.id = "calc";
  from_store.origin = decl::StoreOrigin{store.http_url() + "/", "calc", 2, "d"};
  registry::App uploaded;
  uploaded.id = "future";
  registry::App local;
  local.id = "notes";
  state.shared.apps = {from_store, uploaded, local};
  core::Core core(std::move(state), std::make_unique<NullWriter>());
  const auto now = system_clock::now();
  const std::string later = "2999-01-01T00:00:00.000Z";

  auto found = find_store_update(core, {"r", "calc", std::nullopt, false, later}, now);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_TRUE(found->installed);
  EXPECT_EQ(found->item.release, 3u);
  EXPECT_EQ(found->access.store.url, store.http_url());
  EXPECT_EQ(store.take_requests(), std::vector<std::string>{"/index.json\t-"});

  struct Case {
    decl::StoreUpdateRequest request;
    const char* id;
  };
  const Case cases[] = {
      {{"r", "calc", std::nullopt, false, "2020-01-01T00:00:00.000Z"}, "STORECLIENT_UPDATE_REQUEST_EXPIRED"},
      {{"r", "calc", std::nullopt, false, "tomorrow"}, "STORECLIENT_UPDATE_REQUEST_EXPIRED"},
      {{"r", "calculator", store.http_url(), false, later}, "STORECLIENT_UPDATE_BUILTIN"},
      {{"r", "notes", std::nullopt, false, later}, "STORECLIENT_UPDATE_STORE_REQUIRED"},
      {{"r", "gone", std::nullopt, false, later}, "STORECLIENT_UPDATE_APP_MISSING"},
      {{"r", "gone", store.http_url(), false, later}, "STORECLIENT_FETCH_NOT_FOUND"},
      {{"r", "future", store.http_url(), false, later}, "STORECLIENT_INSTALL_INCOMPATIBLE"},
      {{"r", "notes", std::string("http://127.0.0.1:9"), false, later}, "STORECLIENT_SERVER_PERMISSION_REQUIRED"},
  };
  for (const Case& c : cases) {
    auto r = find_store_update(core, c.request, now);
    ASSERT_FALSE(r.ok()) << c.request.app_id;
    EXPECT_EQ(r.error().id, c.id) << c.request.app_id << " " << c.request.expires_at;
  }
  // Only the two lookups that got as far as the index read it.
  EXPECT_EQ(store.take_requests(), (std::vector<std::string>{"/index.json\t-", "/index.json\t-"}));
  EXPECT_EQ(find_store_update(core, {"r", "gone", store.http_url(), false, later}, now).error().message,
            "스토어에서 gone을 찾지 못했습니다. 목록을 새로 읽거나 앱 ID와 판을 확인하세요.");
}

TEST(StoreUpdate, ANewReleaseInTheIndexTellsTheFeaturesAppsChanged) {
  testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  testing::put_calc_store(store);
  core::CoreState state;
  state.device.store_servers = {store.http_url()};
  registry::App from_store;
  from_store.id = "calc";
  from_store.origin = decl::StoreOrigin{store.http_url() + "/", "calc", 2, "d"};
  state.shared.apps = {from_store};
  core::Core core(std::move(state), std::make_unique<NullWriter>());
  int told = 0;
  core.update_device_event_hooks([&](core::DeviceEventHooks& hooks) { hooks.apps_changed = [&] { ++told; }; });
  StoreLatestReleases latest(StoreLatestReleases::Clock::now());
  const decl::StoreUpdateRequest request{"r", "calc", std::nullopt, false, "2999-01-01T00:00:00.000Z"};

  // The first read remembers release 3; reading the same index again changes nothing.
  ASSERT_TRUE(find_store_update(core, request, system_clock::now(), nullptr, &latest).ok());
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(latest.latest_for(*from_store.origin));
  EXPECT_EQ(latest.latest_for(*from_store.origin)->release, 3u);
  ASSERT_TRUE(find_store_update(core, request, system_clock::now(), nullptr, &latest).ok());
  EXPECT_EQ(told, 1);
  // A failed lookup of another app still records the index it read.
  EXPECT_FALSE(find_store_update(core, {"r", "gone", store.http_url(), false, request.expires_at},
                                 system_clock::now(), nullptr, &latest).ok());
  EXPECT_EQ(told, 1);
  // The store publishes release 4: the next read tells again.
  store.put("index.json", R"({"format":1,"generated_at":"2026-12-02T00:00:00Z","items":[
    {"id":"calc","name":"계산기","summary":"더하기","category":"도구","publisher":"p","release":4,
     "icon":null,"badges":[],"requires":{"blocks":1},"updated_at":"2026-12-02"}]})");
  ASSERT_TRUE(find_store_update(core, request, system_clock::now(), nullptr, &latest).ok());
  EXPECT_EQ(told, 2);
  EXPECT_EQ(latest.latest_for(*from_store.origin)->release, 4u);
  // Without a record of releases nothing is told.
  ASSERT_TRUE(find_store_update(core, request, system_clock::now()).ok());
  EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace qv::store
