/*
 * Checks which connected shells receive a server event and in what form. An event passes a gate on
 * its name and the shell's version, then a step that looks at the device's account, target,
 * abilities and reported workspaces, then a cut of whatever that version does not know. Each stage
 * can drop the event, and the later two can rewrite it. The cases fill the shared session tables
 * through connect() before routing, because the device step decides from those tables and not from
 * the version passed to route().
 */
#include "orchestrator/devices/event_routing.h"

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/devices/device_services.h"
#include "orchestrator/devices/tests/layout_fixture.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::devices::testing {
namespace {

using orch::DeviceEventEnvelope;
using orch::Supported;

// The text must be valid JSON, since the parse result is dereferenced unchecked.
json::Value event_of(const std::string& text) { return *json::parse(text); }

class Routing : public LayoutFixture {
 protected:
  // A connected device as a stream of version v with supported record s would leave the tables.
  void connect(const std::string& id, std::uint32_t v, std::optional<Supported> s) {
    (**orch::device_sessions(*state).open_device_streams.lock())[id] += 1;
    (**orch::device_sessions(*state).device_stream_versions.lock())[id].push_back(v);
    (**orch::device_sessions(*state).device_support.lock()).insert_or_assign(id, s);
    // False when the shell sent no support record or does not list the module. With storage 1,
    // storage_at(1) holds and storage_at(3) does not.
    auto storage_at = [&](std::uint32_t min) {
      return s && s->modules.count("storage") && s->modules.at("storage") >= min;
    };
    // Both conditions are needed: a version 7 shell with storage 1 stays out of the set.
    const bool storage = v >= 8 && storage_at(1);
    // Only adds, so connecting the same id again with a lower version would leave its earlier
    // memberships in place.
    auto put = [&](orch::PoisonLock<orch::IdSet>& set, bool on) {
      if (on) (*set.lock())->insert(id);
    };
    put(orch::device_sessions(*state).layout_sync_devices, v >= 6);
    put(orch::device_sessions(*state).storage_devices, storage);
    put(orch::device_sessions(*state).app_value_devices, v >= 10 && storage);
    // Collections need storage 3, a higher bar than the plain storage set, so a version 11 shell
    // with storage 1 gets app values but no collection entries.
    put(orch::device_sessions(*state).collection_devices, v >= 11 && storage_at(3));
  }
  // 60 blocks are enough for the apps routed here; cases about too few blocks lower the number
  // afterwards.
  static Supported with_modules(std::map<std::string, std::uint32_t> modules) {
    Supported s;
    s.blocks = 60;
    s.modules = std::move(modules);
    return s;
  }
  // The event as the stream of device `id` with version v would send it, or "dropped".
  std::string route(const std::string& id, std::uint32_t v, DeviceEventEnvelope env) {
    const std::string kind(env.event["event"].as_string());
    // The gate needs only the name and version, so it runs before the envelope is moved into the
    // device step.
    if (!passes_registry_gate(kind, v)) return "dropped";
    // No source of connection lists is given, so the connection test calls
    // prepare_event_for_device itself.
    auto out = prepare_event_for_device(*state, id, std::move(env), nullptr);
    // The version step edits the event in place and may still refuse it, so it has to run before
    // the text is made.
    if (!out || !adapt_event_for_registry_version(v, *out)) return "dropped";
    return json::to_string(*out);
  }
};

TEST_F(Routing, WindowControlOnlyToItsDeviceAtVersionTwelve) {
  device("dev-old", "t2");
  device("dev-b", "t3");
  connect("dev", 12, std::nullopt);
  connect("dev-old", 11, std::nullopt);
  connect("dev-b", 17, std::nullopt);
  // The last two fields are the target device and whether the event is for that device only.
  auto to = [&](const std::string& target, bool only) {
    return DeviceEventEnvelope{event_of(R"({"event":"window.control","request":{}})"), account, target, only};
  };
  EXPECT_NE(route("dev", 12, to("dev", true)), "dropped");
  // Being the target does not help at version 11.
  EXPECT_EQ(route("dev-old", 11, to("dev-old", true)), "dropped");
  EXPECT_EQ(route("dev-b", 17, to("dev", true)), "dropped");
  // Even the target is refused when the envelope is not marked device-only.
  EXPECT_EQ(route("dev", 12, to("dev", false)), "dropped");
}

TEST_F(Routing, AccountsAndLayoutSync) {
  device("dev-x", "t2", "2026-01-01T00:00:00Z", "other");
  connect("dev", 16, std::nullopt);
  connect("dev-x", 16, std::nullopt);
  const std::string changed = R"({"event":"layout.changed","changes":{"workspaces":[]}})";
  // Both shells are at version 16, so the account is what separates this result from the next.
  EXPECT_NE(route("dev", 16, {event_of(changed), account, std::nullopt}), "dropped");
  EXPECT_EQ(route("dev-x", 16, {event_of(changed), account, std::nullopt}), "dropped");
  // A shell below version 6 does not follow layout sync.
  device("dev-5", "t5");
  connect("dev-5", 5, std::nullopt);
  EXPECT_EQ(route("dev-5", 5, {event_of(changed), account, std::nullopt}), "dropped");
}

TEST_F(Routing, LayoutListsCutByVersion) {
  json::Value only_wallpapers = event_of(R"({"event":"layout.changed","changes":{"desktop_wallpapers":[{"id":"d"}]}})");
  // Wallpapers are unknown at version 15, and once they are cut nothing is left to send, so the
  // event is refused.
  EXPECT_FALSE(adapt_event_for_registry_version(15, only_wallpapers));
  json::Value mixed = event_of(R"({"event":"layout.changed","changes":{"desktop_shortcuts":[{"id":"d/a"}],"workspaces":[{"id":"w"}]}})");
  // Shortcuts are cut at version 14, but the workspaces list remains and the event still goes out.
  EXPECT_TRUE(adapt_event_for_registry_version(14, mixed));
  EXPECT_EQ(json::to_string(mixed), R"({"event":"layout.changed","changes":{"workspaces":[{"id":"w"}]}})");
  json::Value empty = event_of(R"({"event":"layout.changed","changes":{}})");
  // Changes that were empty from the start pass; only an event emptied by the cut is refused.
  EXPECT_TRUE(adapt_event_for_registry_version(6, empty));
  json::Value snapshot = event_of(R"({"event":"layout.snapshot","workspaces":[],"desktop_shortcuts":[1],"desktop_wallpapers":[2]})");
  // A snapshot has its lists at the top level. Version 15 keeps the shortcuts, which version 14
  // loses, and drops only the wallpapers.
  EXPECT_TRUE(adapt_event_for_registry_version(15, snapshot));
  EXPECT_EQ(json::to_string(snapshot), R"({"event":"layout.snapshot","workspaces":[],"desktop_shortcuts":[1]})");
  EXPECT_TRUE(passes_registry_gate("preferences.changed", 13));
  EXPECT_FALSE(passes_registry_gate("app_comments.changed", 13));
  EXPECT_FALSE(passes_registry_gate("store.update_requested", 16));
}

TEST_F(Routing, AppValueChangesBecomeStorageChangesForOlderShells) {
  // "notes" is a collection, whose items have keys such as "notes/a", while "prefs" is a single
  // value under its own key.
  const std::string entry_json =
      R"({"entries":[{"id":"notes","key":"notes","collection":true,"kind":"md","default":"","label":"L","presentation":"hidden"},)"
      R"({"id":"prefs","key":"prefs","collection":false,"kind":"json","schema":{"type":"object"},"default":{},"label":"L","presentation":"hidden"}]})";
  apps::BuiltinRuntimeSpec spec{"weather", 5, *codec::from_text<def::StorageDecl>(entry_json), std::nullopt};
  // Routing needs this declaration to find the entry a key belongs to, so it has to be registered
  // before any change is routed.
  auto registered = apps::register_builtin_runtime_specs(*state, {spec});
  ASSERT_TRUE(registered.ok()) << registered.error().message << " " << (registered.error().details.empty() ? "" : registered.error().details[0]);
  device("d10", "a");
  device("d9", "b");
  device("d7", "c");
  device("d9c", "d");
  connect("d10", 10, with_modules({{"storage", 1}}));
  connect("d9", 9, with_modules({{"storage", 1}}));
  connect("d7", 7, with_modules({{"storage", 1}}));
  // Version 11 with storage 3 joins all the storage sets; the erase below leaves it with storage
  // and collections only.
  connect("d9c", 11, with_modules({{"storage", 3}}));
  (*orch::device_sessions(*state).app_value_devices.lock())->erase("d9c");  // a collection shell that predates app values
  // A null revision stands for a value that is gone, and becomes "exists":false in the older form.
  auto changed = [&](const std::string& key, bool revision) {
    return DeviceEventEnvelope{
        event_of(R"({"event":"app_value.changed","app_id":"weather","bucket_id":"b","item":{"key":")" + key +
                 R"(","kind":"json")" + (revision ? R"(,"revision":"r1")" : R"(,"revision":null)") + "}}"),
        account, std::nullopt};
  };
  // This shell follows app values, so the event arrives unchanged.
  EXPECT_EQ(route("d10", 10, changed("prefs", true)),
            R"({"event":"app_value.changed","app_id":"weather","bucket_id":"b","item":{"key":"prefs","kind":"json","revision":"r1"}})");
  // The older form nests the item under "changed" and adds entry_id, found from the key, and
  // exists, taken from the revision.
  EXPECT_EQ(route("d9", 9, changed("prefs", true)),
            R"({"event":"storage.changed","app_id":"weather","changed":{"bucket_id":"b","item":{"entry_id":"prefs","key":"prefs","kind":"json","revision":"r1","exists":true}}})");
  EXPECT_EQ(route("d9", 9, changed("prefs", false)),
            R"({"event":"storage.changed","app_id":"weather","changed":{"bucket_id":"b","item":{"entry_id":"prefs","key":"prefs","kind":"json","revision":null,"exists":false}}})");
  // At version 7 the shell is in neither the storage nor the app value set, so neither form can be
  // sent.
  EXPECT_EQ(route("d7", 7, changed("prefs", true)), "dropped");
  // A collection entry needs a collection shell.
  EXPECT_EQ(route("d9", 9, changed("notes/a", true)), "dropped");
  // The key "notes/a" is traced to its entry "notes". A dropped event would fail here too, as its
  // text has no entry_id.
  EXPECT_NE(route("d9c", 11, changed("notes/a", true)).find(R"("entry_id":"notes")"), std::string::npos);
  // No declared entry matches the key, so there is no entry_id to send.
  EXPECT_EQ(route("d9", 9, changed("undeclared", true)), "dropped");
}

TEST_F(Routing, AppOpeningsFollowTheTarget) {
  device("old", "t2");
  connect("dev", 16, with_modules({}));
  connect("old", 5, with_modules({}));
  qv::test_support::add_workspace(*state, "w1");
  {
    // The block releases the index lock before routing, which consults this index for older
    // shells.
    auto index = state->device_workspace_index.lock();
    (**index)["old"] = orch::IdSet{"w1"};
  }
  // An empty ws leaves workspace_id out of the event altogether.
  auto open = [&](std::optional<std::string> target, bool only, const std::string& ws) {
    std::string text = R"({"event":"app.open","app_id":"custom")" + (ws.empty() ? "" : R"(,"workspace_id":")" + ws + "\"") + "}";
    return DeviceEventEnvelope{event_of(text), account, std::move(target), only};
  };
  // No target: layout-sync shells drop it; the older shell takes it when its report shows the workspace.
  EXPECT_EQ(route("dev", 16, open(std::nullopt, false, "w1")), "dropped");
  EXPECT_NE(route("old", 5, open(std::nullopt, false, "w1")), "dropped");
  // With no workspace named, there is nothing to compare with the shell's report.
  EXPECT_NE(route("old", 5, open(std::nullopt, false, "")), "dropped");
  // A named target without device_only does not restrict the older shell.
  EXPECT_NE(route("dev", 16, open(std::string("dev"), false, "w1")), "dropped");
  EXPECT_NE(route("old", 5, open(std::string("dev"), false, "w1")), "dropped");
  EXPECT_EQ(route("old", 5, open(std::string("dev"), true, "w1")), "dropped");
  // "weather" needs the module "http", which the shell lacks.
  json::Value weather = event_of(R"({"event":"app.open","app_id":"weather"})");
  // Being the only target does not override the check of what the shell can run.
  EXPECT_EQ(route("dev", 16, {weather, account, std::string("dev"), true}), "dropped");
}

// "app.published" goes to every shell that can show the app, of any account; only its target (or, for an
// older shell, a shell whose report shows the workspace) gets it with the opening kept.
TEST_F(Routing, PublishedAppsReachTheShellsThatCanShowThemAndOpenOnlyAtTheTarget) {
  device("lsb", "t2");
  device("old", "t3");
  device("old2", "t4");
  device("away", "t5", "2026-01-01T00:00:00Z", "other");
  device("tiny", "t6");
  connect("dev", 16, with_modules({}));
  connect("lsb", 16, with_modules({}));
  connect("old", 5, with_modules({}));
  connect("old2", 5, with_modules({}));
  connect("away", 16, with_modules({}));
  // This shell differs from the others only in its blocks, so the drop expected below can have no
  // other cause.
  Supported small = with_modules({});
  small.blocks = 10;  // below the app's block edition
  connect("tiny", 16, small);
  (**state->device_workspace_index.lock())["old"] = orch::IdSet{"w1"};
  registry_app("memo", 1, definition("memo"));
  auto app = orch::load_app_record(*state, "memo");
  ASSERT_TRUE(app.ok() && app->has_value());
  json::Value app_value;
  // The event carries the record in its encoded form, and the last check compares the routed app
  // with this same value.
  codec::to_value(**app, app_value);
  // workspace_id is present only when an opening is asked for.
  auto published = [&](bool open, std::optional<std::string> target, bool only = false) {
    json::Value e = json::Value::object({{"event", "app.published"}, {"app", app_value}, {"open", json::Value(open)}});
    if (open) e.append_member("workspace_id", "w1");
    return DeviceEventEnvelope{e, account, std::move(target), only};
  };
  // Shortens a routed event to "dropped", "shown" or "open w1". A workspace_id left behind on a
  // closed event would read "shown w1" and fail the comparison.
  auto opening = [&](const std::string& routed) {
    if (routed == "dropped") return std::string("dropped");
    json::Value v = *json::parse(routed);
    const json::Value* ws = v.find("workspace_id");
    return std::string(v.find("open")->as_bool() ? "open" : "shown") + (ws ? " " + std::string(ws->as_string()) : "");
  };
  // "old" and "old2" are both at version 5 and differ only in the index: "old" reports "w1" and
  // gets "open w1", while "old2" has no entry and gets "shown". "away" is named as the target, yet
  // its other account reduces the event to "shown".
  struct Case {
    const char* name;
    std::string device;
    std::uint32_t version;
    DeviceEventEnvelope envelope;
    std::string expected;
  } cases[] = {
      {"the target", "dev", 16, published(true, std::string("dev")), "open w1"},
      {"another layout-sync shell", "lsb", 16, published(true, std::string("dev")), "shown"},
      {"no target, layout-sync shell", "dev", 16, published(true, std::nullopt), "shown"},
      {"no target, older shell showing the workspace", "old", 5, published(true, std::nullopt), "open w1"},
      {"no target, older shell not showing it", "old2", 5, published(true, std::nullopt), "shown"},
      {"device-only target, older shell", "old", 5, published(true, std::string("dev"), true), "shown"},
      {"a shell of another account", "away", 16, published(true, std::string("away")), "shown"},
      {"a shell that cannot show the app", "tiny", 16, published(true, std::string("tiny")), "dropped"},
      {"no opening asked", "dev", 16, published(false, std::string("dev")), "shown"},
  };
  // The envelope is moved out, so each case can be routed only once.
  for (auto& c : cases) EXPECT_EQ(opening(route(c.device, c.version, std::move(c.envelope))), c.expected) << c.name;
  // The app itself arrives as the registry record, whichever way it is routed.
  json::Value sent = *json::parse(route("away", 16, published(true, std::string("away"))));
  // Taking the opening away for another account must leave the app record untouched.
  EXPECT_EQ(json::to_string(*sent.find("app")), json::to_string(app_value));
}

TEST_F(Routing, ConnectionListsAreTheDevicesOwn) {
  connect("dev", 16, with_modules({{"connection", 1}}));
  device("noconn", "t2");
  // The module is listed, but at 0, which counts as not having it.
  connect("noconn", 16, with_modules({{"connection", 0}}));
  DeviceEventEnvelope env{event_of(R"({"event":"connections.snapshot","connections":["secret of another"]})"), "",
                          std::nullopt};
  // Builds the list from the device id it is asked for, so the result shows whose list was
  // fetched.
  auto mine = [](orch::OrchestratorState&, std::string_view device) -> std::optional<json::Value> {
    return json::Value::array({json::Value(std::string("of ") + std::string(device))});
  };
  // The envelope is copied here because the second call below uses it again.
  auto out = prepare_event_for_device(*state, "dev", env, mine);
  ASSERT_TRUE(out.has_value());
  // The list that came with the event is replaced, not merged.
  EXPECT_EQ(json::to_string(*out), R"({"event":"connections.snapshot","connections":["of dev"]})");
  EXPECT_FALSE(prepare_event_for_device(*state, "noconn", env, mine).has_value());
}

TEST_F(Routing, CapabilityCheck) {
  def::Requires two{2, {}};
  def::Requires three{3, {}};
  std::vector<def::AssetDep> own{{"logo", 1}};
  std::vector<def::AssetDep> builtin{{"builtin-icon-profiler", 2}};
  // A shell without a support record still counts as able to show 2 blocks, but not 3. The asset
  // "logo" is the app's own, so the shell need not have it.
  EXPECT_TRUE(orch::device_supports_requirements(std::nullopt, two, own));
  EXPECT_FALSE(orch::device_supports_requirements(std::nullopt, three, {}));
  EXPECT_FALSE(orch::device_supports_requirements(std::nullopt, two, builtin));
  // The prefix that marks a built-in asset includes the dash: "builtin" is an app's own asset,
  // while "builtin-" in the next check is a built-in one that the shell lacks.
  EXPECT_TRUE(orch::device_supports_requirements(std::nullopt, two, {{"builtin", 1}}));
  EXPECT_FALSE(orch::device_supports_requirements(std::nullopt, two, {{"builtin-", 1}}));
  Supported s = with_modules({{"http", 1}});
  s.blocks = 26;
  // The second name is one letter short and has the higher version. It must not satisfy the later
  // demand for "builtin-icon-store" 2, so names have to match in full.
  s.assets = {{"builtin-icon-store", 1}, {"builtin-icon-stor", 2}};
  EXPECT_FALSE(orch::device_supports_requirements(s, def::Requires{54, {}}, {}));
  s.blocks = 54;
  // Exactly the required numbers are enough: 54 blocks for 54, and http 1 for 1.
  EXPECT_TRUE(orch::device_supports_requirements(s, def::Requires{54, {{"http", 1}}}, {}));
  EXPECT_FALSE(orch::device_supports_requirements(s, def::Requires{54, {{"http", 2}}}, {}));
  // A module the shell does not list fails even at version 1.
  EXPECT_FALSE(orch::device_supports_requirements(s, def::Requires{54, {{"files", 1}}}, {}));
  EXPECT_FALSE(orch::device_supports_requirements(s, def::Requires{54, {}}, {{"builtin-icon-store", 2}}));
  EXPECT_TRUE(filter_apps_for_device({}, s).empty());
}

TEST_F(Routing, ConnectedShellsOfTheAccount) {
  device("other-acct", "t2", "2026-01-01T00:00:00Z", "other");
  device("empty", "t3");
  // "fresh" gets no index entry, unlike "empty", whose entry is an empty set.
  device("fresh", "t4");
  connect("dev", 16, std::nullopt);
  connect("other-acct", 16, std::nullopt);
  connect("empty", 16, std::nullopt);
  connect("fresh", 16, std::nullopt);
  {
    auto index = state->device_workspace_index.lock();
    (**index)["dev"] = orch::IdSet{"w1"};
    (**index)["other-acct"] = orch::IdSet{"w1"};
    (**index)["empty"] = orch::IdSet{};
  }
  // "other-acct" shows "w1" too but belongs to another account, so only "dev" counts.
  EXPECT_EQ(account_shell_connected(*state, std::string_view("w1")), 1u);
  EXPECT_EQ(account_shell_connected(*state, std::string_view("w2")), 0u);
  // Without a workspace the index does not matter: "dev", "empty" and "fresh" make 3, and
  // "other-acct" is still left out.
  EXPECT_EQ(account_shell_connected(*state, std::nullopt), 3u);
}

}  // namespace
}  // namespace qv::devices::testing
