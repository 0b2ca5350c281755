// The store actions of an app window against a core linked to a started local server and a store served
// over TLS: `store.install` with its checks in their order, the user's consent asked, declined and
// withdrawn, an update without consent; `store.remove` through the server and, without a link, from
// this device alone.

#include <future>

#include "core/state/testing/link_statuses.h"
#include "core/store_client/store_actions.h"
#include "tools/linked/tests/store_core_fixture.h"

namespace qv::store {
namespace {

using namespace testing;

constexpr const char* kShop = R"({"id":"shop","name":"가게","requires":{"blocks":40,"modules":{"store":1}},)"
                              R"("permissions":[{"module":"store","id":"s","label":"S"}],"ui":{"type":"text","value":"x"}})";
// A store app whose buttons install "calc" release 1 and then mark it done, and remove it.
constexpr const char* kDealer = R"({"id":"dealer","name":"판매점","requires":{"blocks":40,"modules":{"store":1}},)"
                                R"("permissions":[{"module":"store","id":"s","label":"S"}],"state":{"done":false},)"
                                R"("ui":{"type":"stack","direction":"column","children":[)"
                                R"({"type":"button","label":"i","on_click":[)"
                                R"({"store.install":{"permission":"s","server":"https://public.test","id":"calc","release":1}},)"
                                R"({"set_state":"done","value":true}]},)"
                                R"({"type":"button","label":"r","on_click":[)"
                                R"({"store.remove":{"permission":"s","id":"calc"}},{"set_state":"done","value":false}]}]}})";
constexpr const char* kNotes = R"({"id":"notes","name":"노트","requires":{"blocks":40},"ui":{"type":"text","value":"n"}})";

registry::AppVersion version_of(const char* id, const char* definition, std::uint32_t version = 1) {
  registry::AppVersion v;
  v.app_id = id;
  v.version = version;
  v.definition = *codec::from_text<def::AppDefinition>(definition);
  return v;
}

core::AppWindow window(const char* id, const char* app) {
  core::AppWindow w;
  w.id = id;
  w.app_id = app;
  w.app_version = 1;
  return w;
}

// The window "w" shows the store app "shop" (store permission "s"); "n" shows the custom app "notes".
core::CoreState shop_state() {
  core::CoreState s;
  registry::App shop;
  shop.id = "shop";
  shop.current_version = 1;
  registry::App notes;
  notes.id = "notes";
  notes.current_version = 1;
  s.shared.apps = {shop, notes};
  s.shared.app_versions = {version_of("shop", kShop), version_of("notes", kNotes), version_of("dealer", kDealer)};
  s.shared.windows = {window("w", "shop"), window("n", "notes"), window("d", "dealer")};
  s.shared.windows.back().state["done"] = json::Value(false);
  return s;
}

class StoreActions : public StoreCoreTest {
 protected:
  core::CoreState initial_state() override { return shop_state(); }

  std::future<Result<bool, CoreError>> install_async(std::uint32_t release, bool replace = false) {
    return std::async(std::launch::async, [this, release, replace] {
      return run_store_install(*core_, *feature_->store, "w", "s", json::Value("https://public.test"),
                               json::Value("calc"), json::Value(std::uint64_t{release}), replace);
    });
  }
  void close_window(const std::string& id) {
    auto closed = core_->commit_state<int>(core::CommitMode::Untracked, [&](core::CoreState& s) -> Result<int, CoreError> {
      std::erase_if(s.shared.windows, [&](const core::AppWindow& w) { return w.id == id; });
      return 0;
    });
    ASSERT_TRUE(closed);
  }
};

TEST_F(StoreActions, InstallChecksTheWindowThenTheValuesBeforeReadingTheStore) {
  publish_calc(store_, 1, kNoPermissions);
  const json::Value ok_server("https://public.test"), ok_id("calc"), ok_release(std::uint64_t{1});
  struct Case {
    const char* name;
    const char* window;
    const char* permission;
    json::Value server, id, release;
    const char* error;
  };
  const Case cases[] = {
      {"no such window, everything else wrong too", "gone", "x", json::Value(5), json::Value(), json::Value("3"),
       "STORECLIENT_INSTALL_WINDOW_MISSING"},
      {"permission not declared", "w", "x", ok_server, ok_id, ok_release, "STORECLIENT_INSTALL_PERMISSION_UNDECLARED"},
      {"a store permission of another app", "n", "s", ok_server, ok_id, ok_release,
       "STORECLIENT_INSTALL_PERMISSION_UNDECLARED"},
      {"server not a text", "w", "s", json::Value(5), json::Value(5), json::Value(), "STORECLIENT_INSTALL_SERVER_INVALID"},
      {"id not a text", "w", "s", ok_server, json::Value(5), json::Value(), "STORECLIENT_INSTALL_ID_INVALID"},
      {"release 3.5", "w", "s", ok_server, ok_id, json::Value(3.5), "STORECLIENT_INSTALL_RELEASE_INVALID"},
      {"release as text", "w", "s", ok_server, ok_id, json::Value("3"), "STORECLIENT_INSTALL_RELEASE_INVALID"},
      {"release 0", "w", "s", ok_server, ok_id, json::Value(std::uint64_t{0}), "STORECLIENT_INSTALL_RELEASE_INVALID"},
      {"release -1", "w", "s", ok_server, ok_id, json::Value(std::int64_t{-1}), "STORECLIENT_INSTALL_RELEASE_INVALID"},
      {"release past 32 bits", "w", "s", ok_server, ok_id, json::Value(std::uint64_t{4294967296}),
       "STORECLIENT_INSTALL_RELEASE_INVALID"},
      {"release missing", "w", "s", ok_server, ok_id, json::Value(), "STORECLIENT_INSTALL_RELEASE_INVALID"},
      // The largest release passes the value checks; the store has no such release.
      {"release 4294967295", "w", "s", ok_server, ok_id, json::Value(std::uint64_t{4294967295}),
       "STORECLIENT_FETCH_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    auto r = run_store_install(*core_, *feature_->store, c.window, c.permission, c.server, c.id, c.release, false);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id, c.error) << c.name << ": " << r.error().message;
    if (std::string_view(c.error) != "STORECLIENT_FETCH_NOT_FOUND") {
      EXPECT_TRUE(store_.take_requests().empty()) << c.name;
    }
  }
  EXPECT_TRUE(take_events().empty());
  EXPECT_FALSE(installed_app());
}

TEST_F(StoreActions, InstallAsksTheWindowsUserAndUpdatesWithoutAskingWhenNothingApprovedChanges) {
  publish_calc(store_, 1, kNoPermissions);
  auto first = install_async(1);
  json::Value asked = next_event();
  ASSERT_TRUE(asked.is_object());
  EXPECT_EQ(json::to_string(*asked.find("owner")), R"({"kind":"window","window_id":"w","app_id":"shop","app_version":1})");
  EXPECT_EQ(asked.find("store_url")->as_string().rfind("https://public.test", 0), 0u);
  // An answer naming another window is refused and the request stays.
  json::Value other = asked;
  other.set("owner", *json::parse(R"({"kind":"window","window_id":"n","app_id":"shop","app_version":1})"));
  auto refused = answer(other, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().id, "STORECLIENT_INSTALL_WINDOW_MISMATCH");
  ASSERT_TRUE(answer(asked, true));
  auto done = first.get();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);
  ASSERT_TRUE(installed_app());
  EXPECT_EQ(installed_app()->origin->release, 1u);

  // The same declared parts from the same store: no question.
  publish_calc(store_, 2, kNoPermissions);
  auto second = install_async(2).get();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(*second);
  EXPECT_EQ(installed_app()->origin->release, 2u);
  EXPECT_TRUE(take_events().empty());

  // A new permission: asked; a no ends the action without an error and installs nothing.
  publish_calc(store_, 3, kStorePermission);
  auto third = install_async(3);
  json::Value changed = next_event();
  EXPECT_EQ(json::to_string(*changed.find("installed_release")), "2");
  ASSERT_TRUE(answer(changed, false));
  auto declined = third.get();
  ASSERT_TRUE(declined);
  EXPECT_FALSE(*declined);
  EXPECT_EQ(installed_app()->origin->release, 2u);

  // The asking window closes while the user decides: withdrawn without a closed event, the action gets no.
  auto fourth = install_async(3);
  json::Value pending = next_event();
  close_window("w");
  auto withdrawn = fourth.get();
  ASSERT_TRUE(withdrawn);
  EXPECT_FALSE(*withdrawn);
  EXPECT_TRUE(take_events().empty());
  auto late = answer(pending, true);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().id, "STORECLIENT_INSTALL_REQUEST_EXPIRED");
  EXPECT_EQ(installed_app()->origin->release, 2u);
}

// The core reaches the store and the server through links that drop and return.
class StoreActionsOverADroppingLink : public StoreActions {
 protected:
  bool through_proxies() const override { return true; }
};

// A read of the store while its link is down answers its error and asks nobody; an install whose
// server link drops after the user said yes answers its error and installs nothing half; once the
// links are back the same install goes through. The windows and apps the core held stay throughout.
TEST_F(StoreActionsOverADroppingLink, AnInstallUnderWayAnswersAndGoesThroughOnceTheLinkIsBack) {
  publish_calc(store_, 1, kNoPermissions);
  auto held = [&] {
    return core_->store().read([](const core::CoreState& s) { return s.shared.windows.size() + s.shared.apps.size(); });
  };
  const std::size_t before = held();

  store_proxy_->cut();
  auto unread = install_async(1).get();
  ASSERT_FALSE(unread) << "installed through a store that cannot be reached";
  EXPECT_EQ(unread.error().id.value_or("").rfind("STORECLIENT_", 0), 0u) << unread.error().id.value_or("") << " " << unread.error().message;
  EXPECT_TRUE(take_events().empty()) << "nobody is asked about a release that was not read";
  store_proxy_->restore();

  auto first = install_async(1);
  json::Value asked = next_event();
  ASSERT_TRUE(asked.is_object());
  server_proxy_->cut();
  ASSERT_TRUE(answer(asked, true));
  auto cut_off = first.get();
  if (cut_off) {
    ADD_FAILURE() << "installed while the server could not be reached";
  } else {
    EXPECT_FALSE(installed_app()) << cut_off.error().message;
  }
  EXPECT_EQ(held(), before);
  server_proxy_->restore();

  // Back: the same install, asked again since nothing was installed.
  auto again = install_async(1);
  json::Value asked_again = next_event();
  ASSERT_TRUE(asked_again.is_object());
  ASSERT_TRUE(answer(asked_again, true));
  auto done = again.get();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(*done);
  ASSERT_TRUE(installed_app());
  EXPECT_EQ(installed_app()->origin->release, 1u);
  EXPECT_EQ(held(), before + 1);

  // An update whose answer from the server is lost on its way back: it may have been installed there,
  // so it is not sent again; the action answers.
  publish_calc(store_, 2, kNoPermissions);
  auto posts = [&] {
    std::size_t n = 0;
    for (const std::string& line : server_proxy_->request_lines()) n += line.rfind("POST ", 0) == 0;
    return n;
  };
  const std::size_t posted = posts();
  server_proxy_->lose_next_reply("POST ");
  auto lost = install_async(2).get();
  EXPECT_EQ(server_proxy_->lost(), 1);
  EXPECT_EQ(posts(), posted + 1) << (lost ? "installed" : lost.error().message);
}

// The branches that decide the question: a custom app with the same id is replaced only with `replace`
// and is never "modified"; a store app changed on this device since its installation is refused without
// `replace` and asked about as replaced and modified with it; without a connected server nothing is
// read from the store.
TEST_F(StoreActions, WhatTheInstalledAppMakesOfTheQuestion) {
  publish_calc(store_, 1, kNoPermissions);
  auto put_calc = [&](std::optional<decl::StoreOrigin> origin, std::optional<std::uint32_t> installed_version) {
    auto put = core_->commit_state<int>(core::CommitMode::Untracked, [&](core::CoreState& s) -> Result<int, CoreError> {
      std::erase_if(s.shared.apps, [](const registry::App& a) { return a.id == "calc"; });
      std::erase_if(s.shared.app_versions, [](const registry::AppVersion& v) { return v.app_id == "calc"; });
      registry::App calc;
      calc.id = "calc";
      calc.current_version = 2;
      calc.origin = origin;
      calc.installed_version = installed_version;
      s.shared.apps.push_back(calc);
      s.shared.app_versions.push_back(version_of("calc", kNotes, 2));
      return 0;
    });
    ASSERT_TRUE(put);
  };
  // The flags of the question, answered no; "-" when the action ended without one.
  auto asked = [&](bool replace) -> std::string {
    auto running = install_async(1, replace);
    if (running.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
      auto ended = running.get();
      return ended ? "-" : ended.error().id.value_or("?");
    }
    json::Value question = next_event();
    if (!question.is_object()) return "no question";
    std::string flags;
    for (const char* flag : {"replacing", "modified"}) {
      if (const json::Value* v = question.find(flag); v && v->is_bool() && v->as_bool()) flags += flag + std::string(" ");
    }
    EXPECT_TRUE(answer(question, false));
    auto declined = running.get();
    EXPECT_TRUE(declined && !*declined);
    return flags.empty() ? "asked" : "asked " + flags.substr(0, flags.size() - 1);
  };
  auto refused = [&](bool replace) {
    auto ended = install_async(1, replace).get();
    return ended ? std::string("installed") : ended.error().id.value_or("?");
  };

  put_calc(std::nullopt, std::nullopt);  // a custom app named "calc"
  EXPECT_EQ(asked(false), "asked");
  EXPECT_EQ(asked(true), "asked replacing");

  decl::StoreOrigin origin{"https://public.test", "calc", 1, std::string(64, '0')};
  put_calc(origin, 1);  // installed release 1, then changed here (version 2)
  EXPECT_EQ(refused(false), "STORECLIENT_INSTALL_LOCAL_MODIFIED");
  EXPECT_EQ(asked(true), "asked replacing modified");
  put_calc(origin, std::nullopt);  // no installed version recorded: modified as well
  EXPECT_EQ(refused(false), "STORECLIENT_INSTALL_LOCAL_MODIFIED");
  EXPECT_FALSE(installed_app()->installed_version);

  // Without a connected server: refused before the store is asked for anything.
  store_.take_requests();
  core_->change_memory([](core::CoreState& s) {
    s.link = qv::core::LinkStatus(qv::core::LinkOffline{});
    return true;
  });
  EXPECT_EQ(refused(true), "STORECLIENT_INSTALL_SERVER_DISCONNECTED");
  EXPECT_TRUE(store_.take_requests().empty());
}

TEST_F(StoreActions, AServerChangeDuringTheQuestionStopsTheInstall) {
  publish_calc(store_, 1, kNoPermissions);
  auto install = install_async(1);
  json::Value asked = next_event();
  // The window stays; only the server changed (no commit since).
  core_->next_link_generation();
  ASSERT_TRUE(answer(asked, true));
  auto r = install.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "STORECLIENT_INSTALL_CONTEXT_CHANGED");
  EXPECT_FALSE(installed_app());
}

TEST_F(StoreActions, RemovalThroughTheServer) {
  publish_calc(store_, 1, kNoPermissions);
  auto install = install_async(1);
  ASSERT_TRUE(answer(next_event(), true));
  ASSERT_TRUE(install.get());
  core_->commit_state<int>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<int, CoreError> {
    s.shared.windows.push_back(window("c", "calc"));
    return 0;
  });
  struct Case {
    const char* name;
    json::Value id;
    const char* error;
  };
  const Case cases[] = {
      {"a built-in app", json::Value("store"), "STORECLIENT_REMOVE_BUILTIN"},
      {"an id that is a number", json::Value(5), "STORECLIENT_REMOVE_ID_INVALID"},
      {"not installed", json::Value("nothing"), "STORECLIENT_REMOVE_APP_MISSING"},
  };
  for (const Case& c : cases) {
    auto r = remove_installed_app(*core_, "w", "s", c.id, false);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id, c.error) << c.name;
  }
  auto undeclared = remove_installed_app(*core_, "w", "x", json::Value("calc"), false);
  ASSERT_FALSE(undeclared);
  EXPECT_EQ(undeclared.error().id, "STORECLIENT_REMOVE_PERMISSION_UNDECLARED");
  auto removed = remove_installed_app(*core_, "w", "s", json::Value("calc"), false);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_FALSE(installed_app());
  const bool window_kept = core_->store().read([](const core::CoreState& s) {
    return std::any_of(s.shared.windows.begin(), s.shared.windows.end(), [](const auto& w) { return w.id == "c"; });
  });
  EXPECT_TRUE(window_kept);
  // The server no longer has it either.
  auto again = remove_installed_app(*core_, "w", "s", json::Value("calc"), false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().id, "STORECLIENT_REMOVE_APP_MISSING");
}

// The steps of an app's action list: a declined install ends the list there without an error.
TEST_F(StoreActions, ActionListsOfAWindow) {
  publish_calc(store_, 1, kNoPermissions);
  ASSERT_TRUE(request(*json::parse(R"({"op":"data.attach","window_id":"d"})")));
  auto act = [this](const char* pointer) {
    return std::async(std::launch::async, [this, pointer] {
      return request(*json::parse(std::string(R"({"op":"data.act","window_id":"d","pointer":")") + pointer +
                                  R"(","event":null})"));
    });
  };
  auto done = [this] {
    auto read = request(*json::parse(R"({"op":"data.read","window_id":"d"})"));
    return read ? json::to_string(read->at("state").at("done")) : "?";
  };
  auto declined = act("/ui/children/0/on_click");
  ASSERT_TRUE(answer(next_event(), false));
  auto r = declined.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(done(), "false");
  EXPECT_FALSE(installed_app());

  auto installs = act("/ui/children/0/on_click");
  ASSERT_TRUE(answer(next_event(), true));
  r = installs.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(done(), "true");
  EXPECT_TRUE(installed_app());

  r = act("/ui/children/1/on_click").get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(done(), "false");
  EXPECT_FALSE(installed_app());
}

// Without a link, or with a link that is not usable: only custom apps, only with allow_custom.
TEST(StoreRemoval, WithoutAServer) {
  struct Case {
    const char* name;
    const char* link;
    const char* id;
    bool allow_custom;
    const char* error;  // none: removed
  };
  const Case cases[] = {
      {"custom app, no link", "unlinked", "notes", true, nullptr},
      {"custom app, no link, not allowed", "unlinked", "notes", false, "STORECLIENT_REMOVE_SERVER_DISCONNECTED"},
      {"store app, no link", "unlinked", "calc", true, "STORECLIENT_REMOVE_SERVER_DISCONNECTED"},
      {"offline, allowed", "offline", "notes", true, "STORECLIENT_REMOVE_CUSTOM_OFFLINE"},
      {"offline, not allowed", "offline", "notes", false, "STORECLIENT_REMOVE_SERVER_DISCONNECTED"},
      {"pairing, allowed", "pairing", "notes", true, "STORECLIENT_REMOVE_CUSTOM_OFFLINE"},
  };
  for (const Case& c : cases) {
    core::CoreState s = shop_state();
    registry::App calc;
    calc.id = "calc";
    calc.current_version = 1;
    calc.origin = decl::StoreOrigin{"https://public.test", "calc", 1, "d"};
    s.shared.apps.push_back(calc);
    s.shared.windows.push_back(window("c", "calc"));
    s.device.pc_access.push_back(core::PcAccess{"notes", "f", "t"});
    s.link = qv::core::testing::link_status_named(c.link);
    core::Core core(std::move(s), std::make_unique<NullWriter>());
    auto r = remove_installed_app(core, "w", "s", json::Value(c.id), c.allow_custom);
    const auto [apps, windows, grants] = core.store().read([](const core::CoreState& st) {
      return std::tuple{st.shared.apps.size(), st.shared.windows.size(), st.device.pc_access.size()};
    });
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(apps, 2u) << c.name;     // shop and calc stay
      EXPECT_EQ(windows, 3u) << c.name;  // the notes window closed
      EXPECT_EQ(grants, 0u) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().id, c.error) << c.name;
      EXPECT_EQ(apps, 3u) << c.name;
      EXPECT_EQ(windows, 4u) << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::store
