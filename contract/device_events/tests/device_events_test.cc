/*
 * Checks the device event records in both directions: fixed texts and built events go through a
 * read and a write and must come out the same, and bad input must fail in the expected way. Some
 * tests go through read_device_event, which sorts failures into unknown and unreadable. Others
 * call the codec on the union directly, to pin the error texts, including those about the tag
 * itself. The tables cover the object and array forms, optional members, and where extra members
 * are skipped or refused.
 */
#include "contract/device_events/device_events.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::events {
namespace {

// A text that does not parse marks the test as failed but does not stop it; the caller goes on
// with a default value, and the text is shown in the message.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(static_cast<bool>(v)) << text;
  return v ? *v : json::Value();
}

// Events as the server writes them read back to the same text, and name their own kind.
TEST(DeviceEventRecords, WrittenFormsReadBackUnchanged) {
  // The comparison is on the exact text, so member order and left-out members count.
  // `"open":false` has to be written, while a false `replace` and an empty `deleted` must not
  // appear.
  const char* cases[] = {
      R"({"event":"apps.snapshot","apps":[{"x":1}],"deleted":["a"]})",
      R"({"event":"apps.snapshot","apps":[]})",
      R"({"event":"app.deleted","app_id":"a"})",
      R"({"event":"app.published","app":{"x":1},"open":true,"workspace_id":"w"})",
      R"({"event":"app.open","app_id":"a"})",
      R"({"event":"connections.snapshot","connections":[{"name":"c"}]})",
      R"({"event":"storage.snapshot","app_id":"a","snapshot":{"bucket_id":"b","items":[]}})",
      R"({"event":"storage.changed","app_id":"a","changed":{"bucket_id":"b","item":{"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false}}})",
      R"({"event":"storage.moved","app_id":"a","bucket_id":"b","entry_id":"e","from_key":"f","to_key":"t","revision":"r"})",
      R"({"event":"app_value.moved","app_id":"a","bucket_id":"b","from_key":"f","to_key":"t","revision":"r"})",
      R"({"event":"layout.snapshot","workspaces":[],"desktops":[],"windows":[]})",
      R"({"event":"window.control","request":{"id":"q"}})",
      R"({"event":"app.published","app":{"x":1},"open":false})",
      R"({"event":"store.update_requested","request_id":"r","app_id":"a","expires_at":"t"})",
      R"({"event":"app_comments.changed","app_id":"a","revision":1,"open_count":2,"unsent_count":3,"unread_reply_count":4})",
      R"({"event":"layout.changed","changes":{}})",
  };
  for (const char* text : cases) {
    auto read = read_device_event(parse(text));
    // Stops the test before `*read` is used on a failed result.
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(json::to_string(device_event_value(*read)), text);
    // The parsed temporary lives until the comparison is done, so the view into it is still valid.
    EXPECT_EQ(device_event_name(*read), std::string_view(parse(text).find("event")->as_string()));
  }
}

// Records written by the server read back equal, the ones shared with other roads included.
TEST(DeviceEventRecords, RecordsReadBackEqual) {
  // Only some members are set; the rest keep their defaults, which must also survive the round
  // trip.
  layout::LayoutChanges changes;
  changes.deleted_windows = {"w1", "w2"};
  storage::AccountPreferences preferences;
  preferences.revision = 3;
  // The double braces fill the base record that the two kinds beside the tag inherit. The two
  // store requests cover both sides of the optional members: no url with `replace` true, then a
  // url with `replace` false, which is left out on writing and must read back as false.
  const DeviceEvent events[] = {
      AppCommentsChanged{{"notes", 2, 1, 0, 4}},
      StoreUpdateRequested{{"r1", "calc", std::nullopt, true, "2026-12-18T07:00:00.000Z"}},
      StoreUpdateRequested{{"r2", "calc", "https://store.test", false, "2026-12-18T07:00:00.000Z"}},
      LayoutChanged{changes},
      PreferencesChanged{preferences},
      AppPublished{json::Value::object({{"x", 1}}), false, std::nullopt},
      AppValueChanged{"a", "b", storage::AppValueMeta{"k", storage::StorageKind::Md, "r"}},
      AppsSnapshot{{}, {"gone"}},
  };
  for (const DeviceEvent& event : events) {
    // The value is read back directly, without passing through text, so a failure here lies in the
    // records rather than in the JSON parser or writer.
    const json::Value written = device_event_value(event);
    auto read = read_device_event(written);
    ASSERT_TRUE(read) << json::to_string(written);
    // Equality covers the kind as well as the members: two variants holding different alternatives
    // are never equal.
    EXPECT_EQ(*read, event) << json::to_string(written);
    EXPECT_EQ(written.find("event")->as_string(), device_event_name(event));
  }
}

TEST(DeviceEventRecords, UnknownKindsAndUnreadableMembersAreTold) {
  // The further member `x` plays no part: the name check fails before any member is decoded, and
  // the failure keeps the name as it was sent.
  auto unknown = read_device_event(parse(R"({"event":"future.kind","x":1})"));
  ASSERT_FALSE(unknown);
  ASSERT_TRUE(std::holds_alternative<UnknownDeviceEvent>(unknown.error()));
  EXPECT_EQ(std::get<UnknownDeviceEvent>(unknown.error()).name, "future.kind");
  // A tag that is not a string yields an empty name, which is no known kind, so the read fails at
  // the same check.
  EXPECT_FALSE(read_device_event(parse(R"({"event":7})")));

  struct Case {
    const char* text;
    const char* kind;
  };
  // Every tag here is a known one, so each case passes the name check and fails in its members. In
  // the renamed case `change` is skipped as a further member, and the read then fails because
  // `changed` is missing.
  const Case bad[] = {
      {R"({"event":"app.deleted"})", "app.deleted"},                              // missing member
      {R"({"event":"app_comments.changed","app_id":"a","revision":"x"})", "app_comments.changed"},
      {R"({"event":"preferences.changed","preferences":7})", "preferences.changed"},
      {R"({"event":"storage.changed","app_id":"a","change":{}})", "storage.changed"},  // renamed member
      {R"({"event":"apps.snapshot","deleted":[]})", "apps.snapshot"},
  };
  for (const Case& c : bad) {
    auto read = read_device_event(parse(c.text));
    // Both assertions guard what follows: error() needs a failed result, and std::get throws if
    // the failure is of the other type.
    ASSERT_FALSE(read) << c.text;
    ASSERT_TRUE(std::holds_alternative<UnreadableDeviceEvent>(read.error())) << c.text;
    const auto& failure = std::get<UnreadableDeviceEvent>(read.error());
    EXPECT_EQ(failure.name, c.kind);
    // Only the presence of a text is checked here; the exact wording is pinned by the union's
    // table.
    EXPECT_FALSE(failure.text.empty()) << c.text;
  }
}

// The union as the core reads a parsed data line: the tag anywhere, both forms, the kinds' own
// array texts, the two kinds whose members stand beside the tag. "" = read.
TEST(DeviceEventRecords, TheUnionFromAParsedLine) {
  // Lists the names in the order of the union's alternatives, as the codec prints them for an
  // unknown tag. Adding or moving a kind changes this text.
  const char* kinds =
      "one of `app_comments.snapshot`, `app_comments.changed`, `preferences.snapshot`, `preferences.changed`, "
      "`window.control`, `store.update_requested`, `apps.snapshot`, `app.deleted`, `app.published`, `app.open`, "
      "`connections.snapshot`, `storage.snapshot`, `storage.changed`, `app_values.snapshot`, `app_value.changed`, "
      "`storage.moved`, `app_value.moved`, `layout.snapshot`, `layout.changed`";
  // A complete set of counters without braces, to be placed either beside the tag, where `muted`
  // is ignored, or inside a snapshot's list, where it is refused.
  const std::string counters = R"("app_id":"a","revision":1,"open_count":0,"unsent_count":0,"unread_reply_count":0)";
  // Lengths in the array cases do not count the tag: ["app.deleted","a","b"] is reported as length
  // 2 where 1 element is expected. Too few values name the record in the error, too many say "in
  // sequence". The large revision, 18446744073709551615, is 2^64 - 1, the highest u64, and must
  // still read, while -1 and 1.5 are refused with different errors. Nested members carry their
  // path, as in `apps[0].muted`.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"({"app_id":"a","event":"app.deleted"})", ""},
      {R"({"event":"app.deleted","app_id":"a","note":{"x":[1]}})", ""},
      {R"({"app_id":"a"})", "missing field `event`"},
      {"[]", "missing field `event`"},
      {R"({"event":5})", "event: invalid type: integer `5`, expected variant identifier"},
      {R"({"event":"App.open","app_id":"a"})", std::string("event: unknown variant `App.open`, expected ") + kinds},
      {R"({"event":"app.opened","app_id":"a"})", std::string("event: unknown variant `app.opened`, expected ") + kinds},
      {R"("app.open")", "invalid type: string \"app.open\", expected internally tagged enum DeviceEvent"},
      {"7", "invalid type: integer `7`, expected internally tagged enum DeviceEvent"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum DeviceEvent"},
      {"null", "invalid type: null, expected internally tagged enum DeviceEvent"},
      {R"(["app.deleted","a"])", ""},
      {R"(["app.deleted","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["app.published",{"x":1}])", "invalid length 1, expected struct variant DeviceEvent::AppPublished with 3 elements"},
      {R"(["app.published",{"x":1},true])", ""},
      {R"(["app.open","a"])", ""},
      {R"(["app.deleted"])", "invalid length 0, expected struct variant DeviceEvent::AppDeleted with 1 element"},
      {R"(["storage.moved","a","b","e","f","t"])",
       "invalid length 5, expected struct variant DeviceEvent::StorageMoved with 6 elements"},
      {R"(["store.update_requested","r","a",null,false,"t"])",
       "invalid type: sequence, expected struct variant DeviceEvent::StoreUpdateRequested"},
      {R"(["app_comments.changed","a",1,0,0,0])",
       "invalid type: sequence, expected struct variant DeviceEvent::AppCommentsChanged"},
      {R"({"event":"apps.snapshot","apps":[]})", ""},
      {R"({"event":"apps.snapshot","apps":[],"deleted":null})", "deleted: invalid type: null, expected a sequence"},
      {R"({"event":"app.open","app_id":"a","workspace_id":null})", ""},
      {R"({"event":"app.published","app":{}})", "missing field `open`"},
      {R"({"event":"app.published"})", "missing field `app`"},
      {R"({"event":"store.update_requested","request_id":"r","app_id":"a","expires_at":"t","device":"d"})", ""},
      {R"({"event":"store.update_requested","request_id":"r","app_id":"a","expires_at":"t","replace":null})",
       "replace: invalid type: null, expected a boolean"},
      {R"({"event":"store.update_requested","app_id":"a"})", "missing field `request_id`"},
      {R"({"event":"app_comments.changed",)" + counters + R"(,"muted":true})", ""},
      {R"({"event":"app_comments.changed","app_id":"a","revision":-1})",
       "revision: invalid value: integer `-1`, expected u64"},
      {R"({"event":"app_comments.changed","app_id":"a","revision":1.5})",
       "revision: invalid type: floating point `1.5`, expected u64"},
      {R"({"event":"app_comments.changed","app_id":"a","revision":18446744073709551615,"open_count":0,"unsent_count":0,"unread_reply_count":0})",
       ""},
      {R"({"event":"app_comments.snapshot","apps":[{)" + counters + R"(,"muted":true}]})",
       "apps[0].muted: unknown field `muted`, expected one of `app_id`, `revision`, `open_count`, `unsent_count`, "
       "`unread_reply_count`"},
      {R"({"event":"storage.moved","app_id":"a","bucket_id":"b","entry_id":"e","from_key":"f","to_key":"t","revision":7})",
       "revision: invalid type: integer `7`, expected a string"},
      {R"({"event":"app_value.moved","app_id":"a","bucket_id":"b","from_key":"f","to_key":"t","revision":7})",
       "revision: invalid type: integer `7`, expected a string"},
      {R"({"event":"storage.moved","app_id":"a","bucket_id":"b","from_key":"f","to_key":"t"})",
       "missing field `entry_id`"},
      {R"(["storage.changed","a",{"bucket_id":"b","item":{"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false}}])",
       ""},
      {R"(["storage.changed","a"])", "invalid length 1, expected struct variant DeviceEvent::StorageChanged with 2 elements"},
      {R"(["storage.changed","a",{"bucket_id":"b","item":["e","k","md","1",true]},3])",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"event":"app_values.snapshot","app_id":"a","bucket_id":"b","items":[]})", ""},
      {R"({"event":"app_value.changed","app_id":"a","bucket_id":"b","item":null})",
       "item: invalid type: null, expected struct AppValueMeta"},
      {R"({"event":"app_comments.snapshot","apps":[{"app_id":"a","revision":1,"open_count":0,"unread_reply_count":0}]})",
       "apps[0]: missing field `unsent_count`"},
  };
  for (const Case& c : cases) {
    // Calls the codec directly, since read_device_event would turn a bad tag into an unknown kind
    // and drop the codec's text about it.
    auto read = codec::from_value<DeviceEvent>(parse(c.in));
    // A successful read counts as the empty text, so one comparison serves both outcomes and the
    // whole message has to match.
    EXPECT_EQ(read ? std::string() : read.error().rendered(), c.want) << c.in;
  }
  // The table shows only that such a request reads; this shows what the absent members become.
  auto store = codec::from_value<DeviceEvent>(parse(R"({"event":"store.update_requested","request_id":"r","app_id":"a","expires_at":"t"})"));
  ASSERT_TRUE(store);
  EXPECT_EQ(std::get<StoreUpdateRequested>(*store).store_url, std::nullopt);
  EXPECT_FALSE(std::get<StoreUpdateRequested>(*store).replace);
}

// The two layout kinds: optional shortcut and wallpaper lists, both forms, further keys. "" = read;
// otherwise the error contains the text.
TEST(DeviceEventRecords, LayoutEvents) {
  // The three required lists, all empty, so that each case below varies only what it adds to them.
  const std::string lists = R"("workspaces":[],"desktops":[],"windows":[])";
  // The shortcut with id "x" has the members of a shortcut, but its id does not fit desktop "d"
  // and app "a", so the expected text is the message of the snapshot's own check. An unknown
  // `folders` or `seq` beside the known members is ignored, while `moved` inside `changes` is
  // refused. In array form three or five lists read, and two or six do not.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"({"event":"layout.snapshot",)" + lists + "}", ""},
      {R"({"event":"layout.snapshot","workspaces":[],"desktops":[]})", "missing field `windows`"},
      {R"({"event":"layout.snapshot",)" + lists + R"(,"desktop_shortcuts":null})", "expected a sequence"},
      {R"({"event":"layout.snapshot",)" + lists + R"(,"desktop_shortcuts":[{"id":"x","desktop_id":"d","app_id":"a","column":0,"row":0,"created_at":"t","updated_at":"t"}]})",
       "바로가기 id가 데스크톱과 앱의 조합과 다릅니다"},
      {R"({"event":"layout.snapshot",)" + lists + R"(,"folders":[1]})", ""},
      {R"(["layout.snapshot",[],[],[]])", ""},
      {R"(["layout.snapshot",[],[],[],[],[]])", ""},
      {R"(["layout.snapshot",[],[]])", "invalid length 2, expected struct variant DeviceEvent::LayoutSnapshot with 5 elements"},
      {R"(["layout.snapshot",[],[],[],[],[],[]])", "invalid length"},
      {R"({"event":"layout.changed","changes":{}})", ""},
      {R"({"event":"layout.changed","changes":{},"seq":4})", ""},
      {R"({"event":"layout.changed","changes":{"moved":[]}})", "unknown field `moved`"},
      {R"({"event":"layout.changed"})", "missing field `changes`"},
      {R"(["layout.changed"])", "invalid length 0, expected struct variant DeviceEvent::LayoutChanged with 1 element"},
  };
  for (const Case& c : cases) {
    auto read = codec::from_value<DeviceEvent>(parse(c.in));
    const std::string got = read ? std::string() : read.error().rendered();
    // The empty case needs its own comparison, because find("") succeeds on any text and would let
    // an unexpected error pass.
    if (c.want.empty())
      EXPECT_EQ(got, "") << c.in;
    else
      EXPECT_NE(got.find(c.want), std::string::npos) << c.in << ": " << got;
  }
  // Confirms that lists left off the end of the array form come out empty.
  auto snapshot = codec::from_value<DeviceEvent>(parse(R"(["layout.snapshot",[],[],[]])"));
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(std::get<LayoutSnapshot>(*snapshot).desktop_shortcuts.empty());
}

TEST(DeviceEventRecords, MembersANewerServerAddsAreIgnored) {
  // The extra member stands between two known ones, so the reader must skip its whole array value
  // and still pick up `workspace_id` after it.
  auto read = read_device_event(parse(R"({"event":"app.open","app_id":"a","extra":[1],"workspace_id":"w"})"));
  ASSERT_TRUE(read);
  const auto& open = std::get<AppOpen>(*read);
  EXPECT_EQ(open.app_id, "a");
  // Compares the optional with a plain text, which fails also when the optional is empty.
  EXPECT_EQ(open.workspace_id, "w");
}

}  // namespace
}  // namespace qv::events
