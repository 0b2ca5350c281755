// Commits of data received from the server (link-generation guard, revision rule), removal of an
// app's records and of a custom app, the acknowledged layout batch, and the action state-step commit.
#include <gtest/gtest.h>

#include "core/state/testing/link_statuses.h"
#include "core/state/operation_commits.h"
#include "platform/json/reader.h"
#include "core/state/state_commands.h"
#include "core/tests/test_apps.h"

namespace qv::core {
namespace {

// Stands in for the storage behind a Core and counts the writes it is asked for, so a test can
// tell a commit that writes at once from one that changes only the state in memory.
class CountingWriter : public StateWriter {
 public:
  // The state and the marks are ignored. Returning Ok means that no commit in these tests can fail
  // because of storage.
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override {
    ++writes;
    return Ok();
  }
  int writes = 0;
};

struct Fixture {
  // Not owned here: the Core holds the writer through the unique_ptr moved into it, so this
  // pointer is good just as long as core is.
  CountingWriter* writer;
  std::unique_ptr<Core> core;
  int events = 0;
  explicit Fixture(CoreState s) {
    auto w = std::make_unique<CountingWriter>();
    // The raw pointer has to be taken before w is moved into the Core, since w is null afterwards.
    writer = w.get();
    core = std::make_unique<Core>(std::move(s), std::move(w));
    // The sink captures this, so a Fixture has to stay where it was built. The tests keep it as a
    // local variable and do not move it.
    core->events().add_event_sink([this](const CoreEvent&) { ++events; });
  }
  // Returns a copy of the whole state, so what a test holds does not change with a later commit,
  // and a change made to the copy does not reach the core.
  CoreState state() { return core->store().read([](const CoreState& s) { return s; }); }
};

json::Value obj(std::initializer_list<std::pair<std::string_view, json::Value>> m) { return json::Value::object(m); }

// Shared starting state: one workspace with desktop d1, the apps "custom" and "store", and two
// windows of "custom". It sets no link, no preferences and no comment counters; tests that need
// those add them.
CoreState base() {
  CoreState s;
  s.shared.workspaces = {{"w1", "One", "t", "t"}};
  Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  s.shared.desktops = {d};
  registry::App store = testing::test_app("store", 1);
  // The origin is what sets this app apart from "custom": removing a custom app is refused for an
  // app that has one.
  store.origin = decl::StoreOrigin{"https://store.example", "s1", 1, "sha256:00"};
  s.shared.apps = {testing::test_app("custom", 1), store};
  s.shared.app_versions = {testing::test_app_version("custom", 1, R"("state":{"a":0,"b":0})")};
  // The second record belongs to another app, so a removal that cleared the whole list instead of
  // the records of "custom" would be noticed.
  s.device.pc_access = {PcAccess{"custom", "all", "t"}, PcAccess{"other", "all", "t"}};
  // The order matters: x is windows[0], and the later tests read it by that index.
  for (const char* id : {"x", "y"}) {
    AppWindow w;
    w.id = id;
    w.desktop_id = "d1";
    w.app_id = "custom";
    w.app_version = 1;
    s.shared.windows.push_back(w);
  }
  s.device.active_workspace_id = "w1";
  s.device.active_desktop_ids["w1"] = "d1";
  return s;
}

TEST(OperationCommits, StaleLinkGenerationChangesNothing) {
  Fixture f(base());
  const auto gen = f.core->link_generation();
  // Moves the core on to a new generation, so that gen now names a link that is gone. Work that
  // began under the old link must not change the state.
  f.core->next_link_generation();
  LayoutChanges c;
  c.deleted_windows = {"x"};
  // A stale generation is not an error. The result holds a value, NotApplied here and false below,
  // which is why it is dereferenced without a check.
  EXPECT_EQ(*commit_layout_changed(*f.core, gen, c), LayoutApplied::NotApplied);
  EXPECT_FALSE(*commit_app_deleted(*f.core, gen, "custom"));
  // No preferences are held yet, so the revision rule would let revision 1 in; the generation
  // alone turns it away.
  EXPECT_FALSE(*commit_preferences(*f.core, gen, storage::AccountPreferences{1, std::nullopt, {}}));
  EXPECT_EQ(f.events, 0);
  EXPECT_EQ(f.writer->writes, 0);
  EXPECT_EQ(f.state().shared.windows.size(), 2u);

  // The same changes under the current generation are taken, which shows that nothing but the
  // generation stopped them before. Deleting x leaves y, and no workspace is touched, hence
  // SameWorkspaces.
  const auto now = f.core->link_generation();
  EXPECT_EQ(*commit_layout_changed(*f.core, now, c), LayoutApplied::SameWorkspaces);
  EXPECT_EQ(f.state().shared.windows.size(), 1u);
  EXPECT_EQ(f.events, 1);
}

TEST(OperationCommits, RevisionRule) {
  Fixture f(base());
  const auto gen = f.core->link_generation();
  auto prefs = [](std::uint64_t revision, const char* app) { return storage::AccountPreferences{revision, app, {}}; };
  // Revision 5 is stored first; then an equal revision with other content and a lower one are
  // offered. Each commit still succeeds as a call, because ASSERT_TRUE looks at the Result and not
  // at the bool inside it.
  ASSERT_TRUE(commit_preferences(*f.core, gen, prefs(5, "a")));
  ASSERT_TRUE(commit_preferences(*f.core, gen, prefs(5, "b")));
  ASSERT_TRUE(commit_preferences(*f.core, gen, prefs(4, "c")));
  EXPECT_EQ(f.state().shared.preferences, prefs(5, "a"));
  EXPECT_EQ(f.events, 1);  // equal and lower revisions publish nothing
  ASSERT_TRUE(commit_preferences(*f.core, gen, prefs(6, "d")));
  EXPECT_EQ(f.state().shared.preferences, prefs(6, "d"));

  // Only the open count varies; the unsent and unread reply counts stay 0. The tests tell two
  // records of one revision apart by it.
  auto counters = [](const char* app, std::uint64_t revision, std::uint64_t open) {
    return comments::AppCommentAppMeta{app, revision, open, 0, 0};
  };
  // Counters follow the same rule for their app: revision 2 with 7 open stays when revision 1 with
  // 9 open arrives late.
  ASSERT_TRUE(commit_comment_meta(*f.core, gen, counters("custom", 2, 7)));
  ASSERT_TRUE(commit_comment_meta(*f.core, gen, counters("custom", 1, 9)));
  EXPECT_EQ(f.state().shared.app_comments->at("custom"), counters("custom", 2, 7));
  // A snapshot replaces the whole map, so "custom" is gone afterwards. Where it lists one app
  // twice, the later entry stands, even at an equal revision: 2 open, not 1.
  ASSERT_TRUE(commit_app_comments_snapshot(*f.core, gen, {counters("a", 1, 1), counters("a", 1, 2)}));
  auto held = *f.state().shared.app_comments;
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.at("a").open_count, 2u);
}

// What an event carries reaches the state only when it reads as its record.
TEST(OperationCommits, EventRecordsThatDoNotReadChangeNothing) {
  Fixture f(base());
  const auto gen = f.core->link_generation();
  const json::Value meta = *json::parse(R"({"app_id":"a","revision":3,"open_count":1,"unsent_count":0,"unread_reply_count":0})");
  // Two readable records go in first, so that the failures below have something they could damage.
  ASSERT_TRUE(commit_comment_meta(*f.core, gen, "a", meta));
  ASSERT_TRUE(commit_preferences(*f.core, gen, *json::parse(R"({"revision":2,"asked_message_app_ids":["a"],"x":1})")));
  const int events = f.events;
  // The commits run while this table is being built, in the order listed; the loop afterwards
  // looks only at their results. The refused preferences carry revision 9, above the 2 that is
  // held, so the revision rule is not what stops them. In the last case one unreadable record
  // fails the whole snapshot, although the first record in it is good.
  struct Case {
    Result<bool, CoreError> got;
    const char* detail;
  } cases[] = {
      {commit_preferences(*f.core, gen, *json::parse(R"({"revision":9})")), "missing field `asked_message_app_ids`"},
      {commit_preferences(*f.core, gen, *json::parse(R"({"revision":"9","asked_message_app_ids":[]})")),
       "revision: invalid type: string \"9\", expected u64"},
      {commit_comment_meta(*f.core, gen, "a", *json::parse(R"({"app_id":"a","revision":9})")), "missing field `open_count`"},
      {commit_app_comments_snapshot(*f.core, gen, {meta, *json::parse(R"({"app_id":"b","revision":1,"open_count":0,)"
                                                                      R"("unsent_count":0,"unread_reply_count":0,"event":"x"})")}),
       "event: unknown field `event`, expected one of `app_id`, `revision`, `open_count`, `unsent_count`, `unread_reply_count`"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.detail;
    // All these failures share one id; the reader's own text, with the path to the member, is the
    // single detail line.
    EXPECT_EQ(c.got.error().id, "CONN_EVENTS_READ_FAILED");
    EXPECT_EQ(c.got.error().details, std::vector<std::string>{c.detail});
  }
  EXPECT_EQ(f.events, events);
  // What the readable text left behind: its unknown member "x" was passed over and the absent
  // default app reads as none. Counter records are stricter, as the unknown "event" above shows.
  EXPECT_EQ(f.state().shared.preferences, (storage::AccountPreferences{2, std::nullopt, {"a"}}));
  EXPECT_EQ(f.state().shared.app_comments->size(), 1u);
}

TEST(OperationCommits, RemovingApps) {
  CoreState s = base();
  // Works on a plain state, without a core, so it publishes nothing itself. The records of "store"
  // and "other" stay.
  remove_app_records(s, "custom");
  EXPECT_EQ(s.shared.apps.size(), 1u);
  EXPECT_TRUE(s.shared.app_versions.empty());
  EXPECT_EQ(s.device.pc_access.size(), 1u);
  EXPECT_EQ(s.shared.windows.size(), 2u);  // windows are not touched here

  Fixture f(base());
  // An app with a store origin and an unknown app are refused under different ids, and neither
  // refusal publishes an event.
  EXPECT_EQ(remove_custom_app_unlinked(*f.core, "store").error().id, "STORECLIENT_REMOVE_SERVER_DISCONNECTED");
  EXPECT_EQ(remove_custom_app_unlinked(*f.core, "none").error().id, "STORECLIENT_REMOVE_APP_MISSING");
  EXPECT_EQ(f.events, 0);
  // Unlike remove_app_records, this operation also takes the app's windows, x and y, and the whole
  // removal is a single event.
  ASSERT_TRUE(remove_custom_app_unlinked(*f.core, "custom"));
  EXPECT_EQ(f.events, 1);
  EXPECT_TRUE(f.state().shared.windows.empty());
  EXPECT_EQ(f.state().shared.apps.size(), 1u);

  CoreState linked = base();
  // With a link that is offline, even an app without a store origin is refused. The removal above
  // went through because that state had no link set.
  linked.link = qv::core::LinkStatus(qv::core::LinkOffline{});
  Fixture g(linked);
  EXPECT_EQ(remove_custom_app_unlinked(*g.core, "custom").error().id, "STORECLIENT_REMOVE_CUSTOM_OFFLINE");
}

TEST(OperationCommits, LayoutBatchAcknowledgement) {
  CoreState s = base();
  s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
  s.sync.device_id = "dev";
  // Each record call takes the next number, and a second change of the same entity replaces its
  // number. Pending is then w1 at 1 and x at 3.
  s.sync.record({EntityKind::Workspace, "w1"});  // 1, sent
  s.sync.record({EntityKind::Window, "x"});      // 2, sent
  s.sync.record({EntityKind::Window, "x"});      // 3: changed again after the batch was built
  s.reconcile_waits_for_sync = true;
  Fixture f(s);
  // The batch remembers the number each entity had when it was built. The acknowledgement clears
  // an entity only if that number is still the pending one: w1 matches 1, while x is at 3 against
  // 2 and has to be sent again.
  std::map<EntityKey, std::uint64_t> batch{{{EntityKind::Workspace, "w1"}, 1}, {{EntityKind::Window, "x"}, 2}};
  auto ack = commit_layout_batch_ack(*f.core, f.core->link_generation(), 0, batch, LayoutChanges{});
  ASSERT_TRUE(ack);
  EXPECT_TRUE(ack->applied);
  // The wait for reconciling lasts until nothing is pending, and x still is.
  EXPECT_FALSE(ack->reconcile_cleared);
  auto pending = f.state().sync.pending;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending.begin()->first.id, "x");
  // Another snapshot epoch: not applied.
  EXPECT_FALSE(commit_layout_batch_ack(*f.core, f.core->link_generation(), 7, batch, LayoutChanges{})->applied);
  // Now x is answered with its latest number, 3. Nothing is left pending, so the flag is cleared.
  auto last = commit_layout_batch_ack(*f.core, f.core->link_generation(), 0, {{{EntityKind::Window, "x"}, 3}}, LayoutChanges{});
  EXPECT_TRUE(last->reconcile_cleared);
}

TEST(OperationCommits, AnAnnouncementOfThisDevicesOwnOlderBatchDoesNotPutTheOlderRecordBack) {
  CoreState s = base();
  s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
  s.sync.device_id = "dev";
  s.sync.record({EntityKind::Window, "x"});  // 1: the first batch
  s.sync.record({EntityKind::Window, "x"});  // 2: changed again, the second batch
  Fixture f(s);
  // Record n of window x. The number goes into both the window state and the seconds of the time,
  // 1 giving 00:00:01Z, so n has to be a single digit.
  auto window = [](int n) {
    AppWindow w = base().shared.windows[0];
    w.state["n"] = json::Value(static_cast<std::int64_t>(n));
    w.updated_at = "2026-01-01T00:00:0" + std::to_string(n) + "Z";
    return w;
  };
  auto changes = [&](int n) {
    LayoutChanges c;
    c.windows = {window(n)};
    return c;
  };
  auto n_of_x = [&] { return static_cast<int>(f.state().shared.windows[0].state["n"].as_uint()); };
  const auto gen = f.core->link_generation();
  // The first answer comes while x is already at number 2, so x stays pending until the second
  // answer. Record 2 is what shows after both.
  ASSERT_TRUE(commit_layout_batch_ack(*f.core, gen, 0, {{{EntityKind::Window, "x"}, 1}}, changes(1))->applied);
  ASSERT_TRUE(commit_layout_batch_ack(*f.core, gen, 0, {{{EntityKind::Window, "x"}, 2}}, changes(2))->applied);
  ASSERT_EQ(n_of_x(), 2);
  // The server's announcements of both batches come after the second was acknowledged; then another
  // device's change, and a change that happens to match the first batch again once its echo was used.
  struct Step {
    int announced;
    int after;
  };
  // Each acknowledged batch leaves one expected echo, and an announcement that matches it is used
  // up without effect. So 1 and 2 leave record 2 in place, 3 is unknown and is taken, and the
  // second 1 finds no expectation left and is taken as a real change.
  for (const Step& step : {Step{1, 2}, Step{2, 2}, Step{3, 3}, Step{1, 1}}) {
    ASSERT_TRUE(commit_layout_changed(*f.core, gen, changes(step.announced)));
    EXPECT_EQ(n_of_x(), step.after) << "announced " << step.announced;
  }
  // A full layout from the server forgets what was expected.
  ASSERT_TRUE(commit_layout_batch_ack(*f.core, gen, 0, {{{EntityKind::Window, "x"}, 2}}, changes(4)));
  // An expectation that outlived a full layout could swallow a later change that happens to look
  // the same.
  ASSERT_TRUE(commit_layout_snapshot(*f.core, gen, changes(4)));
  EXPECT_TRUE(f.state().layout_echoes.empty());
}

TEST(OperationCommits, AnnouncementsHeardWhileABatchIsOnItsWayFollowTheServersOrder) {
  auto window = [](int n) {
    AppWindow w = base().shared.windows[0];
    w.state["n"] = json::Value(static_cast<std::int64_t>(n));
    return w;
  };
  auto changes = [&](int n) {
    LayoutChanges c;
    c.windows = {window(n)};
    return c;
  };
  // The batch's answer is record 1 each time; the announcements arrive on the event stream while the
  // record is still pending here (before the answer), in the order the server applied them.
  struct Case {
    const char* name;
    std::vector<int> heard;  // announced records, the batch's echo being 1
    int after;               // what the device shows once the answer is in
  };
  // The position of the echo in the stream tells what the server applied after the batch. In {1,
  // 3} the change 3 came later and wins; in {3, 1} the batch overwrote it, so 1 stands. With {3}
  // alone the echo is still to come, so 3 was applied before the batch and loses to it.
  const std::vector<Case> cases = {
      {"echo alone", {1}, 1},
      {"another device's change after the echo", {1, 3}, 3},
      {"two after the echo: the last", {1, 3, 4}, 4},
      {"another device's change before the echo", {3, 1}, 1},
      {"before the echo, and no echo yet", {3}, 1},
  };
  for (const Case& c : cases) {
    CoreState s = base();
    s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
    s.sync.device_id = "dev";
    // This leaves x pending at number 1, so the announcements in the loop below meet a local
    // change that has not been answered.
    s.sync.record({EntityKind::Window, "x"});
    Fixture f(s);
    const auto gen = f.core->link_generation();
    for (int n : c.heard) ASSERT_TRUE(commit_layout_changed(*f.core, gen, changes(n)));
    ASSERT_TRUE(commit_layout_batch_ack(*f.core, gen, 0, {{{EntityKind::Window, "x"}, 1}}, changes(1))->applied);
    EXPECT_EQ(f.state().shared.windows[0].state["n"], json::Value(static_cast<std::int64_t>(c.after))) << c.name;
    // Whatever came before: a later announcement of another device's change is taken, once its echo is in.
    ASSERT_TRUE(commit_layout_changed(*f.core, gen, changes(1)));
    // In the last case the 1 just announced is the missing echo, in the others it is a further
    // announcement. Either way nothing may remain that holds back 7.
    ASSERT_TRUE(commit_layout_changed(*f.core, gen, changes(7)));
    EXPECT_EQ(f.state().shared.windows[0].state["n"], json::Value(std::int64_t{7})) << c.name;
  }
}

TEST(OperationCommits, ActionStateStepsAreOneDeferredCommit) {
  Fixture f(base());
  // The steps are applied in list order, so the second value for "a" replaces the first: 1, then
  // 3. All three make one event.
  ASSERT_TRUE(commit_action_state_steps(*f.core, "x", {{"a", json::Value(1)}, {"b", json::Value(2)}, {"a", json::Value(3)}}));
  EXPECT_EQ(f.events, 1);
  EXPECT_EQ(f.writer->writes, 0);  // left to the storage thread
  auto w = f.state().shared.windows[0];
  EXPECT_EQ(w.state.at("a").as_uint(), 3u);
  EXPECT_EQ(w.state.at("b").as_uint(), 2u);
  // Version 1 of "custom" declares "a" and "b", so "zz" is refused, and the refusal publishes
  // nothing.
  EXPECT_EQ(commit_action_state_steps(*f.core, "x", {{"zz", json::Value(1)}}).error().id,
            "DESK_WINDOW_STATE_KEY_NOT_DECLARED");
  EXPECT_EQ(f.events, 1);
}

}  // namespace
}  // namespace qv::core
