// The user's consent to a store server: the checks before asking, the answer's checks, the address
// kept in the device's allowed stores (and taken back when it cannot be saved), and requests withdrawn
// when the window or the server changes.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "contract/codec/codec.h"
#include "core/store_client/store_server_consent.h"

namespace qv::store {
namespace {

// Tests a consent exchange that takes two threads: allow_server waits on one until respond is
// called on the other, so the fixture runs the asking side in a future and hands the raised event
// to the test. The test takes the request id and server from that event and answers with them. The
// consents sit on a real core whose writer touches no disk and can be told to fail. Commits on
// that core reach the consents through a reaction, which is how a closed window withdraws a
// waiting request.
class Writer : public core::StateWriter {
 public:
  // Atomic because the test flips it while a commit may be running on another thread.
  std::atomic<bool> fail{false};
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override {
    if (fail) return Err(CoreError{std::string("IO"), ErrorCode::Unavailable, "disk full", {}});
    return Ok();
  }
};

// Declares one permission, "s" of the store module, so asking with "x" is the undeclared case.
constexpr const char* kShop = R"({"id":"shop","name":"가게","requires":{"blocks":40,"modules":{"store":1}},)"
                              R"("permissions":[{"module":"store","id":"s","label":"S"}],"ui":{"type":"text","value":"x"}})";

struct Fixture {
  Writer* writer = nullptr;
  std::unique_ptr<core::Core> core;
  // The initializer runs core_ptr(), which fills writer and core, so both must be declared above
  // this member. The members below are not constructed yet at that point: core_ptr() may register
  // callbacks that use them but must not raise an event or commit.
  ServerConsents consents{*core_ptr()};
  std::mutex mu;
  std::vector<json::Value> events;
  int reloads = 0;

  // Meant to run once, from the initializer of consents. A second call would replace the core that
  // consents was built on.
  core::Core* core_ptr() {
    core::CoreState s;
    registry::AppVersion v;
    v.app_id = "shop";
    v.version = 1;
    v.definition = *codec::from_text<def::AppDefinition>(kShop);
    s.shared.app_versions = {v};
    core::AppWindow w;
    w.id = "w";
    w.app_id = "shop";
    w.app_version = 1;
    s.shared.windows = {w};
    // Allowed from the start, so the lists checked below begin with one entry. It has no trailing
    // slash, while the "allowed already" case asks with one and must still match.
    s.device.store_servers = {"http://127.0.0.1:8000"};
    auto owned = std::make_unique<Writer>();
    // Taken before ownership moves to the core; the pointer is good for as long as that core
    // lives.
    writer = owned.get();
    core = std::make_unique<core::Core>(std::move(s), std::move(owned));
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind != "store.server_permission") return;
      // The event can be raised on the thread of ask() while the test polls in next_event().
      std::lock_guard lock(mu);
      events.push_back(core::event_value(e));
    });
    // Lets the consents look at the state after a commit; the window test depends on this to have
    // its request withdrawn.
    core->events().add_reaction(core::EventBus::Stage::AfterQueue, [this] { consents.after_commit(); });
    return core.get();
  }
  Fixture() { consents.set_on_allowed([this] { ++reloads; }); }

  // Asks on a thread of its own. With a deferred launch the call would start only at get(), and
  // the event that the test waits for first would not come.
  std::future<Result<bool, CoreError>> ask(const std::string& server) {
    return std::async(std::launch::async,
                      [this, server] { return consents.allow_server("w", "s", json::Value(server)); });
  }
  // Removes and returns the oldest event. It polls 2000 times at 5 ms, about ten seconds, then
  // gives a default Value, which fails an is_object() check.
  json::Value next_event() {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(mu);
        if (!events.empty()) {
          json::Value e = events.front();
          events.erase(events.begin());
          return e;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return json::Value();
  }
  std::vector<std::string> allowed() {
    return core->store().read([](const core::CoreState& s) { return s.device.store_servers; });
  }
};

TEST(StoreServerConsent, RefusedBeforeAskingOrAllowedAlready) {
  Fixture f;
  struct Case {
    const char* name;
    const char* window;
    const char* permission;
    json::Value server;
    const char* error;  // none: true at once
  };
  // The first row also has a missing window and an undeclared permission, yet expects the address
  // error: the address is checked before the other two.
  const Case cases[] = {
      {"a number", "gone", "x", json::Value(5), "STORECLIENT_SERVER_ALLOW_ADDRESS_INVALID"},
      {"an object", "w", "s", json::Value::object(), "STORECLIENT_SERVER_ALLOW_ADDRESS_INVALID"},
      {"not an address", "w", "s", json::Value("http://u:p@x.test/?q"), "STORECLIENT_URL_COMPONENT_INVALID"},
      {"no such window", "gone", "s", json::Value("http://x.test"), "STORECLIENT_SERVER_ALLOW_WINDOW_MISSING"},
      {"undeclared", "w", "x", json::Value("http://x.test"), "STORECLIENT_SERVER_ALLOW_PERMISSION_UNDECLARED"},
      {"allowed already", "w", "s", json::Value("http://127.0.0.1:8000/"), nullptr},
  };
  for (const Case& c : cases) {
    // Called on the test's own thread, since no row may get as far as waiting for an answer.
    auto r = f.consents.allow_server(c.window, c.permission, c.server);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_TRUE(*r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().id, c.error) << c.name;
    }
  }
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.reloads, 0);
}

TEST(StoreServerConsent, AnsweredAllowedAndSaved) {
  Fixture f;
  auto asking = f.ask("http://shop.test:8080/");
  json::Value e = f.next_event();
  ASSERT_TRUE(e.is_object());
  const std::string id = std::string(e.find("request_id")->as_string());
  // The answer has to name the server as the event spells it, and the same spelling is expected in
  // the saved list.
  const std::string server = std::string(e.find("server")->as_string());
  EXPECT_EQ(e.find("app_name")->as_string(), "가게");
  EXPECT_EQ(e.find("window_id")->as_string(), "w");
  struct Case {
    const char* name;
    const char* window;
    std::string request;
    std::string server;
    const char* error;
  };
  // Each row gets one part of the answer wrong. None of them may use up the request, because the
  // right answer after the loop must still find it.
  const Case wrong[] = {
      {"another window", "n", id, server, "STORECLIENT_SERVER_ALLOW_WINDOW_MISMATCH"},
      {"another server", "w", id, "http://other.test", "STORECLIENT_SERVER_ALLOW_TARGET_MISMATCH"},
      {"no such request", "w", "nope", server, "STORECLIENT_SERVER_ALLOW_REQUEST_EXPIRED"},
  };
  for (const Case& c : wrong) {
    auto r = f.consents.respond(c.window, c.request, c.server, true);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id, c.error) << c.name;
  }
  ASSERT_TRUE(f.consents.respond("w", id, server, true));
  auto r = asking.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(*r);
  EXPECT_EQ(f.allowed(), (std::vector<std::string>{"http://127.0.0.1:8000", server}));
  EXPECT_EQ(f.reloads, 1);

  // A no: nothing kept.
  auto declined = f.ask("http://no.test");
  e = f.next_event();
  ASSERT_TRUE(f.consents.respond("w", std::string(e.find("request_id")->as_string()), std::string(e.find("server")->as_string()), false));
  // Declining is a normal outcome, not an error.
  ASSERT_TRUE(declined.get());
  EXPECT_EQ(f.allowed().size(), 2u);

  // device.json cannot be written: the list stays as it was.
  f.writer->fail = true;
  auto unsaved = f.ask("http://disk.test");
  e = f.next_event();
  ASSERT_TRUE(f.consents.respond("w", std::string(e.find("request_id")->as_string()), std::string(e.find("server")->as_string()), true));
  auto failed = unsaved.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().id, "STORECLIENT_SERVER_ALLOW_SAVE_FAILED");
  // The writer's own message is passed on as the detail of the save error.
  EXPECT_EQ(failed.error().details, std::vector<std::string>{"disk full"});
  // Still the address from the start and the one from shop.test.
  EXPECT_EQ(f.allowed().size(), 2u);
}

TEST(StoreServerConsent, WithdrawnWhenTheWindowOrServerChanges) {
  Fixture f;
  // The server changed before the answer: the answer fails and the action gets no.
  auto asking = f.ask("http://a.test");
  json::Value e = f.next_event();
  // Moves the core to another link generation while the request is open, so even a yes with the
  // right id, window and server is refused.
  f.core->next_link_generation();
  auto r = f.consents.respond("w", std::string(e.find("request_id")->as_string()), std::string(e.find("server")->as_string()), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "STORECLIENT_SERVER_ALLOW_CONTEXT_CHANGED");
  auto answered = asking.get();
  ASSERT_TRUE(answered);
  EXPECT_FALSE(*answered);

  // The window closes: withdrawn at the commit; a late answer finds nothing.
  asking = f.ask("http://b.test");
  e = f.next_event();
  auto closed = f.core->commit_state<int>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<int, CoreError> {
    s.shared.windows.clear();
    return 0;
  });
  ASSERT_TRUE(closed);
  // Nobody has answered this request; the commit that removed the window is what ends the wait.
  answered = asking.get();
  ASSERT_TRUE(answered);
  EXPECT_FALSE(*answered);
  auto late = f.consents.respond("w", std::string(e.find("request_id")->as_string()), std::string(e.find("server")->as_string()), true);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().id, "STORECLIENT_SERVER_ALLOW_REQUEST_EXPIRED");
  // Both late answers said yes, and still only the address from the start is there.
  EXPECT_EQ(f.allowed().size(), 1u);
}

}  // namespace
}  // namespace qv::store
