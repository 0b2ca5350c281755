// The device event consumer: each kind of server event applied to an in-memory core, the link
// generation that ties events to their stream, the storage fan-out to the windows a change concerns,
// and how a failed commit shows on the link.
#include <gtest/gtest.h>

#include <tuple>

#include <functional>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "core/link/device_events.h"
#include "core/storage/storage_fanout.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

using testing::test_app;
using testing::test_app_version;

// A state writer that keeps nothing and fails on demand. With `fail` set, a commit that has to
// write meets a serialization error, which is how the tests reach the restored state and the
// "offline" status.
class SwitchWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override {
    if (fail) return Err(err_desk_local_state_serialize_failed("disk full"));
    return Ok();
  }
  bool fail = false;
};

// A text that does not parse fails the test with that text in the message, and the test goes on
// with a default value instead of reading an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The name equals the id and both times are one fixed text, so two workspaces built from the same
// id are equal. The layout test relies on the year 2026 here when it sends a record dated 2027.
Workspace workspace(std::string id) {
  Workspace w;
  w.id = std::move(id);
  w.name = w.id;
  w.created_at = w.updated_at = "2026-01-01T00:00:00Z";
  return w;
}
Desktop desktop(std::string id, std::string ws) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(ws);
  d.name = d.id;
  d.created_at = d.updated_at = "2026-01-01T00:00:00Z";
  return d;
}
// `version` is the app version the window runs, which need not be the app's current one. It
// decides which storage entries the window has, and so which storage events reach it.
AppWindow window(std::string id, std::string app, std::uint32_t version, std::string desktop) {
  AppWindow w;
  w.id = std::move(id);
  w.app_id = std::move(app);
  w.app_version = version;
  w.desktop_id = std::move(desktop);
  w.created_at = w.updated_at = "2026-01-01T00:00:00Z";
  return w;
}

// "notes" v2 declares a per-workspace single entry, a collection and a second collection; v1 only
// the single entry. Windows: w1 (v2, workspace wa), w2 (v2, workspace wb), w3 (v1, workspace wa),
// other (another app, workspace wa).
constexpr const char* kStorageV2 = R"("storage":{"entries":[
  {"id":"prefs","key":"{workspace_id}/prefs","collection":false,"kind":"json","label":"p","presentation":"settings","default":null},
  {"id":"docs","key":"docs","collection":true,"kind":"md","label":"d","presentation":"settings","default":null},
  {"id":"drafts","key":"drafts","collection":true,"kind":"md","label":"r","presentation":"settings","default":null}]})";
constexpr const char* kStorageV1 = R"("storage":{"entries":[
  {"id":"prefs","key":"{workspace_id}/prefs","collection":false,"kind":"json","label":"p","presentation":"settings","default":null}]})";

// The windows built here name only their desktop; their workspace follows from it, dA lying in wa
// and dB in wb. Tests that expect nothing to change compare with the two apps seeded here.
CoreState seeded_state() {
  CoreState s;
  s.shared.apps = {test_app("notes", 2), test_app("other", 1)};
  s.shared.app_versions = {test_app_version("notes", 1, kStorageV1), test_app_version("notes", 2, kStorageV2),
                           test_app_version("other", 1)};
  s.shared.workspaces = {workspace("wa"), workspace("wb")};
  s.shared.desktops = {desktop("dA", "wa"), desktop("dB", "wb")};
  s.shared.windows = {window("w1", "notes", 2, "dA"), window("w2", "notes", 2, "dB"), window("w3", "notes", 1, "dA"),
                      window("other1", "other", 1, "dA")};
  return s;
}

// A core in memory together with a record of what it raises: events from the sink, and one list or
// counter per hook. The sink and the hooks capture `this`, so a fixture must stay at the address
// where it was built.
struct Fixture {
  // Owned by `core`, which takes the writer over in the constructor; valid only as long as the
  // core is.
  SwitchWriter* writer;
  std::unique_ptr<Core> core;
  std::vector<json::Value> events;  // every event but "state.changed"
  int state_changed = 0;
  // One pair of window id and change per call, so its size is the number of windows told.
  std::vector<std::pair<std::string, storage::StorageChange>> storage_hook;
  std::vector<std::vector<std::string>> connection_hook;
  int state_hook = 0, apps_hook = 0;
  std::vector<ConversationCue> cues;

  // With `linked` false the core holds no link at all, the case in which a layout snapshot ends
  // the thread. The state is taken by value, so a test can add apps to the seeded one first.
  explicit Fixture(CoreState s = seeded_state(), bool linked = true) {
    auto w = std::make_unique<SwitchWriter>();
    writer = w.get();
    core = std::make_unique<Core>(std::move(s), std::move(w));
    // The token is a word that occurs nowhere else in the fixture, so a test can search a message
    // for it to see whether it was masked. The host is expected in error texts without further
    // set-up.
    if (linked) core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example:8", "dev", "PC", "sekret"});
    // State changes are counted apart, so that `events` can be compared exactly however many
    // commits an event causes.
    core->events().add_event_sink([this](const CoreEvent& e) {
      if (e.kind == kStateChanged) ++state_changed;
      else events.push_back(event_value(e));
    });
    core->update_device_event_hooks([this](DeviceEventHooks& h) {
      h.storage_changed = [this](const std::string& id, const storage::StorageChange& u) { storage_hook.emplace_back(id, u); };
      h.connections_changed = [this](const std::vector<std::string>& n) { connection_hook.push_back(n); };
      h.state_changed = [this] { ++state_hook; };
      h.apps_changed = [this] { ++apps_hook; };
      h.conversations = [this](ConversationCue cue, const std::string&, const std::optional<std::string>&) {
        cues.push_back(cue);
      };
    });
  }
  // Passes the generation current at the call, so the event counts as belonging to the held link.
  // Tests of stale events call `handle_device_event` themselves with a number kept from before.
  bool handle(std::string_view text) { return handle_device_event(*core, core->link_generation(), parse(text)); }
  // Returns a copy, which a test can keep and compare with the state after later events.
  CoreState state() { return core->store().read([](const CoreState& s) { return s; }); }
  // Gives the window ids in the order the updates were raised, repeats included, so that comparing
  // the list also checks the order and that no window is told twice.
  std::vector<std::string> updated_windows() {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.at("event").as_string() == "storage.update") out.push_back(std::string(e.at("window_id").as_string()));
    return out;
  }
};

// The prefix counts with its space: an event object after "data:" alone gives nothing. Text that
// parses is still no event without an "event" name, as the object with just an app id shows.
TEST(DeviceEvents, EventLinesThatAreNotEventsGiveNothing) {
  struct Case {
    const char* line;
    bool event;
  } cases[] = {{R"(data: {"event":"app.open","app_id":"a"})", true},
               {R"(data:{"event":"app.open"})", false},
               {": keep-alive", false},
               {"event: device", false},
               {R"(data: {"app_id":"a"})", false},
               {R"(data: ["event"])", false},
               {"data: {broken", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(read_event_line(c.line).has_value(), c.event) << c.line;
}

// The array form of an event (its kind, then its fields in order) is read from the stream's lines
// and applied exactly as the object form is.
TEST(DeviceEvents, EventsInArrayFormAreAppliedLikeObjects) {
  // The nested app and change records are the same object text in both forms; only the outer event
  // is turned into an array.
  const std::string app = R"({"app":{"id":"fresh","name":"F","current_version":1,"created_at":"t","updated_at":"t"},)"
                          R"("version":{"app_id":"fresh","version":1,"created_at":"t","definition":{"id":"fresh","name":"F","requires":{"blocks":4},"ui":{"type":"text","value":"x"}}}})";
  const std::string change = R"({"bucket_id":"b","item":{"entry_id":"prefs","key":"wa/prefs","kind":"json","revision":"1","exists":true}})";
  // Trailing fields that may be absent can be left off the array: ["app.open","notes"] names no
  // workspace, just like the object without "workspace_id".
  struct Case {
    std::string object, array;
  } cases[] = {
      {R"({"event":"app.open","app_id":"notes","workspace_id":"wb"})", R"(["app.open","notes","wb"])"},
      {R"({"event":"app.open","app_id":"notes"})", R"(["app.open","notes"])"},
      {R"({"event":"app.published","app":)" + app + R"(,"open":true,"workspace_id":"wa"})",
       R"(["app.published",)" + app + R"(,true,"wa"])"},
      {R"({"event":"app.deleted","app_id":"notes"})", R"(["app.deleted","notes"])"},
      {R"({"event":"storage.changed","app_id":"notes","changed":)" + change + "}", R"(["storage.changed","notes",)" + change + "]"},
  };
  // Applies one text to a core of its own, so both forms start from the same state, and gathers
  // what can be seen afterwards: the app ids, the events, the windows updated and the calls of the
  // storage and apps hooks.
  auto apply = [](const std::string& text) {
    Fixture f;
    auto line = read_event_line("data: " + text);
    EXPECT_TRUE(line) << text;
    if (line) EXPECT_TRUE(handle_device_event(*f.core, f.core->link_generation(), std::move(*line))) << text;
    std::vector<std::string> apps;
    for (const auto& a : f.state().shared.apps) apps.push_back(a.id);
    std::string events;
    for (json::Value e : f.events) {
      e.erase("request_id");  // each request its own
      events += json::to_string(e);
    }
    return std::make_tuple(apps, events, f.updated_windows(), f.storage_hook.size(), f.apps_hook);
  };
  for (const Case& c : cases) {
    const auto as_object = apply(c.object);
    const auto as_array = apply(c.array);
    EXPECT_EQ(as_array, as_object) << c.array;
    // Two forms that both did nothing would also be equal. Opening an unknown app leaves the
    // seeded apps and raises no event, so each case must differ from that result.
    EXPECT_NE(as_object, apply(R"({"event":"app.open","app_id":"gone"})")) << c.object << " changed nothing";
  }
  // An array that begins with no kind of event is no event line.
  EXPECT_FALSE(read_event_line(R"(data: ["app.opened","notes"])"));
  // The first element has to be the name of a kind; a number there is refused before any field is
  // looked at.
  EXPECT_FALSE(read_event_line(R"(data: [1,"notes"])"));
}

// A member given twice makes the event unreadable (it is dropped), rather than one of the two winning.
TEST(DeviceEvents, AMemberGivenTwiceIsRefused) {
  // The line itself is accepted, as it carries an event name; the repeated member comes to light
  // when the event is read as the record of its kind.
  auto twice = read_event_line(R"(data: {"event":"layout.changed","changes":{},"changes":{"deleted_windows":["w"]}})");
  ASSERT_TRUE(twice);
  auto read = events::read_device_event(*twice);
  ASSERT_FALSE(read);
  ASSERT_TRUE(std::holds_alternative<events::UnreadableDeviceEvent>(read.error()));
  EXPECT_NE(std::get<events::UnreadableDeviceEvent>(read.error()).text.find("duplicate field `changes`"), std::string::npos);
  // The same event with `changes` given once reads, so the refusal above comes from the repetition
  // and not from the contents.
  auto once = read_event_line(R"(data: {"event":"layout.changed","changes":{"deleted_windows":["w"]}})");
  ASSERT_TRUE(once);
  EXPECT_TRUE(events::read_device_event(*once));
}

TEST(DeviceEvents, AnEventOfAnEarlierLinkIsDroppedAndEndsTheThread) {
  Fixture f;
  // Keeps the number the stream was started with, then moves the generation on as a change of link
  // does. Each of the events below would have an effect under the current generation: an app
  // removed, an opening requested, a connection list stored.
  const auto old = f.core->link_generation();
  f.core->next_link_generation();
  for (const char* e : {R"({"event":"app.deleted","app_id":"notes"})", R"({"event":"app.open","app_id":"notes"})",
                        R"({"event":"connections.snapshot","connections":[{"name":"c"}]})"}) {
    EXPECT_FALSE(handle_device_event(*f.core, old, parse(e))) << e;
  }
  EXPECT_EQ(f.state().shared.apps.size(), 2u);
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.core->connections().empty());
}

TEST(DeviceEvents, AppOpeningNeedsAKnownAppAndWorkspace) {
  struct Case {
    const char* event;
    const char* raised;  // the "app.open_requested" members, or "" for none
  } cases[] = {
      {R"({"event":"app.open","app_id":"notes","workspace_id":"wb"})", R"({"app_id":"notes","workspace_id":"wb"})"},
      {R"({"event":"app.open","app_id":"notes"})", R"({"app_id":"notes"})"},
      {R"({"event":"app.open","app_id":"gone"})", ""},
      {R"({"event":"app.open","app_id":"notes","workspace_id":"Z"})", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    // An opening that cannot be carried out still returns true: the event is passed over and the
    // stream goes on.
    EXPECT_TRUE(f.handle(c.event));
    if (*c.raised == 0) {
      EXPECT_TRUE(f.events.empty()) << c.event;
      continue;
    }
    ASSERT_EQ(f.events.size(), 1u) << c.event;
    // The expected members are parsed and written again, so both sides go through the same writer
    // and spacing in the case text does not matter. The order of the members still counts.
    json::Value expected = parse(c.raised);
    json::Value got = f.events[0];
    got.erase("event");
    // every request has an id of its own, which the page that opens for it passes back
    EXPECT_FALSE(got.at("request_id").as_string().empty()) << c.event;
    got.erase("request_id");
    EXPECT_EQ(json::to_string(got), json::to_string(expected)) << c.event;
  }
}

TEST(DeviceEvents, PublishedAppIsAppliedAndOpenedOnlyWhenAsked) {
  const std::string app = R"("app":{"app":{"id":"fresh","name":"F","current_version":1,"created_at":"t","updated_at":"t"},
    "version":{"app_id":"fresh","version":1,"created_at":"t","definition":{"id":"fresh","name":"F","requires":{"blocks":4},"ui":{"type":"text","value":"x"}}}})";
  {
    Fixture f;
    // With "open" false the app is stored, making three with the two seeded ones, and the apps
    // hook runs, but no page is asked to open.
    EXPECT_TRUE(f.handle(R"({"event":"app.published",)" + app + R"(,"open":false})"));
    EXPECT_EQ(f.state().shared.apps.size(), 3u);
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.apps_hook, 1);
  }
  {
    Fixture f;
    EXPECT_TRUE(f.handle(R"({"event":"app.published",)" + app + R"(,"open":true,"workspace_id":"wa"})"));
    // Again unchanged: still raised.
    EXPECT_TRUE(f.handle(R"({"event":"app.published",)" + app + R"(,"open":true})"));
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].at("workspace_id").as_string(), "wa");
    // The second event named no workspace, so the member is left out of the request instead of
    // being sent empty.
    EXPECT_FALSE(f.events[1].contains("workspace_id"));
    // The id belongs to the request and not to the app: publishing the same app twice gives two
    // different ids.
    EXPECT_NE(f.events[0].at("request_id").as_string(), f.events[1].at("request_id").as_string());
  }
}

TEST(DeviceEvents, CommentCountersAndPreferencesFollowTheirRevision) {
  Fixture f;
  // Revision 3 is taken as the first record of "notes". The equal revision sent next must lose
  // although its count differs, 9 against 1, so the count stays at 1.
  EXPECT_TRUE(f.handle(R"({"event":"app_comments.changed","app_id":"notes","revision":3,"open_count":1,"unsent_count":0,"unread_reply_count":0})"));
  auto comments = f.state().shared.app_comments;
  ASSERT_TRUE(comments);  // the first change before any snapshot makes the map
  EXPECT_EQ(comments->at("notes").open_count, 1u);
  // An equal revision keeps the stored record.
  EXPECT_TRUE(f.handle(R"({"event":"app_comments.changed","app_id":"notes","revision":3,"open_count":9,"unsent_count":0,"unread_reply_count":0})"));
  EXPECT_EQ(f.state().shared.app_comments->at("notes").open_count, 1u);
  // A snapshot replaces the whole map instead of merging into it. One entry is left, although
  // "notes" had the higher revision, 3 against 1.
  EXPECT_TRUE(f.handle(R"({"event":"app_comments.snapshot","apps":[{"app_id":"x","revision":1,"open_count":2,"unsent_count":0,"unread_reply_count":0}]})"));
  EXPECT_EQ(f.state().shared.app_comments->size(), 1u);

  EXPECT_TRUE(f.handle(R"({"event":"preferences.snapshot","preferences":{"revision":5,"asked_message_app_ids":[],"default_message_app_id":null}})"));
  // Counted after the snapshot was applied, so the comparison below measures the lower revision
  // alone: 4 arrives while 5 is held.
  const int published = f.state_changed;
  EXPECT_TRUE(f.handle(R"({"event":"preferences.changed","preferences":{"revision":4,"asked_message_app_ids":["a"],"default_message_app_id":null}})"));
  EXPECT_EQ(f.state_changed, published);  // a lower revision changes nothing and publishes nothing
  EXPECT_EQ(f.state().shared.preferences->revision, 5u);
}

// An event that does not read as its kind's record changes nothing and leaves the link as it was:
// it is dropped without a line on the error output, and the next event still applies.
TEST(DeviceEvents, UnreadableEventsAreDroppedAndTheLinkStays) {
  struct Case {
    const char* event;
    // Part of the reader's message. It ties each case to the defect it was written for, so a case
    // that fails to read for some other reason does not pass.
    const char* reason_part;
  } cases[] = {
      {R"({"event":"app_comments.changed","app_id":"notes","revision":3,"open_count":1,"unsent_count":0})",
       "missing field `unread_reply_count`"},
      {R"({"event":"app_comments.changed","app_id":7,"revision":3,"open_count":1,"unsent_count":0,"unread_reply_count":0})",
       "invalid type: integer `7`, expected a string"},
      {R"({"event":"app_comments.snapshot","apps":[{"app_id":"a","revision":1,"open_count":0,"unsent_count":0,"unread_reply_count":0},{"app_id":"b"}]})",
       "missing field `revision`"},
      {R"({"event":"preferences.changed","preferences":{"revision":9,"asked_message_app_ids":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"event":"preferences.snapshot"})", "missing field `preferences`"},
      {R"({"event":"app.deleted"})", "missing field `app_id`"},
      {R"({"event":"connections.snapshot","connection":[]})", "missing field `connections`"},
      {R"({"event":"storage.moved","app_id":"notes","bucket_id":"b","from_key":"docs/a","to_key":"docs/b","revision":"r"})",
       "missing field `entry_id`"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // One connection is stored beforehand, because with an empty list a dropped snapshot could not
    // be told from one applied as empty.
    f.core->store_connections({parse(R"({"name":"kept"})")});
    const CoreState before = f.state();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(f.handle(c.event)) << c.event;
    const std::string logged = ::testing::internal::GetCapturedStderr();
    const CoreState after = f.state();
    EXPECT_EQ(after.shared.app_comments, before.shared.app_comments) << c.event;
    EXPECT_EQ(after.shared.preferences, before.shared.preferences) << c.event;
    EXPECT_EQ(after.shared.apps, before.shared.apps) << c.event;
    EXPECT_EQ(f.core->connections().size(), 1u) << c.event;
    // Compared as written text, so that a new reason inside the status would show as well as a new
    // status.
    EXPECT_EQ(qv::codec::to_text(after.link), qv::codec::to_text(before.link)) << c.event;
    EXPECT_EQ(logged, "") << c.event;
    // The handler gives no reason for dropping an event, so the event is read once more directly
    // to get the message.
    auto read = qv::events::read_device_event(parse(c.event));
    ASSERT_FALSE(read) << c.event;
    const auto* unreadable = std::get_if<qv::events::UnreadableDeviceEvent>(&read.error());
    ASSERT_NE(unreadable, nullptr) << c.event;
    EXPECT_NE(unreadable->text.find(c.reason_part), std::string::npos) << c.event << " -> " << unreadable->text;
    // A valid event on the same core follows each dropped one. It must change the comment
    // counters, which shows that the unreadable event neither ended the stream nor left the core
    // unable to apply the next.
    EXPECT_TRUE(f.handle(
        R"({"event":"app_comments.changed","app_id":"notes","revision":4,"open_count":2,"unsent_count":0,"unread_reply_count":0})"));
    EXPECT_NE(f.state().shared.app_comments, before.shared.app_comments) << "the stream goes on after " << c.event;
  }
}

// A snapshot without its app list, or with one that is no list, is dropped (not applied as empty);
// a published app that does not read is dropped with a line on the error output.
TEST(DeviceEvents, AppEventsWithoutReadableAppsChangeNothing) {
  // The third event also names "notes" as deleted. With no readable app list the deletion must not
  // be applied either, so both seeded apps remain.
  for (const char* event : {R"({"event":"apps.snapshot","deleted":[]})", R"({"event":"apps.snapshot","apps":{}})",
                            R"({"event":"apps.snapshot","apps":null,"deleted":["notes"]})"}) {
    Fixture f;
    f.handle(event);
    EXPECT_EQ(f.state().shared.apps.size(), 2u) << event;
    EXPECT_EQ(f.apps_hook, 0) << event;
  }
  Fixture f;
  ::testing::internal::CaptureStderr();
  // The published record has its app but no version, so the message names the field that could not
  // be found. The call still returns true and the stream goes on.
  EXPECT_TRUE(f.handle(R"({"event":"app.published","app":{"app":{"id":"new","name":"N","current_version":1,"created_at":"c","updated_at":"u"}},"open":false})"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "레지스트리 앱을 읽지 못해 건너뜁니다: missing field `version`\n");
  EXPECT_EQ(f.state().shared.apps.size(), 2u);
  EXPECT_EQ(f.apps_hook, 0);
}

TEST(DeviceEvents, AppRemovalSparesBuiltInApps) {
  CoreState s = seeded_state();
  // The seeded state has no built-in app, so one is added along with its version. It goes last,
  // which is why it follows "other" in the ids expected below.
  s.shared.apps.push_back(test_app("explorer", 1));
  s.shared.app_versions.push_back(test_app_version("explorer", 1));
  Fixture f(s);
  EXPECT_TRUE(f.handle(R"({"event":"app.deleted","app_id":"explorer"})"));  // applied, nothing removed
  EXPECT_TRUE(f.handle(R"({"event":"app.deleted","app_id":"notes"})"));
  EXPECT_TRUE(f.handle(R"({"event":"app.deleted","app_id":"gone"})"));
  std::vector<std::string> ids;
  for (const auto& a : f.state().shared.apps) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"other", "explorer"}));
  // The hook counts the events applied and not the apps removed: three events, of which only the
  // one for "notes" removed something.
  EXPECT_EQ(f.apps_hook, 3);
}

TEST(DeviceEvents, AppsSnapshotConnectsTheLinkAndStartsAFreshConnectionEpoch) {
  Fixture f;
  // Storing a list marks it as belonging to the present connection, so the two epochs are equal
  // before the snapshot arrives.
  f.core->store_connections({parse(R"({"name":"old"})")});
  EXPECT_EQ(f.core->connections_epoch(), f.core->connected_epoch());
  // The one listed app does not read and is skipped, while the rest of the snapshot applies:
  // "other" is removed, "notes" stays although the list does not name it, and the link becomes
  // connected.
  EXPECT_TRUE(f.handle(R"({"event":"apps.snapshot","apps":[{"broken":true}],"deleted":["other"]})"));
  auto s = f.state();
  EXPECT_EQ(qv::core::testing::link_value(s.link).at("state").as_string(), "connected");
  EXPECT_EQ(s.shared.apps.size(), 1u);
  // The list of the earlier connection no longer counts until the server sends this one's.
  EXPECT_NE(f.core->connections_epoch(), f.core->connected_epoch());
  // The list has the same contents as before, yet receiving it matters: it moves the list's epoch
  // up to that of the new connection.
  EXPECT_TRUE(f.handle(R"({"event":"connections.snapshot","connections":[{"name":"old"}]})"));
  EXPECT_EQ(f.core->connections_epoch(), f.core->connected_epoch());
}

TEST(DeviceEvents, ConnectionListChangesNameWhatChanged) {
  struct Case {
    const char* list;
    std::vector<std::string> changed;  // empty: the hook is not called
  } cases[] = {
      {R"([{"name":"b","kind":"x"},{"name":"a","kind":"x"}])", {"a", "b"}},
      {R"([{"name":"a","kind":"x"},{"name":"b","kind":"x"}])", {}},  // the same records
      {R"([{"name":"a","kind":"y"},{"name":"b","kind":"x"}])", {"a"}},
      {R"([{"name":"b","kind":"x"}])", {"a"}},
  };
  // One fixture serves all cases, since each list is compared with the one before it. The first is
  // compared with an empty list and names both connections, sorted although "b" was sent first; a
  // mere change of order names none; then the changed kind and the removal each name "a".
  Fixture f;
  for (const auto& c : cases) {
    f.connection_hook.clear();
    // The state hook runs for every one of these snapshots, also when no connection changed, so
    // its count is checked as a difference of one per case.
    const int before = f.state_hook;
    EXPECT_TRUE(f.handle(std::string(R"({"event":"connections.snapshot","connections":)") + c.list + "}"));
    if (c.changed.empty()) {
      EXPECT_TRUE(f.connection_hook.empty()) << c.list;
    } else {
      ASSERT_EQ(f.connection_hook.size(), 1u) << c.list;
      EXPECT_EQ(f.connection_hook[0], c.changed) << c.list;
    }
    EXPECT_EQ(f.state_hook, before + 1) << c.list;  // always
  }
}

TEST(DeviceEvents, StorageChangesReachTheWindowsTheyConcern) {
  // `windows` follows the order of the state's window list, and an empty list means that no window
  // is told. A key is matched for each window with the entries of its own app version and its own
  // workspace: "wa/prefs" fits w1 and w3, both in wa, while "docs/a.md" has no workspace part and
  // fits w1 and w2, the two on version 2. A move needs one collection that holds both keys, so
  // going from "docs" to "drafts" reaches no window.
  struct Case {
    const char* what;
    std::string event;
    std::vector<std::string> windows;
  } cases[] = {
      {"a snapshot reaches every window of the app on every workspace",
       R"({"event":"storage.snapshot","app_id":"notes","snapshot":{"bucket_id":"b","items":[]}})", {"w1", "w2", "w3"}},
      {"an app the state does not hold", R"({"event":"storage.snapshot","app_id":"nope","snapshot":{"bucket_id":"b","items":[]}})", {}},
      {"an app without storage", R"({"event":"storage.snapshot","app_id":"other","snapshot":{"bucket_id":"b","items":[]}})", {}},
      {"a workspace-bound entry reaches the windows of that workspace",
       R"({"event":"storage.changed","app_id":"notes","changed":{"bucket_id":"b","item":{"entry_id":"prefs","key":"wa/prefs","kind":"json","revision":"1","exists":true}}})",
       {"w1", "w3"}},
      {"a key of another workspace",
       R"({"event":"storage.changed","app_id":"notes","changed":{"bucket_id":"b","item":{"entry_id":"prefs","key":"wb/prefs","kind":"json","revision":"1","exists":true}}})",
       {"w2"}},
      {"an entry only the current version declares",
       R"({"event":"storage.changed","app_id":"notes","changed":{"bucket_id":"b","item":{"entry_id":"docs","key":"docs/a.md","kind":"md","revision":"1","exists":true}}})",
       {"w1", "w2"}},
      {"the collection's own key",
       R"({"event":"storage.changed","app_id":"notes","changed":{"bucket_id":"b","item":{"entry_id":"docs","key":"docs","kind":"md","revision":"1","exists":true}}})",
       {}},
      {"a move inside one collection",
       R"({"event":"storage.moved","app_id":"notes","bucket_id":"b","entry_id":"docs","from_key":"docs/a.md","to_key":"docs/b.md","revision":"2"})",
       {"w1", "w2"}},
      {"a move across two collections",
       R"({"event":"storage.moved","app_id":"notes","bucket_id":"b","entry_id":"docs","from_key":"docs/a.md","to_key":"drafts/a.md","revision":"2"})",
       {}},
      {"a move onto the collection key", R"({"event":"storage.moved","app_id":"notes","bucket_id":"b","entry_id":"docs","from_key":"docs/a.md","to_key":"docs","revision":"2"})",
       {}},
      {"an app-value move finds the collection holding both keys",
       R"({"event":"app_value.moved","app_id":"notes","bucket_id":"b","from_key":"drafts/a.md","to_key":"drafts/c.md","revision":"2"})",
       {"w1", "w2"}},
  };
  for (const auto& c : cases) {
    // A fresh core for each case, so updates raised by one are not counted in the next.
    Fixture f;
    EXPECT_TRUE(f.handle(c.event)) << c.what;
    EXPECT_EQ(f.updated_windows(), c.windows) << c.what;
    ASSERT_EQ(f.storage_hook.size(), c.windows.size()) << c.what;  // the runtime hears of it first
  }
}

// The page reads each kind's body under a key named like the kind.
TEST(DeviceEvents, StorageUpdatePayloads) {
  // A move is told in document names, which are the keys without the collection's key and its
  // slash: "docs/x/b.md" in collection "docs" becomes "x/b.md". In the third case the event has no
  // revision and the update carries an explicit null.
  const struct {
    const char* event;
    const char* update;
  } cases[] = {
      {R"({"event":"storage.moved","app_id":"notes","bucket_id":"b","entry_id":"docs","from_key":"docs/a.md","to_key":"docs/x/b.md","revision":"7"})",
       R"({"kind":"moved","moved":{"bucket_id":"b","entry_id":"docs","from_doc":"a.md","to_doc":"x/b.md","revision":"7"}})"},
      {R"({"event":"storage.snapshot","app_id":"notes","snapshot":{"bucket_id":"b1","items":[]}})",
       R"({"kind":"snapshot","snapshot":{"bucket_id":"b1","items":[]}})"},
      {R"({"event":"storage.changed","app_id":"notes","changed":{"bucket_id":"b","item":{"entry_id":"docs","key":"docs/a.md","kind":"md","exists":false}}})",
       R"({"kind":"changed","changed":{"bucket_id":"b","item":{"entry_id":"docs","key":"docs/a.md","kind":"md","revision":null,"exists":false}}})"},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_TRUE(f.handle(c.event)) << c.event;
    ASSERT_FALSE(f.events.empty()) << c.event;
    // The first event raised is for w1, the first window of the app in the state. The texts are
    // compared whole, so the order of the members is checked too.
    EXPECT_EQ(json::to_string(f.events[0]),
              std::string(R"({"event":"storage.update","window_id":"w1","update":)") + c.update + "}");
  }
}

TEST(DeviceEvents, AppValuesBecomeStorageItemsOfTheirEntries) {
  Fixture f;
  using storage::AppValueMeta;
  // One value for each way a key can fall: the single entry of workspace wa, a document of the
  // "docs" collection without a revision, and a key that no entry covers.
  const std::vector<AppValueMeta> values = {AppValueMeta{"wa/prefs", def::StorageKind::Json, "3"},
                                            AppValueMeta{"docs/a.md", def::StorageKind::Md, std::nullopt},
                                            AppValueMeta{"stray", def::StorageKind::Json, "1"}};
  auto text = [](const storage::StorageItemMeta& item) {
    json::Value v;
    codec::to_value(item, v);
    return json::to_string(v);
  };
  auto snapshot = map_app_values_to_storage_items(*f.core, "notes", values, AppValuesMode::Snapshot);
  ASSERT_EQ(snapshot.size(), 1u);  // collection items and uncovered keys are left out of a snapshot
  EXPECT_EQ(text(snapshot[0]), R"({"entry_id":"prefs","key":"wa/prefs","kind":"json","revision":"3","exists":true})");
  // For a change the collection's document is kept, so "prefs" and "docs" both come out, in the
  // order of the values. The uncovered key drops out here as well.
  auto changed = map_app_values_to_storage_items(*f.core, "notes", values, AppValuesMode::Changed);
  ASSERT_EQ(changed.size(), 2u);
  // A value without a revision is reported as not existing.
  EXPECT_EQ(text(changed[1]), R"({"entry_id":"docs","key":"docs/a.md","kind":"md","revision":null,"exists":false})");
  // "other" declares no storage, so none of the same values finds an entry.
  EXPECT_TRUE(map_app_values_to_storage_items(*f.core, "other", values, AppValuesMode::Changed).empty());

  // The event carries a key but no entry id. The key leads to the "docs" collection, and from
  // there the update goes to the two windows on version 2, as a storage change of that entry
  // would.
  EXPECT_TRUE(f.handle(R"({"event":"app_value.changed","app_id":"notes","bucket_id":"b","item":{"key":"docs/z.md","kind":"md","revision":"1"}})"));
  EXPECT_EQ(f.updated_windows(), (std::vector<std::string>{"w1", "w2"}));
  // An event whose records do not read is skipped.
  f.events.clear();
  EXPECT_TRUE(f.handle(R"({"event":"app_value.changed","app_id":"notes","bucket_id":"b","item":{"key":"docs/z.md","kind":"pdf","revision":"1"}})"));
  // The first event names a kind of value that storage does not have, this one lacks its item;
  // neither may raise an update, and both let the stream go on.
  EXPECT_TRUE(f.handle(R"({"event":"storage.changed","app_id":"notes","changed":{"bucket_id":"b"}})"));
  EXPECT_TRUE(f.events.empty());
}

TEST(DeviceEvents, StorageKeysMatchTheirEntries) {
  def::StorageEntryDecl single, collection;
  // A single entry and a collection, both with the workspace id in their key, but in different
  // places: at the start of one and at the end of the other.
  single.id = "s";
  single.key = "{workspace_id}/prefs";
  collection.id = "c";
  collection.key = "notes/{workspace_id}";
  collection.collection = true;
  using K = StorageKeyMatch::Kind;
  // The workspace id is filled into the declared key before the comparison. A single entry must
  // then equal the key: "{workspace_id}/prefs" with W fits "W/prefs" and nothing below it. A
  // collection needs its key, a slash and a document name: "notes/W/a/b.md" gives the document
  // "a/b.md", while "notes/W/" has no name, "notes/Wx/a" has no slash after W, and ".." is not
  // accepted as a name.
  struct Case {
    const def::StorageEntryDecl* entry;
    const char* key;
    K kind;
    const char* document;
  } cases[] = {
      {&single, "W/prefs", K::Entry, ""},     {&single, "W/prefs/x", K::NoMatch, ""}, {&single, "V/prefs", K::NoMatch, ""},
      {&collection, "notes/W", K::NoMatch, ""}, {&collection, "notes/W/", K::NoMatch, ""},
      {&collection, "notes/W/a/b.md", K::Document, "a/b.md"}, {&collection, "notes/Wx/a", K::NoMatch, ""},
      {&collection, "notes/W/..", K::NoMatch, ""},
  };
  for (const auto& c : cases) {
    // `document` is checked for every case, so a key that does not match must leave it empty too.
    auto m = match_storage_entry_key(*c.entry, "W", c.key);
    EXPECT_EQ(m.kind, c.kind) << c.key;
    EXPECT_EQ(m.document, c.document) << c.key;
  }
}

TEST(DeviceEvents, AFailedCommitShowsOnTheLinkAndTheStreamGoesOn) {
  Fixture f;
  // From here on each write fails, so removing the app cannot be stored and has to be undone in
  // memory.
  f.writer->fail = true;
  // Still true: a failed commit is shown in the link status and does not end the thread.
  EXPECT_TRUE(f.handle(R"({"event":"app.deleted","app_id":"notes"})"));
  auto s = f.state();
  EXPECT_EQ(s.shared.apps.size(), 2u);  // restored
  // The writer still fails at this point, so the status has to reach the state without a
  // successful write.
  EXPECT_EQ(qv::core::testing::link_value(s.link).at("state").as_string(), "offline");
  const std::string reason = json::to_string(qv::core::testing::link_value(s.link).at("reason"));
  EXPECT_NE(reason.find("DESK_LOCAL_STATE_SERIALIZE_FAILED"), std::string::npos) << reason;
  // The reason names the error's id and the server's host, but must not hold the link's token.
  EXPECT_NE(reason.find("host=srv.example"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("sekret"), std::string::npos);
  // The removal did not take place, so features attached to the core must not be told of changed
  // apps.
  EXPECT_EQ(f.apps_hook, 0);
}

TEST(DeviceEvents, LinkTroubleHidesTheToken) {
  Fixture f;
  auto link = f.core->current_link();
  // The token is part of the error's own text here, so the masking has to work on the message and
  // not just on the fields of the link.
  report_link_error(*f.core, f.core->link_generation(), link, err_conn_events_read_failed("Bearer sekret refused"));
  const std::string reason = json::to_string(qv::core::testing::link_value(f.state().link).at("reason"));
  EXPECT_EQ(reason.find("sekret"), std::string::npos) << reason;
  // Finding the mask shows that the token was replaced in place and the text around it was not
  // simply thrown away.
  EXPECT_NE(reason.find("[가림]"), std::string::npos) << reason;
  // A report for an earlier link changes nothing.
  const auto old = f.core->link_generation();
  // The link itself stays the same here; the number alone makes the second report stale.
  f.core->next_link_generation();
  report_link_error(*f.core, old, link, err_conn_events_ended());
  // The reason is still that of the first error, so the stale report did not overwrite it.
  EXPECT_NE(qv::codec::to_text(f.state().link).find("READ_FAILED"), std::string::npos);
}

// A layout change from the server that adds, removes or renames a workspace asks the conversations
// to look at their workspace bindings again; one that leaves the workspaces as they were does not.
TEST(DeviceEvents, LayoutChangesOfTheWorkspacesCueTheConversations) {
  // Dated a year after the seeded records, so that the server's record is the newer one. In the
  // case written again as it was, this time is the sole difference, and it must not count as a
  // change of the workspaces.
  const std::string later = R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2027-01-01T00:00:00Z")";
  struct Case {
    const char* what;
    std::string changes;
    bool cued;
  } cases[] = {
      {"a workspace added", R"({"workspaces":[{"id":"wc","name":"wc",)" + later + "}]}", true},
      {"a workspace renamed", R"({"workspaces":[{"id":"wa","name":"Work",)" + later + "}]}", true},
      {"a workspace removed", R"({"deleted_workspaces":["wb"]})", true},
      {"a workspace written again as it was", R"({"workspaces":[{"id":"wa","name":"wa",)" + later + "}]}", false},
      {"a window removed", R"({"deleted_windows":["w3"]})", false},
  };
  for (const Case& k : cases) {
    Fixture f;
    ASSERT_TRUE(f.handle(R"({"event":"layout.changed","changes":)" + k.changes + "}")) << k.what;
    // The whole list is compared, so a change of the workspaces must give exactly one cue, and the
    // other cases none of any kind.
    EXPECT_EQ(f.cues, k.cued ? std::vector<ConversationCue>{ConversationCue::WorkspacesChanged}
                             : std::vector<ConversationCue>{})
        << k.what;
  }
}

// Without a link a layout snapshot ends the thread; one that does not read is dropped like any other
// event that does not read, and the stream goes on.
TEST(DeviceEvents, ALayoutSnapshotWithoutALinkEndsTheThread) {
  Fixture f(seeded_state(), false);
  // This snapshot reads in full, so the false comes from the link that is not held.
  EXPECT_FALSE(f.handle(R"({"event":"layout.snapshot","workspaces":[],"desktops":[],"windows":[],"desktop_wallpapers":[],"desktop_shortcuts":[]})"));
  // Here "workspaces" is no list and the event is dropped as unreadable before the link matters,
  // hence true on the same core.
  EXPECT_TRUE(f.handle(R"({"event":"layout.snapshot","workspaces":7})"));
}

TEST(DeviceEvents, StoreUpdateRequestsWithoutAStoreClientAreRefusedToTheServer) {
  // Replaces the exchange of requests alone: it keeps each request and answers 204, so the test
  // sees the address and body that the core's own registry calls build.
  class Recording : public RegistryClient {
   public:
    Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
      sent.push_back(r);
      HttpReply reply;
      reply.status = 204;
      return reply;
    }
    std::vector<HttpExchange> sent;
  };
  Fixture f;
  auto client = std::make_shared<Recording>();
  // Shared with the core, so the test can still read `sent` after the core has used the client.
  f.core->set_registry(client);
  EXPECT_TRUE(f.handle(R"({"event":"store.update_requested","request_id":"r1","app_id":"notes","expires_at":"2026-01-01T00:00:00.000Z"})"));
  ASSERT_EQ(client->sent.size(), 1u);
  // The answer goes to the held link's server, with the id of the request as the last part of the
  // path.
  EXPECT_EQ(client->sent[0].url, "http://srv.example:8/api/device/store-updates/r1");
  ASSERT_TRUE(client->sent[0].body);
  auto body = parse(*client->sent[0].body);
  // The refusal is sent as the result of the update, an error with its id, so the server gets an
  // answer to its request even though nothing here can carry it out.
  EXPECT_EQ(body.at("result").at("status").as_string(), "error");
  EXPECT_EQ(body.at("result").at("error").at("id").as_string(), "SHELL_FEATURE_UNAVAILABLE");

  // A store client attached takes the request instead.
  std::vector<std::string> taken;
  f.core->update_device_event_hooks([&](DeviceEventHooks& h) {
    // Holds a reference to `taken`, so no such event may be handled once that list is gone. With
    // this hook set the request is passed on and the core sends nothing itself.
    h.store_update_requested = [&](std::uint64_t, const decl::StoreUpdateRequest& r) { taken.push_back(r.request_id); };
  });
  EXPECT_TRUE(f.handle(R"({"event":"store.update_requested","request_id":"r2","app_id":"notes","expires_at":"2026-01-01T00:00:00.000Z"})"));
  EXPECT_EQ(taken, std::vector<std::string>{"r2"});
  // Still the one refusal from before: the second request led to no answer from the core.
  EXPECT_EQ(client->sent.size(), 1u);
}

// An answer the server does not take is one line on the error output in the failure's diagnostic
// form, the token hidden.
TEST(DeviceEvents, AnUndeliveredStoreUpdateAnswerIsLogged) {
  // Fails before there is any HTTP reply, which is why the logged line ends with "http: None". The
  // failure text contains the link's token, so the test can check that it is masked in the log.
  class Refusing : public RegistryClient {
   public:
    Result<HttpReply, std::string> exchange(const HttpExchange&) override {
      return Err(std::string("reset with sekret"));
    }
  };
  Fixture f;
  f.core->set_registry(std::make_shared<Refusing>());
  ::testing::internal::CaptureStderr();
  // True although the answer was lost: a refusal that cannot be delivered does not end the stream.
  EXPECT_TRUE(f.handle(R"({"event":"store.update_requested","request_id":"r1","app_id":"notes","expires_at":"2026-01-01T00:00:00.000Z"})"));
  // The line is compared whole: the stage that failed, the text with the token masked, the host
  // that was added and the line break at the end.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "앱 갱신 응답 전송 실패: Failure { stage: Send, detail: \"요청 전송 실패: reset with [가림]; "
            "host=srv.example\", http: None }\n");
}

}  // namespace
}  // namespace qv::core
