/*
 * Deletes apps through delete_registry_app and compares the number of windows closed, the rows
 * left in the database and the events sent to shells. The fixture supplies the rows and collects
 * the events, so drain is called after the deletion it is meant to observe. An accepted deletion
 * marks the app row and keeps its version row, while a refusal leaves both the rows and the event
 * queue as they were.
 */
#include "orchestrator/apps/app_removal.h"

#include <gtest/gtest.h>

#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/devices/layout_writer.h"

namespace qv::apps {
namespace {

class Removal : public testing::AppsFixture {
 protected:
  // Gives the id of the refusal, or an empty string if the call succeeded or the error has no id.
  // EXPECT_FALSE does not stop the test, so the remaining cases of a table still run.
  std::string failure(std::string_view app_id, const RemoveRequest& request) {
    auto r = delete_registry_app(*state, app_id, request, orch::server_layout_writer());
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().id.value_or("");
  }
};

TEST_F(Removal, ClosesTheAccountsWindowsAndTellsEveryShell) {
  registry_app("notes", 1, definition("notes"));
  desktop("d1", account);
  desktop("d2", "acc-other");
  window("w1", "d1", "notes", "{}", "2026-01-01T00:00:00Z");
  window("w2", "d1", "notes", "{}", "2026-01-02T00:00:00Z");
  window("w3", "d2", "notes", "{}", "2026-01-01T00:00:00Z");
  auto closed = delete_registry_app(*state, "notes", {}, orch::server_layout_writer());
  ASSERT_TRUE(closed.ok()) << closed.error().message;
  // w1 and w2 are counted; w3 sits on the desktop of acc-other and is the one window row that
  // remains.
  EXPECT_EQ(*closed, 2u);
  EXPECT_EQ(count("SELECT count(*) FROM windows"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM apps WHERE deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM app_versions WHERE app_id='notes'"), 1);
  auto sent = drain();
  ASSERT_EQ(sent.size(), 2u);
  // The layout change goes to one account, whereas the deletion carries an empty account. The
  // order is part of the check.
  EXPECT_EQ(sent[0], std::make_pair(std::string("layout.changed"), account));
  EXPECT_EQ(sent[1], std::make_pair(std::string("app.deleted"), std::string()));
  EXPECT_EQ(json::to_string(*last_events[0].find("changes")->find("deleted_windows")), R"(["w1","w2"])");

  // Already deleted: no live row.
  EXPECT_EQ(failure("notes", {}), "MCP_DELETE_APP_NOT_FOUND");
}

TEST_F(Removal, WithoutWindowsOnlyTheDeletionIsSent) {
  registry_app("notes", 1, definition("notes"));
  auto closed = delete_registry_app(*state, "notes", {}, orch::server_layout_writer());
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(*closed, 0u);
  auto sent = drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "app.deleted");
}

TEST_F(Removal, RefusalsChangeNothing) {
  device("dev", "token");
  registry_app("custom", 4, definition("custom"));
  registry_app("stored", 2, definition("stored"),
               R"({"origin":{"store_url":"https://s","store_app_id":"stored","release":1,"digest":"d"},"installed_version":2})");
  // The request holds a device, the expected current version and a flag. With the flag false, an
  // app without a store origin is refused: "custom" at version 4 passes the version check and then
  // fails on its origin.
  struct Case {
    const char* name;
    const char* app;
    RemoveRequest request;
    const char* error;
  } cases[] = {
      {"built-in", "profiler", {}, "MCP_DELETE_APP_BUILTIN"},
      {"unknown", "nothing", {}, "MCP_DELETE_APP_NOT_FOUND"},
      {"unknown with expected version", "nothing", {"dev", 1, false}, "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
      {"other current version", "custom", {"dev", 3, true}, "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
      {"not from the store", "custom", {"dev", 4, false}, "REGISTRYINSTALL_NOT_STORE_APP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.app, c.request), c.error);
  }
  EXPECT_EQ(count("SELECT count(*) FROM apps WHERE deleted_at IS NULL"), 2);
  EXPECT_TRUE(drain().empty());

  // The same device and version that were refused above pass once the flag is true. "stored" needs
  // no flag because its row has a store origin.
  EXPECT_TRUE(delete_registry_app(*state, "custom", {"dev", 4, true}, orch::server_layout_writer()).ok());
  EXPECT_TRUE(delete_registry_app(*state, "stored", {"dev", 2, false}, orch::server_layout_writer()).ok());
  EXPECT_EQ(count("SELECT count(*) FROM apps WHERE deleted_at IS NULL"), 0);
}

}  // namespace
}  // namespace qv::apps
