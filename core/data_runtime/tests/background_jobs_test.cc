// The threads of a store update the server asked for, and the login threads: what is replied and when,
// the consent that installs or does not, a server switch in between, and results nobody waits for.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/login_jobs.h"
#include "core/data_runtime/store_update_jobs.h"

namespace qv::runtime {
namespace {

// Carries the version through the opaque PreparedInstall, so that write_install can read it back.
// The static_cast there holds because the tests hand over no other kind.
class Prepared : public PreparedInstall {
 public:
  explicit Prepared(std::uint32_t v) : version(v) {}
  std::uint32_t version;
};

decl::StoreOrigin origin() { return decl::StoreOrigin{"https://store.example", "notes", 3, "sha256:ab"}; }

// A store client whose update answers what the test prepared; replies, installs and error lines recorded.
class FakeUpdater : public StoreUpdater {
 public:
  // Starts equal to the generation that job() puts into each job. A test stores 8 here to play a
  // switch to another server.
  std::atomic<std::uint64_t> generation{7};
  std::function<UpdateOutcome()> outcome;
  std::optional<std::string> send_failure;
  std::optional<CoreError> install_failure;
  std::mutex mu;
  std::vector<decl::StoreUpdateResponse> replies;
  std::vector<std::string> errors;
  std::atomic<int> installs{0};
  std::vector<std::thread> threads;

  // Destroying a std::thread that is still joinable ends the program, so the threads are joined
  // before the vector goes.
  ~FakeUpdater() override { join(); }
  void join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  std::uint64_t link_generation() const override { return generation.load(); }
  UpdateOutcome update_app_from_store(std::uint64_t, const decl::StoreUpdateRequest&) override { return outcome(); }
  InstallOutcome write_install(const PreparedInstall& prepared) override {
    // Counted before the failure is looked at, so an install that fails still counts as one
    // attempt.
    ++installs;
    if (install_failure) return Err(*install_failure);
    return decl::StoreUpdateInstalled{origin(), static_cast<const Prepared&>(prepared).version};
  }
  Result<void, std::string> send_store_update_reply(const decl::StoreUpdateResponse& reply) override {
    std::lock_guard lock(mu);
    // Recorded before the failure is returned, so a reply that could not be delivered is still
    // seen by the test.
    replies.push_back(reply);
    if (send_failure) return Err(*send_failure);
    return Ok();
  }
  // The body runs on a real thread at once. A test has to call join() before it reads what such a
  // body has written, since the checks read the fields without the lock.
  void start_thread(std::function<void()> body) override { threads.emplace_back(std::move(body)); }
  void write_error(const std::string& line) override {
    std::lock_guard lock(mu);
    errors.push_back(line);
  }
};

// The 7 is the link generation the request came in on; it is compared with what link_generation
// answers later.
StoreUpdateJob job(const std::shared_ptr<FakeUpdater>& core) {
  return StoreUpdateJob{decl::StoreUpdateRequest{"r1", "notes", std::nullopt, false, "2026-12-18T06:00:00.000Z"}, core,
                        7};
}

// The job's function is called directly on the test's own thread, so its replies and error lines
// are complete when it returns.
TEST(StoreUpdateJobs, FinishedResultsAndFailuresAreRepliedWhileTheLinkIsTheSame) {
  const CoreError failure = err_storeclient_install_server_disconnected();
  struct Case {
    const char* name;
    std::function<StoreUpdater::UpdateOutcome()> outcome;
    // 7 is the job's own generation, so the reply goes out. With 8 the link is another one, and
    // the finished result is dropped without a reply or an error line.
    std::uint64_t generation_now;
    std::optional<std::string> send_failure;
    std::optional<decl::StoreUpdateResult> replied;
    std::vector<std::string> errors;
  } cases[] = {
      {"unchanged", [] { return decl::StoreUpdateResult(decl::StoreUpdateUnchanged{origin(), 2}); }, 7, std::nullopt,
       decl::StoreUpdateUnchanged{origin(), 2}, {}},
      {"failed", [&] { return failure; }, 7, std::nullopt, decl::StoreUpdateFailed{failure}, {}},
      {"server switched meanwhile", [] { return decl::StoreUpdateResult(decl::StoreUpdateInstalled{origin(), 3}); }, 8,
       std::nullopt, std::nullopt, {}},
      {"reply not delivered", [] { return decl::StoreUpdateResult(decl::StoreUpdateInstalled{origin(), 3}); }, 7,
       std::string("연결 거부"), decl::StoreUpdateInstalled{origin(), 3}, {"앱 갱신 응답 전송 실패: 연결 거부"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto core = std::make_shared<FakeUpdater>();
    core->outcome = c.outcome;
    core->generation = c.generation_now;
    core->send_failure = c.send_failure;
    store_update_thread(job(core));
    // Must stop the test on a mismatch, because the lines below index the first reply.
    ASSERT_EQ(core->replies.size(), c.replied ? 1u : 0u);
    if (c.replied) {
      EXPECT_EQ(core->replies[0].request_id, "r1");
      EXPECT_EQ(core->replies[0].result, *c.replied);
    }
    EXPECT_EQ(core->errors, c.errors);
    // None of these outcomes asks for consent, so no install thread may have been started.
    EXPECT_TRUE(core->threads.empty());
  }
}

TEST(StoreUpdateJobs, AConsentInstallsOnlyWhenGivenForTheSameServer) {
  enum class Answer { Yes, No, ChannelClosed, YesAfterSwitch, YesInstallFails };
  struct Case {
    const char* name;
    Answer answer;
    int installs;
    std::optional<std::string> outcome;  // "installed" or an error id; none when nothing is sent
    std::vector<std::string> errors;
  } cases[] = {
      {"agreed", Answer::Yes, 1, "installed", {}},
      {"declined", Answer::No, 0, std::nullopt, {}},
      {"consents cleared", Answer::ChannelClosed, 0, std::nullopt, {}},
      {"server switched before the answer", Answer::YesAfterSwitch, 0, "STORECLIENT_INSTALL_SERVER_DISCONNECTED", {}},
      {"install fails", Answer::YesInstallFails, 1, "STORECLIENT_INSTALL_RELEASE_INVALID",
       {"앱 갱신 설치 실패: code=STORECLIENT_INSTALL_RELEASE_INVALID 버전"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto core = std::make_shared<FakeUpdater>();
    // Set before the job runs, so the install thread reads it without a race.
    if (c.answer == Answer::YesInstallFails) {
      core->install_failure = core_error_new("STORECLIENT_INSTALL_RELEASE_INVALID", ErrorCode::InvalidRequest, "버전");
    }
    // Held through a pointer so that one case can destroy the promise unanswered. The waiting
    // future then ends with a broken promise instead of a value.
    auto consent = std::make_shared<std::promise<bool>>();
    std::future<InstallOutcome> result;
    // Good for one call only: a promise gives out its future once, and a second get_future would
    // throw.
    core->outcome = [&] {
      UpdateNeedsConsent pending{"consent-1", std::make_unique<Prepared>(4), consent->get_future(), {}};
      // Taken before the move below, after which pending no longer owns the promise.
      result = pending.result.get_future();
      return StoreUpdater::UpdateOutcome(std::move(pending));
    };
    store_update_thread(job(core));
    ASSERT_EQ(core->replies.size(), 1u);
    EXPECT_EQ(core->replies[0].result, decl::StoreUpdateResult(decl::StoreUpdateConsentRequired{"consent-1"}));
    ASSERT_EQ(core->threads.size(), 1u);  // the install thread waits for the answer

    switch (c.answer) {
      case Answer::No: consent->set_value(false); break;
      // Drops the only owner of the promise, which wakes the install thread without an answer;
      // that has to count as no consent.
      case Answer::ChannelClosed: consent.reset(); break;
      case Answer::YesAfterSwitch:
        // The generation changes before the answer is given, so the install thread is sure to see
        // 8 when it wakes. Agreeing then installs nothing and yields the disconnected error.
        core->generation = 8;
        consent->set_value(true);
        break;
      default: consent->set_value(true); break;
    }
    // After this the install thread has ended, so its counters, error lines and result are final.
    core->join();
    EXPECT_EQ(core->installs.load(), c.installs);
    EXPECT_EQ(core->errors, c.errors);
    EXPECT_EQ(core->replies.size(), 1u);  // the install thread replies nothing to the server
    // Without consent the install thread lets go of its promise unset, which the receiver sees as
    // a future_error rather than as a result.
    if (!c.outcome) {
      EXPECT_THROW(result.get(), std::future_error);
      continue;
    }
    InstallOutcome got = result.get();
    if (*c.outcome == "installed") {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->version, 4u);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().id, *c.outcome);
    }
  }
}

// Records each call as one line of text, with a dash for absent scopes, so a test can compare the
// whole sequence. The connection name picks the answer: none has no token, broken fails, and
// others get a token made from their name.
class FakeLogins : public LoginsStore {
 public:
  std::mutex mu;
  std::vector<std::string> calls;
  LoginTokenReply login_access_token(const std::string& connection, const std::optional<std::string>& scopes) override {
    std::lock_guard lock(mu);
    calls.push_back("token " + connection + " " + scopes.value_or("-"));
    if (connection == "none") return std::optional<std::string>();
    if (connection == "broken") return Err(core_error_new("LOGIN_X", ErrorCode::Io, "x"));
    return std::optional<std::string>("tok-" + connection);
  }
  LoginTokenReply refresh_login(const std::string& connection, const std::string& rejected) override {
    std::lock_guard lock(mu);
    calls.push_back("refresh " + connection + " " + rejected);
    // The new token is derived from the rejected one, so old becomes old+1 and shows that the
    // rejected token was passed through.
    return std::optional<std::string>(rejected + "+1");
  }
  void logins_invalidate(const std::string& connection, const std::string& rejected) override {
    std::lock_guard lock(mu);
    calls.push_back("invalidate " + connection + " " + rejected);
  }
};

TEST(LoginJobs, EachThreadSendsItsOneResultEvenToNobody) {
  auto logins = std::make_shared<FakeLogins>();
  struct Case {
    const char* connection;
    std::optional<std::string> scopes;
    const char* token;  // or the error id
  } cases[] = {{"mail", "read", "tok-mail"}, {"none", std::nullopt, "(none)"}, {"broken", std::nullopt, "LOGIN_X"}};
  for (const Case& c : cases) {
    LoginTokenJob token_job{c.connection, c.scopes, logins, {}};
    // The future has to be taken first, since the job and its promise are moved into the thread on
    // the next line.
    auto reply = token_job.reply.get_future();
    // Joined at once, so the jobs run one after another and the recorded calls have a fixed order.
    std::thread(login_token_thread, std::move(token_job)).join();
    LoginTokenReply got = reply.get();
    // Folds the three kinds of reply into one string: the token, (none) for a login without one,
    // or the error's id.
    EXPECT_EQ(got ? got->value_or("(none)") : got.error().id.value_or(""), c.token) << c.connection;
  }
  LoginRefreshJob refresh{"mail", "old", logins, {}};
  auto refreshed = refresh.reply.get_future();
  std::thread(login_refresh_thread, std::move(refresh)).join();
  EXPECT_EQ(refreshed.get()->value_or(""), "old+1");
  LoginInvalidateJob invalidate{"mail", "old+1", logins, {}};
  auto done = invalidate.done.get_future();
  std::thread(login_invalidate_thread, std::move(invalidate)).join();
  // Throws if the thread ended without signalling, so this line is itself the check.
  done.get();

  // Receivers that have gone away before the result is ready.
  std::thread(login_token_thread, LoginTokenJob{"gone", std::nullopt, logins, {}}).join();
  // The job's future was never taken, and the promise goes with the thread. An exception that
  // escaped there would end the whole test program.
  std::thread(login_invalidate_thread, LoginInvalidateJob{"gone", "t", logins, {}}).join();
  // The last two entries show that the store is still called when nobody waits for the result.
  EXPECT_EQ(logins->calls, (std::vector<std::string>{"token mail read", "token none -", "token broken -",
                                                     "refresh mail old", "invalidate mail old+1", "token gone -",
                                                     "invalidate gone t"}));
}

}  // namespace
}  // namespace qv::runtime
