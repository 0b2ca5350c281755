/*
 * Checks what the workspace queries return once layout records, device reports and stream state
 * are in place. The fixture stores two workspaces through apply_layout_changes. Each test then
 * adds per-device reports and open streams, and rewrites rows with SQL where it needs fixed times,
 * a revoked device or unreadable JSON. Expected results are compared as exact JSON text or id
 * lists, so key order and row order are part of what is checked.
 */
#include "orchestrator/devices/workspace_queries.h"

#include "contract/declarations/builtin_catalogue.h"
#include "orchestrator/db/access.h"
#include "orchestrator/devices/device_layout_store.h"
#include "orchestrator/devices/device_services.h"
#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/tests/layout_fixture.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/json/writer.h"

namespace qv::devices::testing {
namespace {

using layout::DeviceLayout;

class WorkspaceQueries : public LayoutFixture {
 protected:
  // Builds the shared data on top of the base fixture, which has to run first because the changes
  // are applied to its state. A fatal failure in here keeps the test body from running.
  void SetUp() override {
    LayoutFixture::SetUp();
    device("dev2", "t2");
    device("dev3", "t3");
    LayoutChanges c;
    c.workspaces = {workspace("w1", "c1"), workspace("w2", "c2")};
    // The desktops are given out of order on purpose: d-b and d-a share the number 1, so only
    // their ids can separate them, while d-0 has 0 and must come first.
    c.desktops = {desktop("d-b", "w1", 1), desktop("d-a", "w1", 1), desktop("d-0", "w1", 0), desktop("e", "w2")};
    // On d-0, low and tie share the number 1 and high has 5, which gives the ordering test both a
    // clear winner and a tie.
    c.windows = {window("low", "d-0", 1), window("high", "d-0", 5), window("tie", "d-0", 1), window("other", "e")};
    c.windows[1].app_id = "calculator";
    c.windows[1].state["n"] = json::Value(1);
    ASSERT_TRUE(apply_layout_changes(*state, std::string_view("dev"), c).ok());
  }
  // Stores a small layout as the report of one device, holding only w1, d-0 and low. Passing
  // active as false leaves the active workspace unset, and an empty active_desktop leaves w1
  // without an active desktop entry. The function has to return void, because ASSERT_TRUE returns
  // from the function it stands in.
  void report(const std::string& device_id, const std::string& active_desktop, bool active,
              std::vector<layout::LayoutFolder> folders = {}, std::vector<layout::LayoutDataError> errors = {}) {
    DeviceLayout l;
    l.workspaces = {workspace("w1", "c1")};
    l.desktops = {desktop("d-0", "w1", 0)};
    l.windows = {window("low", "d-0", 1)};
    l.folders = std::move(folders);
    l.data_errors = std::move(errors);
    if (active) l.active_workspace_id = "w1";
    if (!active_desktop.empty()) l.active_desktop_ids["w1"] = active_desktop;
    ASSERT_TRUE(store_device_layout(*state, device_id, l).ok());
  }
  // Marks the device as having one open stream; a count other than zero is also what
  // window_control_request takes as online.
  void connected(const std::string& id) { (**orch::device_sessions(*state).open_device_streams.lock())[id] = 1; }
};

TEST_F(WorkspaceQueries, DetailOrdersDevicesDesktopsAndWindows) {
  report("dev", "d-0", false);
  report("dev2", "d-0", true, {{"low", "read", "Docs"}}, {{"low", "/x", "bad", std::nullopt, {}}});
  report("dev3", "", true);
  connected("dev2");
  connected("dev3");
  // Fixes the report times so that the order does not depend on the clock: dev gets January 3,
  // dev2 January 1 and dev3 January 2. The device with the newest report, dev, has no open stream,
  // so sorting by time alone would give a different list.
  sql_run("UPDATE device_layouts SET reported_at='2026-01-0'||(CASE device_id WHEN 'dev' THEN 3 WHEN 'dev2' THEN 1 ELSE 2 END)||'T00:00:00Z'");
  auto detail = get_workspace_detail(*state, "w1");
  ASSERT_TRUE(detail.ok());
  ASSERT_TRUE(detail->has_value());
  json::Value d = **detail;
  std::vector<std::string> devices;
  for (const json::Value& v : d["devices"].items()) devices.push_back(std::string(v.at("device_id").as_string()));
  // Connected and active (newest report first), then connected, then the rest.
  EXPECT_EQ(devices, (std::vector<std::string>{"dev3", "dev2", "dev"}));
  // The first device is dev3, whose report named no active desktop, and that shows as null.
  EXPECT_TRUE(d["devices"][0]["active_desktop_id"].is_null());
  std::vector<std::string> desktops;
  for (const json::Value& v : d["desktops"].items()) desktops.push_back(std::string(v.at("desktop_id").as_string()));
  EXPECT_EQ(desktops, (std::vector<std::string>{"d-0", "d-a", "d-b"}));
  json::Value first = d["desktops"][0];
  // Both dev and dev2 reported d-0 as their active desktop, but dev has neither an open stream nor
  // an active workspace, so only dev2 is listed.
  EXPECT_EQ(json::to_string(first["active_on"]), R"(["dev2"])");
  std::vector<std::string> windows;
  for (const json::Value& v : first["windows"].items()) windows.push_back(std::string(v.at("window_id").as_string()));
  // The highest number comes first, and windows with equal numbers follow by id: high with 5, then
  // low and tie with 1 each.
  EXPECT_EQ(windows, (std::vector<std::string>{"high", "low", "tie"}));
  EXPECT_EQ(first["windows"][0]["app_name"].as_string(), decl::builtin_app("calculator")->name);
  EXPECT_EQ(first["windows"][1]["app_name"].as_string(), "app");
  EXPECT_EQ(json::to_string(first["windows"][1]["folders"]),
            R"([{"device_id":"dev2","device_name":"name-dev2","permission":"read","root_name":"Docs"}])");
  EXPECT_EQ(json::to_string(first["windows"][1]["data_errors"]),
            R"([{"device_id":"dev2","device_name":"name-dev2","pointer":"/x","message":"bad"}])");
  // A window without errors has no data_errors key at all, whereas its folders key stays, with an
  // empty list.
  EXPECT_FALSE(first["windows"][2].contains("data_errors"));
  EXPECT_EQ(json::to_string(first["windows"][2]["folders"]), "[]");
  // An unknown workspace is a successful result holding no value, not an error.
  EXPECT_FALSE(get_workspace_detail(*state, "nope")->has_value());
}

// A window's folders: each folder granted to it by any device, device by device in the order the
// detail lists them; a folder of a window id that differs only in letter case is not its.
TEST_F(WorkspaceQueries, FoldersOfAWindowComeFromEveryReportingDevice) {
  report("dev2", "d-0", true, {{"low", "read", "Docs"}, {"LOW", "read", "Case"}});
  report("dev3", "d-0", true, {{"low", "read", "Docs"}});
  connected("dev2");
  connected("dev3");
  // With both devices connected and active, the report time decides: '2' sorts after '1', so dev3
  // is the newer one and its folder comes first.
  sql_run("UPDATE device_layouts SET reported_at=CASE device_id WHEN 'dev3' THEN '2' ELSE '1' END");
  auto detail = get_workspace_detail(*state, "w1");
  ASSERT_TRUE(detail.ok() && detail->has_value());
  json::Value windows = (**detail)["desktops"][0]["windows"];
  ASSERT_EQ(windows[1]["window_id"].as_string(), "low");
  EXPECT_EQ(json::to_string(windows[1]["folders"]),
            R"([{"device_id":"dev3","device_name":"name-dev3","permission":"read","root_name":"Docs"},)"
            R"({"device_id":"dev2","device_name":"name-dev2","permission":"read","root_name":"Docs"}])");
}

TEST_F(WorkspaceQueries, SummariesAndSnapshot) {
  auto list = list_workspace_summaries(*state);
  ASSERT_TRUE(list.ok());
  // Three of the four windows sit on d-0 in w1, and the window named other sits on desktop e in
  // w2, hence the counts 3 and 1.
  EXPECT_EQ(json::to_string(*list),
            R"([{"workspace_id":"w1","name":"ws w1","desktop_count":3,"window_count":3,"updated_at":"u1"},)"
            R"({"workspace_id":"w2","name":"ws w2","desktop_count":1,"window_count":1,"updated_at":"u1"}])");
  auto snapshot = account_layout_snapshot(*state, "dev");
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot->at("event").as_string(), "layout.snapshot");
  // The snapshot covers the whole account, so it holds the three windows of w1 and the one of w2.
  EXPECT_EQ(snapshot->at("windows").size(), 4u);
  EXPECT_FALSE(snapshot->contains("desktop_shortcuts"));
  auto unknown = account_layout_snapshot(*state, "nobody");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().id, "SERVER_LAYOUT_SNAPSHOT_READ_FAILED");
  EXPECT_EQ(unknown.error().details.size(), 1u);
  // A lone brace is incomplete JSON, so the snapshot must fail with the parse error rather than
  // leave the window out. This step comes last because the row stays broken afterwards.
  sql_run("UPDATE windows SET data='{' WHERE id='low'");
  EXPECT_EQ(account_layout_snapshot(*state, "dev").error().id, "SERVER_LAYOUT_ENTITIES_JSON_PARSE_FAILED");
}

TEST_F(WorkspaceQueries, ReportsAndReportedWindowState) {
  report("dev", "d-0", true);
  report("dev2", "d-0", true);
  // Makes dev2 the newer report, so its copy of the window is the one expected below.
  sql_run("UPDATE device_layouts SET reported_at=CASE device_id WHEN 'dev' THEN '2026-01-01' ELSE '2026-02-01' END");
  // Edits the stored report text directly so that the two reports of low differ; without the
  // marker the check could not tell which device the state came from.
  sql_run("UPDATE device_layouts SET layout=replace(layout,'\"state\":{}','\"state\":{\"from\":\"dev2\"}') WHERE device_id='dev2'");
  auto state_of = reported_window_state(*state, "low");
  ASSERT_TRUE(state_of.ok());
  ASSERT_TRUE(state_of->has_value());
  EXPECT_EQ(json::to_string(**state_of), R"({"from":"dev2"})");
  EXPECT_FALSE(reported_window_state(*state, "missing")->has_value());
  sql_run("UPDATE devices SET revoked_at='t' WHERE id='dev2'");
  // Both dev and dev2 have reported, and revoking dev2 leaves the report of dev alone.
  EXPECT_EQ(list_device_layouts(*state, account)->size(), 1u);
  // A report that no longer reads fails the listing, the index reload and the next opening.
  sql_run("UPDATE device_layouts SET layout='[1]' WHERE device_id='dev'");
  // The text [1] is well-formed JSON, so these failures come from its shape, an array in place of
  // a layout object.
  EXPECT_EQ(list_device_layouts(*state, account).error().id, "SERVER_LAYOUT_REPORT_LIST_JSON_PARSE_FAILED");
  EXPECT_EQ(orch::refresh_device_workspace_index(*state).error().id, "SERVER_LAYOUT_INDEX_REFRESH_FAILED");
}

}  // namespace
}  // namespace qv::devices::testing
