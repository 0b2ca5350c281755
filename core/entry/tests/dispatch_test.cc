// The request entry and dispatcher: state commands through the shared commit path (immediate and
// deferred saves, a failing write that leaves no trace), state.get, "unavailable" answers of features
// not attached, attached handlers, client.command's pointer, and the profiler samples.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/state/state_commands.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

namespace cr = core_request;

class FakeWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks marks) override {
    std::lock_guard lock(mu);
    if (fail) return Err(core_error_new("TEST_WRITE_FAILED", ErrorCode::Io, "disk full"));
    writes.push_back(marks);
    return Ok();
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return writes.size();
  }
  std::mutex mu;
  std::vector<ChangeMarks> writes;
  bool fail = false;
};

CoreRequest req(std::string_view text) {
  auto v = json::parse(text);
  auto r = cr::read_core_request(*v);
  EXPECT_TRUE(r) << text;
  return r ? std::move(*r) : CoreRequest();
}

std::string reply_text(const Result<CoreResponse, CoreError>& r) {
  return r ? cr::write_core_response(*r) : "error " + r.error().id.value_or("");
}

struct Fixture {
  FakeWriter* writer;
  std::unique_ptr<Core> core;
  std::vector<std::string> events;
  std::vector<RequestSample> samples;
  std::mutex mu;
  Fixture() {
    CoreState s;
    s.shared.workspaces = {{"w1", "One", "t", "t"}};
    Desktop d;
    d.id = "d1";
    d.workspace_id = "w1";
    s.shared.desktops = {d};
    s.shared.apps = {testing::test_app("a", 1, "Notes")};
    s.shared.app_versions = {testing::test_app_version("a", 1)};
    AppWindow w;
    w.id = "win";
    w.desktop_id = "d1";
    w.app_id = "a";
    w.app_version = 1;
    s.shared.windows = {w};
    auto fw = std::make_unique<FakeWriter>();
    writer = fw.get();
    core = std::make_unique<Core>(std::move(s), std::move(fw));
    core->events().add_event_sink([this](const CoreEvent& e) {
      std::lock_guard lock(mu);
      events.push_back(event_text(e));
    });
    core->set_profiler([this](const RequestSample& s) {
      std::lock_guard lock(mu);
      samples.push_back(s);
    });
  }
  Result<CoreResponse, CoreError> run(std::string_view text) { return run_core_request(*core, req(text)); }
};

TEST(Dispatch, StateGetAndCommitPath) {
  Fixture f;
  auto before = f.run(R"({"op":"state.get"})");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->get<cr::reply::StateGet>().sequence, 0u);

  // A command that changes nothing still takes a sequence number and publishes; nothing is written.
  ASSERT_TRUE(f.run(R"({"op":"desktop.shortcut.remove","shortcut_id":"none"})"));
  EXPECT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.writer->count(), 0u);
  EXPECT_EQ(f.run(R"({"op":"state.get"})")->get<cr::reply::StateGet>().sequence, 1u);

  // window.close writes before it replies.
  ASSERT_TRUE(f.run(R"({"op":"window.close","window_id":"win"})"));
  EXPECT_EQ(f.writer->count(), 1u);
  EXPECT_EQ(f.events.size(), 2u);
  EXPECT_NE(f.events.back().find(R"("sequence":2)"), std::string::npos);
}

TEST(Dispatch, FailuresLeaveNoTrace) {
  Fixture f;
  auto snap = f.run(R"({"op":"state.get"})");
  // A failing command, then a failing immediate write: state.get answers the same, nothing published.
  EXPECT_EQ(reply_text(f.run(R"({"op":"window.close","window_id":"nope"})")), "error DESK_WINDOW_CLOSE_NOT_FOUND");
  f.writer->fail = true;
  EXPECT_EQ(reply_text(f.run(R"({"op":"window.open","desktop_id":"d1","app_id":"a"})")), "error TEST_WRITE_FAILED");
  EXPECT_EQ(reply_text(f.run(R"({"op":"state.get"})")), reply_text(snap));
  EXPECT_TRUE(f.events.empty());
}

TEST(Dispatch, DeferredSavesAreWrittenByTheStorageThread) {
  Fixture f;
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(f.run(R"({"op":"window.set_rect","window_id":"win","rect":[)" + std::to_string(i) + ",0,10,10]}"));
  EXPECT_EQ(f.events.size(), 10u);
  // The thread writes the coalesced change shortly after; nothing was written on the request thread.
  // (On a slow machine it may write part of the burst before the rest comes: one write or a few.)
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((f.writer->count() == 0 || f.core->store().pending().any()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(f.writer->count(), 1u);
  EXPECT_LE(f.writer->count(), 10u);
  EXPECT_FALSE(f.core->store().pending().any());
  EXPECT_EQ(f.core->storage().debounced_saves(), 10u);
  // The profiler counts every deferred save, and as coalesced each that found a write already
  // pending: every write began with one save that was not.
  const json::Value summary = f.core->profiler().report_tables("all").at("summary");
  EXPECT_EQ(summary.at("debounced_state_saves").as_uint(), 10u);
  EXPECT_EQ(summary.at("coalesced_disk_writes").as_uint(), 10u - f.writer->count());
  std::size_t flushes = 0;
  for (const auto& span : f.core->profiler().spans()) flushes += span.category == "storage.flush" && span.target == "저장";
  EXPECT_EQ(flushes, f.writer->count());
}

TEST(Dispatch, FeaturesAnswerUnavailableUntilAttached) {
  Fixture f;
  auto r = f.run(R"({"op":"files.list","window_id":"win","permission":"p","dir":""})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "SHELL_FEATURE_UNAVAILABLE");
  EXPECT_EQ(r.error().code, ErrorCode::Unavailable);
  EXPECT_EQ(r.error().details, std::vector<std::string>{"feature: files"});
  EXPECT_NE(r.error().message.find("files.list"), std::string::npos);
  // Operations that cannot fail answer without their feature.
  EXPECT_EQ(reply_text(f.run(R"({"op":"profiler.report","inputs":[],"frames":[]})")), R"({"op":"profiler.report"})");

  std::vector<std::string> seen;
  f.core->attach(CoreHandler::Data, [&](CoreRequest r) -> Result<CoreResponse, CoreError> {
    if (auto* act = r.get_if<cr::DataAct>()) {
      seen.push_back(act->pointer);
      if (act->event.is_string() && act->event.as_string() == "fail")
        return Err(core_error_new("TEST_ACTION_FAILED", ErrorCode::InvalidRequest, "no"));
      cr::reply::DataAct reply;
      reply.sequence = 42;
      return CoreResponse(std::move(reply));
    }
    return Err(core_error_new("TEST_UNEXPECTED", ErrorCode::Server, "unexpected"));
  });
  EXPECT_EQ(reply_text(f.run(R"({"op":"client.command","window_id":"win","name":"a/b~c","event":1})")),
            R"({"op":"client.command"})");
  EXPECT_EQ(reply_text(f.run(R"({"op":"client.command","window_id":"win","name":"x","event":"fail"})")),
            "error TEST_ACTION_FAILED");
  EXPECT_EQ(seen, (std::vector<std::string>{"/client/commands/a~1b~0c", "/client/commands/x"}));
  EXPECT_EQ(reply_text(f.run(R"({"op":"data.act","window_id":"win","pointer":"/p"})")), R"({"op":"data.act","sequence":42})");
}

TEST(Dispatch, ProfilerSamples) {
  Fixture f;
  f.run(R"({"op":"window.raise","window_id":"win"})");
  f.run(R"({"op":"window.raise","window_id":"gone"})");
  f.run(R"({"op":"state.get"})");
  f.run(R"({"op":"profiler.report","inputs":[],"frames":[]})");
  ASSERT_EQ(f.samples.size(), 3u);
  EXPECT_EQ(f.samples[0].name, "window.raise");
  EXPECT_EQ(f.samples[0].category, "command");
  EXPECT_EQ(f.samples[0].app_id, "a");
  EXPECT_EQ(f.samples[0].app_name, "Notes");
  EXPECT_EQ(f.samples[1].app_id, "");  // a window that does not exist; the failure is still timed
  EXPECT_EQ(f.samples[2].app_name, "");
}

TEST(Dispatch, ThemeIsPublishedWithoutStateFiles) {
  Fixture f;
  ASSERT_TRUE(f.run(R"({"op":"theme.set","theme":"dark"})"));
  EXPECT_EQ(f.writer->count(), 0u);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_NE(f.events[0].find(R"("theme":"dark")"), std::string::npos);
}

}  // namespace
}  // namespace qv::core
