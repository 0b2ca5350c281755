// Store updates the server asks for, end to end: a core linked to a started local server, a store
// served over TLS on a loopback port through the public HTTPS layer's seam, the releases checked file by
// file, the user's consent asked and answered through the page's operation, and the app installed by
// the server and put into the shell state.

#include "tools/linked/tests/store_core_fixture.h"

namespace qv::store {
namespace {

using namespace testing;
using StoreUpdateInstall = StoreCoreTest;

std::string status_of(const decl::StoreUpdateResponse& r) {
  json::Value v;
  codec::to_value(r.result, v);
  return json::to_string(v);
}

TEST_F(StoreUpdateInstall, FirstInstallAsksThenSameDeclaredPartsInstallAtOnceAndChangedOnesAskAgain) {
  publish_calc(store_, 1, kNoPermissions);
  // Not installed: the user is asked, whatever the request says.
  auto reply = update({"r1", "calc", "https://public.test", false, kLater});
  EXPECT_EQ(reply.request_id, "r1");
  auto* pending = std::get_if<decl::StoreUpdateConsentRequired>(&reply.result);
  ASSERT_TRUE(pending) << status_of(reply);
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  const json::Value asked = events[0];
  EXPECT_EQ(json::to_string(*asked.find("event")), R"("app.install_permission")");
  EXPECT_EQ(asked.find("request_id")->as_string(), pending->consent_request_id);
  EXPECT_EQ(json::to_string(*asked.find("owner")),
            R"({"kind":"shell","generation":)" + std::to_string(core_->link_generation()) + R"(,"request_id":")" +
                pending->consent_request_id + R"("})");
  EXPECT_EQ(asked.find("app_name")->as_string(), "계산기");
  EXPECT_EQ(json::to_string(*asked.find("release")), "1");
  for (const char* absent : {"installed_release", "from_origin", "replacing", "modified"}) {
    EXPECT_EQ(asked.find(absent), nullptr) << absent;
  }
  EXPECT_FALSE(installed_app());

  // A wrong digest or owner leaves the request pending; the right answer installs.
  auto wrong = answer(asked, true, "00");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().id, "STORECLIENT_INSTALL_DIGEST_MISMATCH");
  json::Value other_owner = asked;
  other_owner.set("owner", *json::parse(R"({"kind":"window","window_id":"w","app_id":"calc","app_version":1})"));
  auto mismatch = answer(other_owner, true);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().id, "STORECLIENT_INSTALL_OWNER_MISMATCH");
  auto yes = answer(asked, true);
  ASSERT_TRUE(yes) << yes.error().id.value_or("") << " " << yes.error().message;
  EXPECT_EQ(json::to_string(*yes), R"({"op":"app.respond_install_permission"})");
  auto again = answer(asked, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().id, "STORECLIENT_INSTALL_REQUEST_EXPIRED");
  auto app = installed_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->origin);
  EXPECT_EQ(app->origin->store_app_id, "calc");
  EXPECT_EQ(app->origin->release, 1u);
  EXPECT_EQ(app->origin->digest, asked.find("digest")->as_string());
  const std::string store_url = app->origin->store_url;

  // Release 2 declares the same parts: installed without asking, from the installed app's store.
  publish_calc(store_, 2, kNoPermissions);
  reply = update({"r2", "calc", std::nullopt, false, kLater});
  auto* installed = std::get_if<decl::StoreUpdateInstalled>(&reply.result);
  ASSERT_TRUE(installed) << status_of(reply);
  EXPECT_EQ(installed->origin.release, 2u);
  EXPECT_EQ(installed->origin.store_url, store_url);
  EXPECT_EQ(installed->version, installed_app()->current_version);
  EXPECT_TRUE(take_events().empty());
  // The index read is remembered as the store's newest release of the app.
  auto newest = feature_->store->latest->latest(store_url, "calc");
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->release, 2u);
  // The same release once more: the server reports nothing changed.
  reply = update({"r3", "calc", std::nullopt, false, kLater});
  ASSERT_TRUE(std::get_if<decl::StoreUpdateUnchanged>(&reply.result)) << status_of(reply);

  // Release 3 declares a store permission: asked again; a no installs nothing and tells the server nothing.
  publish_calc(store_, 3, kStorePermission);
  reply = update({"r4", "calc", std::nullopt, false, kLater});
  ASSERT_TRUE(std::get_if<decl::StoreUpdateConsentRequired>(&reply.result)) << status_of(reply);
  events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::to_string(*events[0].find("installed_release")), "2");
  auto no = answer(events[0], false);
  ASSERT_TRUE(no) << no.error().message;
  updater_->join_all();
  EXPECT_EQ(installed_app()->origin->release, 2u);
  EXPECT_TRUE(updater_->replies.empty());
  EXPECT_TRUE(updater_->errors.empty());
  EXPECT_EQ(feature_->store->consents->pending(), 0u);
}

TEST_F(StoreUpdateInstall, RequestsRefusedBeforeOrInsteadOfInstalling) {
  publish_calc(store_, 1, kNoPermissions);
  auto first = update({"r1", "calc", "https://public.test", false, kLater});
  ASSERT_TRUE(std::get_if<decl::StoreUpdateConsentRequired>(&first.result));
  ASSERT_TRUE(answer(take_events().at(0), true));
  store_.take_requests();

  // Another store holds "calc" too, with the same declared parts.
  publish_calc(store_, 4, kNoPermissions, "other/");
  struct Case {
    const char* name;
    decl::StoreUpdateRequest request;
    const char* id;  // none: installed
  };
  for (const auto& [request, id] : std::vector<std::pair<decl::StoreUpdateRequest, const char*>>{
           {{"x1", "calc", "https://public.test/other", true, "2020-01-01T00:00:00.000Z"},
            "STORECLIENT_UPDATE_REQUEST_EXPIRED"},
           {{"x2", "store", "https://public.test", false, kLater}, "STORECLIENT_UPDATE_BUILTIN"}}) {
    auto reply = update(request);
    auto* failed = std::get_if<decl::StoreUpdateFailed>(&reply.result);
    ASSERT_TRUE(failed) << status_of(reply);
    EXPECT_EQ(failed->error.id, id);
  }
  EXPECT_TRUE(store_.take_requests().empty());  // nothing read from the store for either
  const Case cases[] = {
      {"not in the index", {"x3", "gone", "https://public.test", false, kLater}, "STORECLIENT_FETCH_NOT_FOUND"},
      {"another store without replace", {"x4", "calc", "https://public.test/other", false, kLater},
       "REGISTRYINSTALL_ORIGIN_CONFLICT"},
      {"another store with replace", {"x5", "calc", "https://public.test/other", true, kLater}, nullptr},
  };
  for (const Case& c : cases) {
    auto reply = update(c.request);
    EXPECT_EQ(reply.request_id, c.request.request_id) << c.name;
    if (c.id != nullptr) {
      auto* failed = std::get_if<decl::StoreUpdateFailed>(&reply.result);
      ASSERT_TRUE(failed) << c.name << ": " << status_of(reply);
      EXPECT_EQ(failed->error.id, c.id) << c.name;
    } else {
      // Same declared parts: replaced at once, without asking.
      auto* installed = std::get_if<decl::StoreUpdateInstalled>(&reply.result);
      ASSERT_TRUE(installed) << c.name << ": " << status_of(reply);
      EXPECT_EQ(installed->origin.release, 4u);
    }
  }
  EXPECT_TRUE(take_events().empty());

  // A request that arrives after the server changed is dropped without an answer or a store read.
  const std::uint64_t before = core_->link_generation();
  core_->next_link_generation();
  store_.take_requests();
  updater_->request_update(before, {"late", "calc", std::nullopt, false, kLater});
  updater_->join_all();
  EXPECT_TRUE(updater_->replies.empty());
  EXPECT_TRUE(store_.take_requests().empty());
}

}  // namespace
}  // namespace qv::store
