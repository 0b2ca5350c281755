/*
 * Checks which device events a publication sends, in what order, and to whom. The fixture connects
 * one layout-sync shell with an active workspace, so that a request to open has a possible target.
 * `publish` runs the real publication, `sent` empties the event queue, and `describe` turns each
 * envelope into a short line, so a case can list its expected events as plain text. The last test
 * covers a version refused because of stored data.
 */
#include <gtest/gtest.h>

#include "orchestrator/apps/publish.h"
#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::apps {
namespace {

// `extra` lands inside the root object after "ui", so it has to start with a comma. The 40 blocks
// asked for are just what the fixture's shell supports.
std::string app(const std::string& id, const std::string& name = "N", const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","requires":{"blocks":40},"ui":{"type":"text","value":"hi"})" +
         extra + "}";
}

// One sent envelope, written compactly: event, then what it addresses and what it carries about opening.
std::string describe(const orch::DeviceEventEnvelope& e) {
  std::string out(e.event.find("event")->as_string());
  // "-" stands for an envelope without an account. An account other than "acc-other" is written as
  // "mine".
  out += " account=" + (e.account_id.empty() ? std::string("-") : e.account_id == "acc-other" ? "other" : "mine");
  out += " target=" + e.device_id.value_or("-");
  if (e.device_only) out += " only";
  // An event without the "open" member gets neither word, so "closed" means the member is there
  // and false.
  if (const json::Value* open = e.event.find("open")) out += open->as_bool() ? " open" : " closed";
  if (const json::Value* ws = e.event.find("workspace_id")) out += " ws=" + std::string(ws->as_string());
  return out;
}

class Announce : public testing::AppsFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, as the lines below already use the state it provides.
    AppsFixture::SetUp();
    test_support::add_workspace(*state, "ws-mine");
    // A workspace of an account with no device: the layout writer stores none for such an account.
    other_account("acc-other");
    sql_run("INSERT INTO workspaces(id,account_id,data,created_at) VALUES('ws-theirs','acc-other','{}','t')");
    // One connected layout-sync shell with "ws-mine" active.
    device("shell", "token-shell");
    // The shell can be chosen only with all parts in place: this report, an open stream, the
    // layout-sync entry and a support record. The workspace was added above, before the report
    // names it.
    test_support::report_active_workspace(*state, "shell", "ws-mine");
    (**orch::device_sessions(*state).open_device_streams.lock())["shell"] = 1;
    (**orch::device_sessions(*state).layout_sync_devices.lock()).insert("shell");
    (**orch::device_sessions(*state).device_support.lock())["shell"] = orch::Supported{40, {}, {}};
  }
  // The request is always made in the name of "agent"; only the text, the wish to open and its
  // target vary.
  Result<PublishOutcome, CoreError> publish(const std::string& text, bool open,
                                            std::optional<std::string> workspace = std::nullopt,
                                            std::optional<std::string> origin = std::nullopt) {
    PublishRequest r;
    r.definition_text = text;
    r.created_by = "agent";
    r.open = open;
    r.workspace_id = std::move(workspace);
    r.origin_device = std::move(origin);
    return publish_app(*state, r);
  }
  // Takes the events out of the queue, so each call returns just those sent since the last one and
  // can also serve to throw them away.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto e = events->try_receive()) out.push_back(describe(*e));
    return out;
  }
};

TEST_F(Announce, PublicationsAnnounceAndOpenInOrder) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string definition;
    bool open;
    std::optional<std::string> workspace, origin;
    std::optional<std::string> opened_on;
    std::vector<std::string> events;
  };
  auto published = [&] { ASSERT_TRUE(publish(app("notes"), false).ok()); };
  // Two windows of the app on one desktop: a new version has to update both but announce them in a
  // single layout change.
  auto with_windows = [&] {
    ASSERT_TRUE(publish(app("notes"), false).ok());
    desktop("d1", account);
    window("w1", "d1", "notes", "{}", "2026-01-01T00:00:00Z");
    window("w2", "d1", "notes", "{}", "2026-01-02T00:00:00Z");
  };
  // After the definition come the wish to open, the workspace, the origin, the device opened on
  // and the events. For a new app the opening travels inside app.published; for an unchanged app,
  // or one with windows to update, it is an app.open of its own, sent last. An origin or workspace
  // that cannot be used does not fail the publication: the app is announced as closed and
  // `opened_on` stays empty.
  const std::vector<Case> cases = {
      {"new app, no open", [] {}, app("notes"), false, {}, {}, {}, {"app.published account=- target=- closed"}},
      {"new app opened on the active shell of the workspace", [] {}, app("notes"), true, "ws-mine", {}, "shell",
       {"app.published account=mine target=shell open ws=ws-mine"}},
      {"opened from the shell itself", [] {}, app("notes"), true, {}, "shell", "shell",
       {"app.published account=mine target=shell only open"}},
      {"origin device that cannot open: published, not opened", [] {}, app("notes"), true, {}, "elsewhere", {},
       {"app.published account=- target=- closed"}},
      {"workspace of another account: published, not opened", [] {}, app("notes"), true, "ws-theirs", {}, {},
       {"app.published account=- target=- closed"}},
      {"unchanged with open: only the open", published, app("notes"), true, {}, {}, "shell",
       {"app.open account=mine target=shell"}},
      {"unchanged without open: nothing", published, app("notes"), false, {}, {}, {}, {}},
      {"new version over windows: version, windows, then the open", with_windows, app("notes", "N2"), true,
       "ws-mine", {}, "shell",
       {"app.published account=mine target=- closed", "layout.changed account=mine target=-",
        "app.open account=mine target=shell ws=ws-mine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows, desktops and versions go before the apps, and each case starts with "notes"
    // unpublished. The connected shell stays as it is for all cases.
    sql_run("DELETE FROM windows");
    sql_run("DELETE FROM desktops");
    sql_run("DELETE FROM app_versions");
    sql_run("DELETE FROM apps");
    c.before();
    // Throws away what the preparation sent, so that only the publication under test is compared.
    sent();
    auto r = publish(c.definition, c.open, c.workspace, c.origin);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->opened_on ? std::optional<std::string>(r->opened_on->device_id) : std::nullopt, c.opened_on);
    // Compares the whole list, so a surplus event or a changed order fails as well.
    EXPECT_EQ(sent(), c.events);
  }
}

TEST_F(Announce, StorageThatNoLongerFitsRefusesTheVersion) {
  auto with_storage = [](const std::string& name, const std::string& entries) {
    return R"({"id":"notes","name":")" + name +
           R"(","requires":{"blocks":40,"modules":{"storage":1}},"storage":{"entries":[)" + entries +
           R"(]},"ui":{"type":"text","value":"hi"}})";
  };
  const std::string prefs =
      R"({"id":"prefs","key":"prefs","collection":false,"kind":"json","schema":{"type":"object"},"default":{},)"
      R"("label":"L","presentation":"hidden"})";
  auto first = publish(with_storage("N", prefs), false);
  ASSERT_TRUE(first.ok()) << first.error().message << (first.error().details.empty() ? "" : first.error().details[0]);
  // The stored value is what makes the next version incompatible: it belongs to the "prefs" entry,
  // which that version no longer declares.
  test_support::put_storage_value(*state, account, "notes", "prefs", "{}");
  // The stored value's entry is dropped by the new version.
  const std::string other =
      R"({"id":"other","key":"other","collection":false,"kind":"json","schema":{"type":"object"},"default":{},)"
      R"("label":"L","presentation":"hidden"})";
  auto refused = publish(with_storage("N2", other), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().id, "STORAGE_PUBLISH_INCOMPATIBLE");
  // The app still points at version 1 and no second version row was left behind.
  EXPECT_EQ(count("SELECT current_version FROM apps WHERE id='notes'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM app_versions WHERE app_id='notes'"), 1);
}

}  // namespace
}  // namespace qv::apps
