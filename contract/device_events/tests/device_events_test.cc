#include "contract/device_events/device_events.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::events {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(static_cast<bool>(v)) << text;
  return v ? *v : json::Value();
}

// Events as the server writes them read back to the same text, and name their own kind.
TEST(DeviceEventRecords, WrittenFormsReadBackUnchanged) {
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
  };
  for (const char* text : cases) {
    auto read = read_device_event(parse(text));
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(json::to_string(device_event_value(*read)), text);
    EXPECT_EQ(device_event_name(*read), std::string_view(parse(text).find("event")->as_string()));
  }
}

// Records written by the server read back equal, the ones shared with other roads included.
TEST(DeviceEventRecords, RecordsReadBackEqual) {
  layout::LayoutChanges changes;
  changes.deleted_windows = {"w1", "w2"};
  storage::AccountPreferences preferences;
  preferences.revision = 3;
  const DeviceEvent events[] = {
      comments::AppCommentAppMeta{"notes", 2, 1, 0, 4},
      decl::StoreUpdateRequest{"r1", "calc", std::nullopt, true, "2026-12-18T07:00:00.000Z"},
      decl::StoreUpdateRequest{"r2", "calc", "https://store.test", false, "2026-12-18T07:00:00.000Z"},
      LayoutChanged{changes},
      PreferencesChanged{preferences},
      AppPublished{json::Value::object({{"x", 1}}), false, std::nullopt},
      AppValueChanged{"a", "b", storage::AppValueMeta{"k", storage::StorageKind::Md, "r"}},
      AppsSnapshot{{}, {"gone"}},
  };
  for (const DeviceEvent& event : events) {
    const json::Value written = device_event_value(event);
    auto read = read_device_event(written);
    ASSERT_TRUE(read) << json::to_string(written);
    EXPECT_EQ(*read, event) << json::to_string(written);
    EXPECT_EQ(written.find("event")->as_string(), device_event_name(event));
  }
}

TEST(DeviceEventRecords, UnknownKindsAndUnreadableMembersAreTold) {
  auto unknown = read_device_event(parse(R"({"event":"future.kind","x":1})"));
  ASSERT_FALSE(unknown);
  ASSERT_TRUE(std::holds_alternative<UnknownDeviceEvent>(unknown.error()));
  EXPECT_EQ(std::get<UnknownDeviceEvent>(unknown.error()).name, "future.kind");
  EXPECT_FALSE(read_device_event(parse(R"({"event":7})")));

  struct Case {
    const char* text;
    const char* kind;
  };
  const Case bad[] = {
      {R"({"event":"app.deleted"})", "app.deleted"},                              // missing member
      {R"({"event":"app_comments.changed","app_id":"a","revision":"x"})", "app_comments.changed"},
      {R"({"event":"preferences.changed","preferences":7})", "preferences.changed"},
      {R"({"event":"storage.changed","app_id":"a","change":{}})", "storage.changed"},  // renamed member
      {R"({"event":"apps.snapshot","deleted":[]})", "apps.snapshot"},
  };
  for (const Case& c : bad) {
    auto read = read_device_event(parse(c.text));
    ASSERT_FALSE(read) << c.text;
    ASSERT_TRUE(std::holds_alternative<UnreadableDeviceEvent>(read.error())) << c.text;
    const auto& failure = std::get<UnreadableDeviceEvent>(read.error());
    EXPECT_EQ(failure.name, c.kind);
    EXPECT_FALSE(failure.text.empty()) << c.text;
  }
}

TEST(DeviceEventRecords, MembersANewerServerAddsAreIgnored) {
  auto read = read_device_event(parse(R"({"event":"app.open","app_id":"a","extra":[1],"workspace_id":"w"})"));
  ASSERT_TRUE(read);
  const auto& open = std::get<AppOpen>(*read);
  EXPECT_EQ(open.app_id, "a");
  EXPECT_EQ(open.workspace_id, "w");
}

}  // namespace
}  // namespace qv::events
