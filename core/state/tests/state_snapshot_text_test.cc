// The state snapshot as the page receives it: members in order, what is left out and what is
// written as null, maps in key order, signed rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/core_state.h"
#include "core/state/snapshot.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

// Gathers the member names in the order the object holds them, so one comparison with a vector
// checks order, omissions and extra members together.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.members()) out.push_back(std::string(m.key()));
  return out;
}

// One desktop and one window with the optional parts left unset. The desktop's position and the
// window's minimized and maximized flags keep their defaults, which the expected texts rely on.
CoreState small_state() {
  CoreState s;
  layout::Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  d.name = "Main";
  d.created_at = "c";
  d.updated_at = "u";
  s.shared.desktops.push_back(d);
  layout::AppWindow w;
  w.id = "win1";
  w.desktop_id = "d1";
  w.app_id = "notes";
  w.app_version = 2;
  // x is negative so that the expected text shows it written as -20 and not as a large unsigned
  // number.
  w.rect = layout::Rect{-20, 5, 640, 480};
  w.z = 3;
  w.created_at = "c";
  w.updated_at = "u";
  s.shared.windows.push_back(w);
  // "b" goes in before "a", yet the test expects "a" first: key order decides, not the order of
  // insertion.
  s.app_badges["b"] = json::Value(std::uint64_t{2});
  s.app_badges["a"] = json::Value(std::uint64_t{1});
  return s;
}

TEST(StateSnapshotText, MembersInOrderWithTheirOmissions) {
  const CoreState s = small_state();
  const json::Value snap = build_state_snapshot(s);
  // The whole list is compared, so adding, dropping or moving a member fails here. last_transfer
  // and transfer_error are absent because small_state leaves them unset.
  EXPECT_EQ(keys_of(snap), (std::vector<std::string>{"app_badges", "embedded_available", "host_features", "shared",
                                                     "device", "supported", "link", "sharing", "update", "theme"}));
  EXPECT_EQ(json::to_string(snap.at("app_badges")), R"({"a":1,"b":2})");
  EXPECT_EQ(keys_of(snap.at("shared")), (std::vector<std::string>{"apps", "app_versions", "workspaces", "desktops",
                                                                  "windows", "preferences", "app_comments"}));
  // Unlike the transfer members, app_comments keeps its place in the key list when it has no
  // value.
  EXPECT_TRUE(snap.at("shared").at("app_comments").is_null());
  EXPECT_EQ(json::to_string(snap.at("shared").at("desktops")),
            R"([{"id":"d1","workspace_id":"w1","name":"Main","position":0,"created_at":"c","updated_at":"u"}])");
  // The two false flags are left out between z and state, while an empty state is still written as
  // {}.
  EXPECT_EQ(json::to_string(snap.at("shared").at("windows")),
            R"([{"id":"win1","desktop_id":"d1","app_id":"notes","app_version":2,)"
            R"("rect":{"x":-20,"y":5,"width":640,"height":480},"z":3,"state":{},"created_at":"c","updated_at":"u"}])");
  const json::Value& device = snap.at("device");
  EXPECT_EQ(keys_of(device), (std::vector<std::string>{"active_workspace_id", "active_desktop_ids", "grants",
                                                       "pc_access", "default_folder_access", "process_access",
                                                       "store_servers"}));
  EXPECT_TRUE(device.at("active_workspace_id").is_null());
  EXPECT_EQ(json::to_string(snap.at("link")), R"({"state":"unlinked"})");
  EXPECT_EQ(json::to_string(snap.at("update")), R"({"state":"unavailable"})");
  EXPECT_EQ(json::to_string(snap.at("theme")), R"("system")");
  EXPECT_EQ(json::to_string(snap.at("sharing")), "[]");
}

TEST(StateSnapshotText, OptionalMembersWrittenWhenPresent) {
  CoreState s = small_state();
  s.last_transfer = registry::TransferResult{3, {}};
  s.transfer_error = "x";
  s.shared.windows[0].minimized = true;
  s.shared.windows[0].maximized = true;
  s.device.active_workspace_id = "w1";
  const json::Value snap = build_state_snapshot(s);
  const std::vector<std::string> keys = keys_of(snap);
  // Ends the test here if the list is too short for the reads of keys[1] to keys[3] below.
  ASSERT_GE(keys.size(), 4u);
  // The transfer members stand right after app_badges, which moves embedded_available from index 1
  // to index 3.
  EXPECT_EQ(keys[1], "last_transfer");
  EXPECT_EQ(json::to_string(snap.at("last_transfer")), R"({"imported":3,"skipped":[]})");
  EXPECT_EQ(keys[2], "transfer_error");
  EXPECT_EQ(keys[3], "embedded_available");
  const std::string window = json::to_string(snap.at("shared").at("windows")[0]);
  // The searched text runs from z to state without a gap, so it fixes the place of both flags as
  // well as their values.
  EXPECT_NE(window.find(R"("z":3,"minimized":true,"maximized":true,"state":{})"), std::string::npos) << window;
  EXPECT_EQ(json::to_string(snap.at("device").at("active_workspace_id")), R"("w1")");
}

}  // namespace
}  // namespace qv::core
