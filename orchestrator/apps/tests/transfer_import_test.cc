/*
 * Runs import_account between two servers: the fixture's own and a second one on a fresh database.
 * Most tests fill the first, export it through JSON text and import the result into the second,
 * then compare the data, the events sent, the items skipped or the error returned. The last test
 * starts from handwritten JSON instead and looks at the text stored in the layout tables. Exports
 * come in no fixed order, so bundles are sorted before their values are compared.
 */
#include "orchestrator/apps/transfer_import.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "contract/codec/codec.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/apps/transfer_export.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_items.h"
#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/layout_writer.h"
#include "platform/sql/statement.h"
#include "orchestrator/testing/server_rows.h"

namespace qv::apps {
namespace {

// The definition ties the pieces together: it uses asset logo version 1 and declares the single
// storage key prefs. The tests lean on both, as the app is left out when its asset is, and a value
// under another key of notes is refused.
const std::string kNotes =
    R"({"id":"notes","name":"Notes","requires":{"blocks":40,"modules":{"assets":1,"storage":1}},"assets":[{"id":"logo","version":1}],)"
    R"("storage":{"entries":[{"id":"prefs","key":"prefs","collection":false,"kind":"json",)"
    R"("schema":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}}},"default":{},"label":"L","presentation":"hidden"}]},)"
    R"("ui":{"type":"text","value":"hi"}})";

// A second server's state on a fresh database file.
struct OtherServer {
  // Members are destroyed in reverse order, so the state handle is released before the folder that
  // holds its database file goes away.
  orch::testing::TempFolder dir;
  orch::StateHandle state;
  std::string account;
  OtherServer() {
    state = *orch::open_orchestrator_state(dir.path() / "local-orchestrator.db", "other-token");
    account = *orch::mcp_principal_account_id(*state);
  }
};

class TransferImport : public testing::AppsFixture {
 protected:
  // "notes" with its asset, a workspace, a desktop, a window, a value of "notes" and one of a built-in app.
  void fill() {
    PublishRequest request{kNotes, "agent"};
    // The definition names logo version 1, so the asset's bytes are handed over in the same
    // request.
    request.asset_uploads = {testing::svg_upload("logo", 1)};
    auto published = publish_app(*state, request);
    ASSERT_TRUE(published.ok()) << published.error().message << (published.error().details.empty() ? "" : published.error().details[0]);
    layout_rows(*state);
    ASSERT_TRUE(storage::write_storage_item(*state, {account, "notes", std::nullopt}, "prefs",
                                            *json::parse(R"({"x":1,"y":2})"), std::nullopt));
    // An md value is stored as a JSON string, quotes included, because the export parses the
    // content of both kinds as JSON.
    test_support::put_storage_value(*state, account, "weather", "city", R"("Seoul")", std::nullopt,
                                    storage::StorageKind::Md);
  }
  // The principal's layout as a shell's layout change stores it.
  static void layout_rows(orch::OrchestratorState& s) {
    // The records hang on one another: window w1 on desktop d1, d1 on workspace ws1. Through that
    // chain the export finds the window's account.
    auto changes = codec::from_text<layout::LayoutChanges>(
        R"({"workspaces":[{"id":"ws1","name":"Home","created_at":"t1","updated_at":"t1"}],)"
        R"("desktops":[{"id":"d1","workspace_id":"ws1","name":"Main","position":0,"created_at":"t1","updated_at":"t1"}],)"
        R"("windows":[{"id":"w1","desktop_id":"d1","app_id":"notes","app_version":1,"rect":{"x":1,"y":2,"width":300,)"
        R"("height":200},"z":3,"state":{"a":1},"created_at":"t2","updated_at":"t2"}]})");
    ASSERT_TRUE(changes) << changes.error().rendered();
    auto applied = devices::apply_layout_changes(s, std::nullopt, std::move(*changes));
    ASSERT_TRUE(applied) << applied.error().message;
  }
  // The bundle as it travels: written and read back as JSON.
  TransferBundle exported(orch::OrchestratorState& s, const std::string& account_id) {
    auto bundle = export_account(s, account_id);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns a bundle.
    EXPECT_TRUE(bundle.ok()) << bundle.error().message;
    auto read = codec::from_text<TransferBundle>(codec::to_text(*bundle));
    EXPECT_TRUE(read.ok()) << read.error().rendered();
    return std::move(read).value();
  }
  static void sort_values(TransferBundle& b) {
    // The joined text of app and key serves as the sort key, here notesprefs before weathercity.
    // Both sides of a comparison have to go through this sort.
    std::sort(b.values.begin(), b.values.end(),
              [](const TransferValue& x, const TransferValue& y) { return x.app_id + x.key < y.app_id + y.key; });
  }
};

TEST_F(TransferImport, AnExportImportedIntoAFreshServerGivesTheSameData) {
  fill();
  TransferBundle bundle = exported(*state, account);
  OtherServer other;
  auto result = import_account(*other.state, other.account, bundle, orch::server_layout_writer());
  ASSERT_TRUE(result.ok()) << result.error().message << " " << (result.error().details.empty() ? "" : result.error().details[0]);
  // One asset, one app, workspace, desktop, window, two values.
  EXPECT_EQ(*result, (TransferResult{7, {}}));

  // Exporting from the second server closes the circle: what went in must come out equal, part by
  // part.
  TransferBundle again = exported(*other.state, other.account);
  sort_values(bundle);
  sort_values(again);
  EXPECT_EQ(again.assets, bundle.assets);
  EXPECT_EQ(again.apps, bundle.apps);
  EXPECT_EQ(again.values, bundle.values);
  EXPECT_TRUE(again.layout == bundle.layout) << codec::to_text(again);
  EXPECT_EQ(count("SELECT count(*) FROM app_versions WHERE created_by='transfer'"), 0);  // this server's own rows

  // A second import adds nothing and names nothing.
  auto second = import_account(*other.state, other.account, bundle, orch::server_layout_writer());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, (TransferResult{0, {}}));
  // Importing into the server the bundle came from adds nothing either.
  auto home = import_account(*state, account, bundle, orch::server_layout_writer());
  ASSERT_TRUE(home.ok()) << home.error().message << (home.error().details.empty() ? "" : home.error().details[0]);
  EXPECT_EQ(home->imported, 0u);
}

TEST_F(TransferImport, TheAccountsShellsHearOfTheImportedAppsLayoutAndValues) {
  fill();
  TransferBundle bundle = exported(*state, account);
  // Each pass gets its own second server, so the second one again has everything to import and
  // therefore everything to announce.
  for (const bool with_device : {false, true}) {
    SCOPED_TRACE(with_device ? "the account has a device" : "no device");
    OtherServer other;
    if (with_device) {
      auto db = orch::lock_database(*other.state);
      test_support::add_device(**db, {.id = "dev", .token = "h", .account_id = other.account, .name = "D"});
    }
    // The subscription has to exist before the import, as the events are collected from it
    // afterwards.
    auto events = other.state->events.subscribe();
    ASSERT_TRUE(import_account(*other.state, other.account, bundle, orch::server_layout_writer()).ok());
    std::vector<std::string> kinds;
    // The loop takes what is already queued and stops at the first empty read, so it counts on the
    // import having sent its events by the time it returns.
    while (auto e = events->try_receive()) {
      EXPECT_EQ(e->account_id, other.account);
      const std::string kind(e->event.find("event")->as_string());
      // Repeats of one kind in a row are folded together, so the check is on the order of the
      // kinds and not on how many events each one sends. A kind that came back later would show up
      // as a second entry.
      if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
      if (kind == "app.published") {
        // An imported app is announced, but the shells are not told to open it.
        EXPECT_FALSE(e->event.find("open")->as_bool());
        EXPECT_EQ(e->event.find("workspace_id"), nullptr);  // left out, not null
      }
      if (kind == "layout.snapshot") {
        ASSERT_EQ(e->event.find("windows")->size(), 1u);
        EXPECT_EQ(e->event.find("windows")->items()[0].find("id")->as_string(), "w1");
      }
    }
    std::vector<std::string> expected{"app.published", "storage.snapshot", "app_values.snapshot"};
    // The layout snapshot is expected just when the account has a device, and its place is right
    // after app.published, hence the insertion at index 1.
    if (with_device) expected.insert(expected.begin() + 1, "layout.snapshot");
    EXPECT_EQ(kinds, expected);
  }
}

TEST_F(TransferImport, WhatIsHereWithOtherContentIsLeftOutAndNamed) {
  fill();
  TransferBundle bundle = exported(*state, account);
  OtherServer other;
  // Here: the asset version with other bytes, and the workspace's id with other data in another account.
  {
    // The lock ends with this block, before the calls below work on the same state.
    auto db = orch::lock_database(*other.state);
    test_support::add_account(**db, "acc-x");
    // A workspace of an account without a device: the layout writer stores none for such an account.
    ASSERT_TRUE(sql::execute(**db, "INSERT INTO workspaces(id,account_id,data,created_at) VALUES('ws1','acc-x','{}','t')", {}));
  }
  // The id and version match the bundle's asset, but the colour gives it other bytes. Neither
  // version may replace the other, so the bundle's one is left out.
  ASSERT_TRUE(register_asset_version(*other.state, testing::svg_upload("logo", 1, "blue")).ok());
  auto result = import_account(*other.state, other.account, bundle, orch::server_layout_writer());
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Two conflicts pull the rest along. Without logo/1 the app notes cannot come in, and without
  // notes its value prefs cannot; without ws1 there is no place for d1, nor for w1 on it. That
  // makes six of the seven items, which leaves weather/city as the one imported.
  EXPECT_EQ(result->skipped, (std::vector<std::string>{"asset:logo/1", "app:notes", "workspaces:ws1", "desktop:d1",
                                                       "window:w1", "value:notes/prefs"}));
  EXPECT_EQ(result->imported, 1u);  // the built-in app's value
}

TEST_F(TransferImport, AFailureLeavesNothingBehind) {
  fill();
  TransferBundle good = exported(*state, account);
  OtherServer other;
  // One number stands for four tables: a row left behind in apps, asset_versions, workspaces or
  // app_storage_items raises the sum.
  auto rows = [&] {
    auto db = orch::lock_database(*other.state);
    return orch::testing::count(**db, "SELECT (SELECT count(*) FROM apps)+(SELECT count(*) FROM asset_versions)+"
                                      "(SELECT count(*) FROM workspaces)+(SELECT count(*) FROM app_storage_items)");
  };
  const auto before = rows();

  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; each one works on the
    // bundle it is given.
    void (*change)(TransferBundle&);
    const char* id;
  };
  // Each case spoils one thing in a bundle that is otherwise good. The oversized ones lie well
  // past their limits: 200 bytes against 128 for a sharing id, 20000 against 16384 for the
  // shared-view text, 70000 against 65536 for the window state.
  const std::vector<Case> cases = {
      {"a deletion in the layout", [](TransferBundle& b) { b.layout.deleted_workspaces.push_back("x"); },
       "SERVER_TRANSFER_IMPORT_DELETIONS_PRESENT"},
      // What the layout change route refuses is refused here too, under the import's own error.
      {"a blank sharing id", [](TransferBundle& b) { b.layout.desktops[0].sharing = {" \u3000"}; },
       "SERVER_TRANSFER_IMPORT_LAYOUT_INVALID"},
      {"a sharing id of 200 bytes", [](TransferBundle& b) { b.layout.desktops[0].sharing = {std::string(200, 'w')}; },
       "SERVER_TRANSFER_IMPORT_LAYOUT_INVALID"},
      {"a shared-view text of 20,000 bytes",
       [](TransferBundle& b) { b.layout.desktops[0].last_sent_context["agent"]["w1"].text = std::string(20000, 't'); },
       "SERVER_TRANSFER_IMPORT_LAYOUT_INVALID"},
      {"a window state over 64 KiB",
       [](TransferBundle& b) { b.layout.windows[0].state["big"] = json::Value(std::string(70000, 's')); },
       "SERVER_TRANSFER_IMPORT_LAYOUT_INVALID"},
      {"a built-in app", [](TransferBundle& b) { b.apps.push_back(b.apps[0]); b.apps.back().id = "weather"; },
       "SERVER_TRANSFER_IMPORT_BUILTIN_APP"},
      {"a value of an app that is nowhere", [](TransferBundle& b) { b.values.push_back(b.values[0]); b.values.back().app_id = "ghost"; },
       "SERVER_TRANSFER_IMPORT_APP_NOT_FOUND"},
      {"an undeclared key", [](TransferBundle& b) {
         // The first value is copied for its form alone. It may belong to either app, as the
         // export has no fixed order, so both the app and the key are set here.
         b.values.push_back(b.values[0]);
         b.values.back().app_id = "notes";
         b.values.back().key = "other";
       }, "SERVER_TRANSFER_IMPORT_STORAGE_ENTRY_NOT_FOUND"},
      {"an md app value that is no text", [](TransferBundle& b) {
         // The number 5 is valid JSON, so the value would survive the trip as text; it is the md
         // kind that demands a string.
         b.values.push_back(TransferValue{"weather", "note", def::StorageKind::Md, json::Value(5), std::nullopt});
       }, "SERVER_TRANSFER_IMPORT_MD_NOT_STRING"},
      {"an app value over 1 MiB", [](TransferBundle& b) {
         // 1048577 is 1 MiB plus one byte, the smallest size that has to fail.
         b.values.push_back(TransferValue{"weather", "big", def::StorageKind::Md, json::Value(std::string(1048577, 'a')), std::nullopt});
       }, "SERVER_TRANSFER_IMPORT_VALUE_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so that one change cannot carry over and cause the next case's
    // error.
    TransferBundle bundle = good;
    c.change(bundle);
    auto r = import_account(*other.state, other.account, bundle, orch::server_layout_writer());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().id, c.id) << r.error().message;
    // The count was taken once before the loop, so this also covers what earlier cases might have
    // left. The good parts of the bundle must be gone as well, not just the spoiled one.
    EXPECT_EQ(rows(), before);
  }
  // Exactly 1 MiB of text is stored; a sharing id of 128 bytes and a shared-view text of 16 KiB pass.
  TransferBundle edge = good;
  // The limit counts the text itself: 1048576 characters pass, although with its two quotes the
  // JSON form is 1048578 bytes long.
  edge.values.push_back(TransferValue{"weather", "big", def::StorageKind::Md, json::Value(std::string(1048576, 'a')), std::nullopt});
  edge.layout.desktops[0].sharing = {std::string(128, 'w')};
  edge.layout.desktops[0].last_sent_context["agent"]["w1"].text = std::string(16384, 't');
  // This goes into the same server that refused the cases above, so it also shows that they left
  // nothing in its way.
  auto passed = import_account(*other.state, other.account, edge, orch::server_layout_writer());
  ASSERT_TRUE(passed.ok()) << passed.error().message;
}

// The layout records are stored as this server writes them, whatever form the bundle gave them in: an
// identical record is then recognised by the next import and by the layout change route.
TEST_F(TransferImport, LayoutRecordsAreStoredInTheServersOwnForm) {
  // The text strays from the server's form on purpose: members in another order, the undeclared
  // colour and extra, an empty sharing list, minimized given as false, and map keys out of order.
  const std::string text = R"({"assets":[],"apps":[],"values":[],"layout":{)"
      R"("workspaces":[{"updated_at":"t1","name":"Home","id":"ws9","created_at":"t1","colour":"red"}],)"
      R"("desktops":[{"id":"d9","workspace_id":"ws9","name":"Main","position":0,"sharing":[],)"
      R"("last_sent_context":{"b":{"w9":{"text":"x"}},"a":{}},"created_at":"t1","updated_at":"t1","extra":[1]}],)"
      R"("windows":[{"z":1,"id":"w9","desktop_id":"d9","app_id":"calculator","app_version":1,"minimized":false,)"
      R"("rect":{"y":2,"x":1,"width":3,"height":4},"state":{"b":1,"a":2},"created_at":"t2","updated_at":"t2"}]}})";
  auto bundle = codec::from_text<TransferBundle>(text);
  ASSERT_TRUE(bundle.ok()) << bundle.error().rendered();
  auto first = import_account(*state, account, *bundle, orch::server_layout_writer());
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, (TransferResult{3, {}}));

  auto data = [&](const char* table, const char* id) {
    auto db = orch::lock_database(*state);
    // Reads the column as raw text, because the point is the exact bytes stored and not an equal
    // record. An absent row and a failed query both give (none), which matches no expected text.
    auto row = sql::query_optional(**db, std::string("SELECT data FROM ") + table + " WHERE id=?1", {id},
                                   sql::read_text0);
    return row.ok() && *row ? **row : std::string("(none)");
  };
  EXPECT_EQ(data("workspaces", "ws9"), R"({"id":"ws9","name":"Home","created_at":"t1","updated_at":"t1"})");
  // Here extra and the empty sharing list are gone, and the keys of last_sent_context are sorted,
  // a before b.
  EXPECT_EQ(data("desktops", "d9"),
            R"({"id":"d9","workspace_id":"ws9","name":"Main","position":0,)"
            R"("last_sent_context":{"a":{},"b":{"w9":{"text":"x"}}},"created_at":"t1","updated_at":"t1"})");
  // The false minimized is left out, the rectangle follows the order x, y, width, height, and the
  // state's keys are sorted.
  EXPECT_EQ(data("windows", "w9"),
            R"({"id":"w9","desktop_id":"d9","app_id":"calculator","app_version":1,)"
            R"("rect":{"x":1,"y":2,"width":3,"height":4},"z":1,"state":{"a":2,"b":1},"created_at":"t2","updated_at":"t2"})");

  // The same bundle again, and the server's own export, find every record already here.
  auto again = import_account(*state, account, *bundle, orch::server_layout_writer());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, (TransferResult{0, {}}));
  TransferBundle own = exported(*state, account);
  auto home = import_account(*state, account, own, orch::server_layout_writer());
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(*home, (TransferResult{0, {}}));
  // The layout change route takes the imported records as unchanged.
  auto applied = orch::server_layout_writer().apply(*state, std::nullopt, bundle->layout);
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  EXPECT_TRUE(applied->empty()) << codec::to_text(*applied);
}

}  // namespace
}  // namespace qv::apps
