/*
 * Builds an in-memory core and drives it through the same dispatch entry as real requests, while a
 * sink records every event the core emits. Requests go in on the test's thread or a helper's, and
 * events may come back on others, so the recorded list is shared under one mutex and searched by
 * index. A start without a matching grant blocks until its question is answered, so a test either
 * commits a grant first or answers from another thread. Output is then read by byte position and
 * acknowledged until a read comes back empty with an exit.
 */
#pragma once
// What the hosted program tests share: a core with two apps and their windows, the processes feature
// attached, its events recorded, and the requests of a start, a read and an acknowledgement as the page
// sends them (consent answered, grants made beforehand, output drained to the exit).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/declarations/process_launch.h"
#include "core/processes/processes_feature.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/process_state.h"
#include "platform/testing/temp_dir.h"

namespace qv::processes::processes_test {

namespace cr = core_request;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;

// Accepts every commit without storing it, so the state lives only in the core's memory.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

using test_support::process_alive;

inline std::string id_of(const CoreError& e) { return e.id.value_or(""); }

// "sh" fixes its command, so its consent covers any arguments, while "any" and "old" name none and
// are granted per exact program. "hidden" is declared as a permission but left out of
// process_permissions, which makes a start under it fail. Keep "old" last in that list: a test
// cuts the text ,"old"] out of this string to drop the permission.
inline constexpr const char* kDefinition =
    R"("requires":{"blocks":18,"modules":{"files":2,"client":4}},)"
    R"("client":{"runtime":"javascript","entry":{"id":"main","version":1},"process_permissions":["sh","any","old"]},)"
    R"("permissions":[{"module":"files","id":"work","access":"readwrite","label":"W"},)"
    R"({"module":"process","id":"sh","label":"Shell","command":"sh"},)"
    R"({"module":"process","id":"any","label":"Any"},)"
    R"({"module":"process","id":"old","label":"Old"},)"
    R"({"module":"process","id":"hidden","label":"Hidden"}])";

struct Fixture {
  test_support::TempDir tmp{"qv-processes"};
  std::unique_ptr<core::Core> core;
  std::shared_ptr<ProcessHost> host;
  std::mutex mu;
  std::condition_variable cv;
  // Only ever appended to, so an index taken earlier stays valid as a "from here on" mark. Guarded
  // by mu.
  std::vector<json::Value> events;

  Fixture() {
    // Must exist before fs::canonical below, which throws on a missing path.
    fs::create_directories(tmp.path / "work");
    core::CoreState s;
    s.shared.apps = {core::testing::test_app("a", 1)};
    s.shared.app_versions = {core::testing::test_app_version("a", 1, kDefinition)};
    // An app on an older block set: programs, but not the tool relay.
    s.shared.apps.push_back(core::testing::test_app("b", 1));
    s.shared.app_versions.push_back(core::testing::test_app_version(
        "b", 1,
        R"("requires":{"blocks":17,"modules":{"files":2,"client":4}},)"
        R"("client":{"runtime":"javascript","entry":{"id":"main","version":1},"process_permissions":["sh"]},)"
        R"("permissions":[{"module":"files","id":"work","access":"read","label":"W"},)"
        R"({"module":"process","id":"sh","label":"Shell","command":"sh"}])"));
    core::Desktop d;
    d.id = "d1";
    d.workspace_id = "w1";
    s.shared.desktops = {d};
    // "win" and "other" share app "a", so a handle of one can be tried from the other. "older"
    // gets no folder grant below.
    s.shared.windows = {core::AppWindow{"win", "d1", "a", 1}, core::AppWindow{"other", "d1", "a", 1},
                        core::AppWindow{"older", "d1", "b", 1}};
    const std::string root = fs::canonical(tmp.path / "work").string();
    s.device.grants = {core::Grant{"win", "work", root, "work", "t"}, core::Grant{"other", "work", root, "work", "t"}};
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_data_dir(tmp.path / "data");
    host = attach_processes(*core);
    // Added before any request runs, so no event of a program or question is missed.
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      std::lock_guard lock(mu);
      events.push_back(core::event_value(e));
      cv.notify_all();
    });
  }
  // Shutting down in the body, before any member is destroyed, lets events sent by the stopping
  // programs still find mu, cv and events alive.
  ~Fixture() { core->shut_down(); }

  Result<cr::CoreResponse, CoreError> run(cr::CoreRequest r) { return core::dispatch_core_request(*core, std::move(r)); }

  cr::ProcessStart start_request(std::string key, std::string permission, std::string command,
                                 std::vector<std::string> args, std::vector<std::string> services = {},
                                 std::string window = "win") {
    cr::ProcessStart q;
    q.window_id = std::move(window);
    q.key = std::move(key);
    q.permission = std::move(permission);
    // The environment is part of what a grant's hash covers, so a test that changes it must grant
    // the changed spec. This PATH is what the child sees, not where its command is looked up.
    decl::ProcessSpec spec{"job", std::move(command), std::move(args), {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}}};
    json::Value v;
    codec::to_value(spec, v);
    q.spec = std::move(v);
    q.cwd_permission = "work";
    q.services = std::move(services);
    return q;
  }

  // The first event of `kind` from `from` on, waited for.
  std::optional<json::Value> wait_event(const std::string& kind, std::size_t from = 0, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mu);
    std::optional<json::Value> found;
    cv.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < events.size(); ++i)
        if (events[i].at("event").as_string() == kind) {
          // A copy, since the vector may grow and move its elements once the lock is released.
          found = events[i];
          return true;
        }
      return false;
    });
    return found;
  }
  std::size_t event_count(const std::string& kind) {
    std::lock_guard lock(mu);
    std::size_t n = 0;
    for (const auto& e : events)
      if (e.at("event").as_string() == kind) ++n;
    return n;
  }

  // Starts and answers the consent question (when one comes) with `allow`.
  Result<cr::CoreResponse, CoreError> start_answering(cr::ProcessStart q, bool allow) {
    // Marks where this start's events begin, so a question left from an earlier start is not
    // answered.
    std::size_t from;
    {
      std::lock_guard lock(mu);
      from = events.size();
    }
    // On its own thread because the start does not return until its question is answered.
    auto pending = std::async(std::launch::async, [this, q] { return run(cr::CoreRequest(q)); });
    while (pending.wait_for(20ms) != std::future_status::ready) {
      std::lock_guard lock(mu);
      for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].at("event").as_string() != "process.permission") continue;
        cr::ProcessRespondPermission answer;
        answer.window_id = q.window_id;
        answer.request_id = std::string(events[i].at("request_id").as_string());
        answer.allow = allow;
        // Skips past the answered question, so the next poll does not answer it a second time.
        from = events.size();
        // Sent from another thread because mu is held here and the event sink takes it too.
        std::thread([this, answer] { EXPECT_TRUE(run(cr::CoreRequest(answer))); }).detach();
        break;
      }
    }
    return pending.get();
  }

  // A declined start is also a successful reply, so the variant is checked as well. Failures are
  // recorded without ending the test, and the handle is then empty.
  std::string started_handle(const Result<cr::CoreResponse, CoreError>& r) {
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    if (!r) return "";
    const cr::ProcessStartResult& result = r->get<cr::reply::ProcessStart>().result;
    const auto* started = std::get_if<cr::ProcessStarted>(&result);
    EXPECT_TRUE(started) << codec::to_text(result);
    return started ? started->handle : "";
  }

  // Reading consumes nothing: the same position can be read again until it is acknowledged. The
  // default maximum of 1 MiB is above the 64 KiB a single read gives, so the host's own limit
  // decides.
  Result<cr::reply::ProcessRead, CoreError> read(const std::string& handle, std::uint64_t after,
                                                 std::uint64_t max = 1u << 20, std::string window = "win") {
    cr::ProcessRead q;
    q.window_id = std::move(window);
    q.handle = handle;
    q.after = after;
    q.max_bytes.value = max;
    QV_TRY_ASSIGN(auto r, run(cr::CoreRequest(q)));
    return r.get<cr::reply::ProcessRead>();
  }
  // Without a checkpoint the one stored earlier stays. The window is fixed, so this and drain
  // serve programs of "win" only.
  Result<void, CoreError> ack(const std::string& handle, std::uint64_t after,
                              std::optional<json::Value> checkpoint = std::nullopt) {
    cr::ProcessAck q;
    q.window_id = "win";
    q.handle = handle;
    q.after = after;
    q.checkpoint = std::move(checkpoint);
    QV_TRY(run(cr::CoreRequest(q)));
    return Ok();
  }
  // Reads and acknowledges everything until the program has ended; gives its output and its exit.
  std::pair<std::string, json::Value> drain(const std::string& handle) {
    std::string out;
    // Starts at zero, so it fails for a program whose output was already acknowledged further, as
    // positions before that are refused.
    std::uint64_t at = 0;
    std::optional<json::Value> exit;
    bool failed = false;
    const bool ended = eventually([&] {
      for (;;) {
        auto r = read(handle, at);
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
        // Returns true to end the polling at once instead of retrying for the whole limit.
        if (!r) return failed = true;
        out.append(r->bytes.begin(), r->bytes.end());
        at = r->next;
        EXPECT_TRUE(ack(handle, at));
        // The exit counts only with an empty read, so no output is left behind. For "two\n", the
        // first read gives 4 bytes and next 4, and the read at 4 is empty and may carry the exit.
        if (r->bytes.empty() && r->exit) codec::to_value(*r->exit, exit.emplace());
        // Empty without an exit means still running: false lets eventually try again later.
        if (r->bytes.empty()) return exit.has_value();
      }
    }, 60s);
    if (!ended) ADD_FAILURE() << "the program did not end";
    if (failed || !exit) return {out, json::Value()};
    return {out, *exit};
  }

  void grant(const std::string& permission, const decl::ProcessSpec& spec, bool command_scope) {
    // The hash must match what the start computes, or the question is asked after all.
    const std::string hash = command_scope ? decl::command_grant_hash(spec) : decl::process_spec_hash(spec);
    auto r = core->commit_state<bool>(core::CommitMode::Tracked, [&](core::CoreState& s) -> Result<bool, CoreError> {
      // Granted to app "a", so windows of app "b" are not covered.
      s.device.process_access.push_back(core::ProcessAccess{"a", permission, hash, "t"});
      return true;
    });
    ASSERT_TRUE(r);
  }
  // Starts a program under "any" with a grant made beforehand.
  std::string start_granted(const std::string& key, const std::string& command, std::vector<std::string> args,
                            std::vector<std::string> services = {}) {
    auto q = start_request(key, "any", command, std::move(args), std::move(services));
    // Decoded from the request itself, so the grant covers exactly the program being sent.
    auto spec = codec::from_value<decl::ProcessSpec>(q.spec);
    grant("any", *spec, false);
    return started_handle(run(cr::CoreRequest(q)));
  }
  std::size_t grants() {
    return core->store().read([](const core::CoreState& s) { return s.device.process_access.size(); });
  }
};

}  // namespace qv::processes::processes_test
