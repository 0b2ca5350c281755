// The table of installation consents on a core held in memory: update requests withdrawn after a server
// change are announced once, after the commit's snapshot; a no answers at once, a yes waits for the
// installation's outcome and carries its error.

#include <gtest/gtest.h>

#include <future>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/store_client/install_consent.h"
#include "platform/json/writer.h"

namespace qv::store {
namespace {

// Accepts each write without storing it, so a commit in these tests cannot fail on the writer.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// `consents` works on `core`, so it is declared after it and destroyed before it. The sink and the
// reaction capture `this`, which ties them to the fixture's address.
struct Fixture {
  core::Core core{core::CoreState{}, std::make_unique<NullWriter>()};
  InstallConsents consents{core};
  std::mutex mu;
  std::vector<std::string> seen;  // event kinds, "state.changed" included
  std::vector<json::Value> asked;

  Fixture() {
    core.events().add_event_sink([this](const core::CoreEvent& e) {
      std::lock_guard lock(mu);
      seen.emplace_back(e.kind);
      if (e.kind == "app.install_permission") asked.push_back(core::event_value(e));
    });
    // Withdrawn requests are announced from after_commit, and the AfterQueue stage puts that
    // behind the commit's own "state.changed"; the expected event orders below rest on this.
    core.events().add_reaction(core::EventBus::Stage::AfterQueue, [this] { consents.after_commit(); });
  }
  // The digest "d" is what an answer has to repeat to be accepted.
  ConsentSubject subject() {
    ConsentSubject s;
    s.release = 2;
    s.store_url = "https://public.test/";
    s.digest = "d";
    s.definition.id = "calc";
    s.definition.name = "계산기";
    return s;
  }
  // A commit that does nothing for the consents but makes the reaction run. The right side of the
  // assignment is evaluated first, so with no desktops yet the new id is "d0", then "d1".
  void commit_something() {
    auto r = core.commit_state<int>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<int, CoreError> {
      s.shared.desktops.emplace_back().id = "d" + std::to_string(s.shared.desktops.size());
      return 0;
    });
    ASSERT_TRUE(r);
  }
  // Empties the list as it returns it, so each expectation covers only the events since the
  // previous call.
  std::vector<std::string> take_seen() {
    std::lock_guard lock(mu);
    return std::exchange(seen, {});
  }
  // Uses the generation current at the time of the call, so it names the request's owner only
  // while the link has not changed since the request was made.
  InstallConsentOwner shell_owner(const InstallConsentHandles& h) {
    return ShellConsentOwner{core.link_generation(), h.request_id};
  }
};

TEST(InstallConsents, UpdateRequestsWithdrawnAfterAServerChangeAreAnnouncedOnceAfterTheSnapshot) {
  Fixture f;
  auto first = f.consents.request_update_install_consent(f.core.link_generation(), f.subject());
  auto second = f.consents.request_update_install_consent(f.core.link_generation(), f.subject());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(f.take_seen(), (std::vector<std::string>{"app.install_permission", "app.install_permission"}));
  // A stale generation registers nothing.
  EXPECT_FALSE(f.consents.request_update_install_consent(f.core.link_generation() + 1, f.subject()));

  // Makes both open requests stale without announcing anything; the commit on the next line is
  // what brings the two closings out.
  f.core.next_link_generation();
  f.commit_something();
  EXPECT_EQ(f.take_seen(), (std::vector<std::string>{"state.changed", "app.install_permission_closed",
                                                     "app.install_permission_closed"}));
  // The promise was dropped without a value, so get() throws instead of blocking for good.
  EXPECT_THROW(first->answer.get(), std::future_error);  // the waiting side sees the request gone
  f.commit_something();
  EXPECT_EQ(f.take_seen(), std::vector<std::string>{"state.changed"});

  // Cancelled by a link operation: announced by the next flush only, once.
  auto third = f.consents.request_update_install_consent(f.core.link_generation(), f.subject());
  ASSERT_TRUE(third);
  // Throws away the third request's own "app.install_permission", so the next check sees only what
  // cancelling causes.
  f.take_seen();
  f.consents.cancel_updates();
  EXPECT_TRUE(f.take_seen().empty());
  f.commit_something();
  f.commit_something();
  // The first commit carries the closing and the second has nothing left to announce.
  EXPECT_EQ(f.take_seen(), (std::vector<std::string>{"state.changed", "app.install_permission_closed", "state.changed"}));
}

TEST(InstallConsents, AnswersToUpdateRequests) {
  Fixture f;
  auto h = f.consents.request_update_install_consent(f.core.link_generation(), f.subject());
  ASSERT_TRUE(h);
  const json::Value event = f.asked.at(0);
  EXPECT_EQ(json::to_string(*event.find("owner")), R"({"kind":"shell","generation":)" +
                                                       std::to_string(f.core.link_generation()) + R"(,"request_id":")" +
                                                       h->request_id + R"("})");
  EXPECT_EQ(h->request_id.size(), 36u);
  const InstallConsentOwner owner = f.shell_owner(*h);
  struct Case {
    const char* name;
    InstallConsentOwner owner;
    std::string digest;
    const char* error;
  };
  // Each case differs from a valid answer in one thing. All of them are refusals that leave the
  // request open, which the accepted yes further down depends on.
  const Case wrong[] = {
      {"a window owner", WindowConsentOwner{"w", "calc", 1}, "d", "STORECLIENT_INSTALL_OWNER_MISMATCH"},
      {"another generation", ShellConsentOwner{f.core.link_generation() + 1, h->request_id}, "d",
       "STORECLIENT_INSTALL_OWNER_MISMATCH"},
      {"another digest", owner, "e", "STORECLIENT_INSTALL_DIGEST_MISMATCH"},
  };
  for (const Case& c : wrong) {
    auto r = f.consents.respond(c.owner, h->request_id, c.digest, true);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id, c.error) << c.name;
  }
  // A yes waits for the installation and carries its failure.
  auto installing = std::async(std::launch::async, [&] {
    // get() blocks until respond passes the yes on, and respond blocks until the completion is
    // set, so the two sides must run on different threads.
    EXPECT_TRUE(h->answer.get());
    h->completion.set_value(Err(err_storeclient_install_context_changed()));
  });
  auto yes = f.consents.respond(owner, h->request_id, "d", true);
  installing.get();
  ASSERT_FALSE(yes);
  EXPECT_EQ(yes.error().id, "STORECLIENT_INSTALL_CONTEXT_CHANGED");

  // The update side gives up after a yes without reporting.
  auto given_up = f.consents.request_update_install_consent(f.core.link_generation(), f.subject());
  ASSERT_TRUE(given_up);
  // The id and the owner are taken now because the handles are moved into the lambda below.
  const std::string id2 = given_up->request_id;
  const InstallConsentOwner owner2 = f.shell_owner(*given_up);
  auto quitting = std::async(std::launch::async, [handles = std::move(*given_up)]() mutable {
    // Moved into a local so that the completion sender dies when the body ends. Left in the
    // closure it could live as long as the async state, and respond, called before quitting.get(),
    // could wait without end.
    InstallConsentHandles held = std::move(handles);
    (void)held.answer.get();  // the completion sender goes when `held` does
  });
  auto closed = f.consents.respond(owner2, id2, "d", true);
  quitting.get();
  ASSERT_FALSE(closed);
  // A completion dropped without a value reaches the answering side as an error of its own, not as
  // a success or a hang.
  EXPECT_EQ(closed.error().id, "STORECLIENT_INSTALL_RESPONSE_CLOSED");
}

}  // namespace
}  // namespace qv::store
