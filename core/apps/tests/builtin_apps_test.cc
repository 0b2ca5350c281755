// The built-in apps as the shell carries them: each definition text against the catalogue, the
// asset manifest against the files it describes, the lookups, and the import into a shell state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/validation/storage_value.h"
#include "core/apps/builtin_apps.h"
#include "core/apps/builtin_assets.h"
#include "core/apps/builtin_files.h"
#include "core/state_files/state_file.h"
#include "core/tests/test_apps.h"
#include "data/svg_scan.h"
#include "platform/json/reader.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/testing/patterns.h"
#include "platform/testing/reference_digest.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/utf8.h"

namespace qv::core {
namespace {

// Looks for the embedded file whose path is the id plus ".json". An unknown id gives an empty
// view, which holds no JSON, so the caller's assertion on the parse stops the test there.
std::string_view definition_text(std::string_view id) {
  for (const EmbeddedFile& f : builtin_definition_files())
    if (f.path == std::string(id) + ".json") return f.content;
  return {};
}

// The top-level members of each definition text, in the order the text holds them.
TEST(BuiltinApps, DefinitionTextsHoldTheCataloguedMembers) {
  // The lists are vectors because member order counts: moving a member in a definition text fails
  // the test just as adding or dropping one does, so an edit there has to be repeated here.
  const std::map<std::string, std::vector<std::string>> members = {
      {"profiler",
       {"id", "name", "icon", "description", "assets", "single_window", "requires", "permissions", "state", "sources",
        "ui"}},
      {"agent",
       {"id", "name", "icon", "requires", "permissions", "state", "storage", "ui", "worker", "assets", "client",
        "settings", "window_title"}},
      {"explorer", {"id", "name", "icon", "description", "assets", "requires", "permissions", "state", "ui"}},
      {"md-editor",
       {"id", "name", "icon", "description", "assets", "requires", "permissions", "state", "state_migrate", "opens",
        "storage", "ui"}},
      {"html-report",
       {"id", "name", "icon", "description", "assets", "requires", "permissions", "storage", "state", "ui"}},
      {"web-browser", {"id", "name", "icon", "description", "assets", "requires", "state", "ui"}},
      {"calculator", {"id", "name", "icon", "description", "requires", "permissions", "state", "assets", "ui"}},
      {"weather",
       {"id", "name", "icon", "description", "single_window", "requires", "assets", "permissions", "state", "sources",
        "ui"}},
      {"store",
       {"id", "name", "description", "requires", "single_window", "badge", "icon", "assets", "permissions", "storage",
        "state", "sources", "window_title", "ui", "settings"}},
  };
  std::set<std::string> files;
  for (const EmbeddedFile& f : builtin_definition_files()) files.insert(std::string(f.path));
  std::set<std::string> expected_files;
  for (const auto& [id, keys] : members) expected_files.insert(id + ".json");
  // Set equality works in both directions: a definition file without a row here fails, and so does
  // a row whose file is not carried.
  EXPECT_EQ(files, expected_files);

  for (const auto& [id, keys] : members) {
    auto value = json::parse(definition_text(id));
    ASSERT_TRUE(value) << id;
    std::vector<std::string> found;
    for (const auto& m : value->members()) found.push_back(std::string(m.key()));
    EXPECT_EQ(found, keys) << id;
  }
}

// Every pair matches its catalogue row: names, version, release time, requirements, icon and the
// assets the definition lists.
TEST(BuiltinApps, ListFollowsTheCatalogue) {
  const auto list = builtin_app_list();
  const auto catalogue = decl::builtin_apps();
  // Rows are paired by position, so the sizes must agree before list[i] and catalogue[i] are read
  // with the same index.
  ASSERT_EQ(list.size(), catalogue.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const decl::BuiltinApp& row = catalogue[i];
    const auto& [app, version] = list[i];
    SCOPED_TRACE(std::string(row.id));
    EXPECT_EQ(app.id, row.id);
    EXPECT_EQ(app.name, row.name);
    EXPECT_EQ(app.current_version, row.version);
    EXPECT_EQ(app.created_at, row.released_at);
    EXPECT_EQ(app.updated_at, row.released_at);
    // A carried app has neither a store origin nor an installed version. The import test below
    // gives its "market" app an origin, and that app survives the import.
    EXPECT_FALSE(app.origin);
    EXPECT_FALSE(app.installed_version);
    EXPECT_EQ(version.app_id, row.id);
    EXPECT_EQ(version.version, row.version);
    EXPECT_EQ(version.created_at, row.released_at);

    const def::AppDefinition& d = version.definition;
    EXPECT_EQ(d.id, row.id);
    EXPECT_EQ(d.name, row.name);
    ASSERT_TRUE(d.icon);
    // The icon's asset id is derived from the app id, as "store" gives "builtin-icon-store", and
    // the version is pinned to 2, the second of the two icon designs.
    EXPECT_EQ(d.icon->asset, "builtin-icon-" + std::string(row.id));
    EXPECT_EQ(d.icon->version, 2u);
    EXPECT_EQ(d.requires_.blocks, row.blocks);
    // The row's modules are copied into a map with owning keys so that they compare with the
    // definition's map by content, whatever order the row lists them in.
    std::map<std::string, std::uint32_t> modules;
    for (const auto& [name, edition] : row.modules) modules[std::string(name)] = edition;
    EXPECT_EQ(d.requires_.modules, modules);
    // Sets of id and version pairs make the order of the assets irrelevant, while a wrong version
    // still fails, since the same id at 1 and at 2 gives two different pairs.
    std::set<std::pair<std::string, std::uint32_t>> listed, expected;
    for (const def::AssetDep& a : d.assets) listed.emplace(a.id, a.version);
    for (const auto& [id, v] : row.assets) expected.emplace(std::string(id), v);
    EXPECT_EQ(listed, expected);
  }
  EXPECT_FALSE(builtin_app_by_id("slackbot"));
  auto weather = builtin_app_by_id("weather");
  ASSERT_TRUE(weather);
  // Index 7 pins weather to the eighth place of the list, so inserting an app before it means
  // changing this number.
  EXPECT_EQ(weather->second, list[7].second);
}

// The icon does not have to be the app's own, as a weather picture passes. An asset can also be
// found and still be refused for its format, as the client script is.
TEST(BuiltinApps, DefinitionsLoadOnlyWithABuiltInPictureAsIcon) {
  // A definition naming `asset` at `version` as its icon and among its assets.
  const auto with_icon = [](std::string asset, int version) {
    // `ref` and `dep` name the same asset under different members, "asset" for the icon and "id"
    // for the dependency list, so the icon is also a declared dependency. For ("my-icon", 1) they
    // are {"asset":"my-icon","version":1} and {"id":"my-icon","version":1}.
    const std::string ref = R"({"asset":")" + asset + R"(","version":)" + std::to_string(version) + "}";
    const std::string dep = R"({"id":")" + asset + R"(","version":)" + std::to_string(version) + "}";
    return R"({"id":"probe","name":"P","icon":)" + ref + R"(,"assets":[)" + dep +
           R"(],"requires":{"blocks":26,"modules":{"assets":1}},"ui":{"type":"text","value":"x"}})";
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // "" when the definition loads
  } cases[] = {
      {"no icon", R"({"id":"probe","name":"P","requires":{"blocks":26},"ui":{"type":"text","value":"x"}})", ""},
      {"a built-in icon", with_icon("builtin-icon-store", 1), ""},
      {"another built-in picture", with_icon("builtin-weather-fog", 1), ""},
      {"an asset of the account", with_icon("my-icon", 1), "ASSET_APP_ICON_NOT_FOUND"},
      {"the client script", with_icon("builtin-agent-client", 13), "ASSET_APP_ICON_FORMAT_INVALID"},
      {"a text that is no definition", "{", "APP_DEFINITION_JSON_INVALID"},
  };
  for (const Case& c : cases) {
    auto r = load_builtin_definition(c.text);
    // A loaded definition becomes an empty text, and an error without an id becomes "?", so such
    // an error cannot pass for a successful load in the cases that expect "".
    EXPECT_EQ(r ? std::string() : r.error().id.value_or("?"), c.error) << c.name;
  }
}

TEST(BuiltinApps, RuntimeSpecsOfTheAppsWithStorageOrAWorker) {
  const auto specs = builtin_runtime_specs();
  std::vector<std::string> ids;
  for (const auto& s : specs) ids.push_back(s.app_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"agent", "md-editor", "html-report", "store"}));
  const json::Value value = builtin_runtime_specs_value();
  // The serialised form is an array parallel to `specs`; its size is asserted first because
  // value[i] is read with the indices of `specs`.
  ASSERT_EQ(value.size(), 4u);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto pair = builtin_app_by_id(specs[i].app_id);
    ASSERT_TRUE(pair);
    EXPECT_EQ(specs[i].version, pair->second.version);
    EXPECT_EQ(specs[i].storage, pair->second.definition.storage);
    EXPECT_EQ(specs[i].worker, pair->second.definition.worker);
    // What the server receives reads back as the same record; an undeclared section is left out.
    auto back = codec::from_value<registry::BuiltinRuntimeSpec>(value[i]);
    ASSERT_TRUE(back) << back.error().rendered();
    EXPECT_EQ(*back, specs[i]);
    // Of these four apps only the agent's definition has a worker member, so its object must hold
    // the "worker" key, and the other three must lack the key rather than hold null under it.
    EXPECT_EQ(value[i].find("worker") != nullptr, specs[i].worker.has_value()) << specs[i].app_id;
  }
}

// The agent's worker keeps the newest entries of the history up to the limit set in storage (200
// when the limit is not a positive whole number) and writes nothing while the history fits.
TEST(BuiltinApps, AgentWorkerTrimsTheHistory) {
  // The worker is Python source run by a real interpreter, so a machine without python3 skips the
  // test instead of failing it.
  if (!test_support::on_path("python3")) GTEST_SKIP() << "no python3";
  const auto agent = builtin_app_by_id("agent");
  ASSERT_TRUE(agent && agent->second.definition.worker);
  namespace fs = std::filesystem;
  const qv::test_support::TempDir folder("qv-agent-worker");
  const fs::path& dir = folder.path;
  // The stream is a temporary, so it is flushed and closed at the end of this statement. A stream
  // still open could leave the interpreter started below with an incomplete file.
  std::ofstream(dir / "main.py") << agent->second.definition.worker->code;
  // With entries 1, 2, 3 and limit 2 the oldest goes: kept is 2, removed is 1, and set_storage
  // carries entries 2 and 3. The other rows expect no set_storage at all. The row with true
  // matters because Python counts True as the integer 1; taken as a limit it would keep one of the
  // two entries, whereas both must stay.
  struct Case {
    const char* name;
    const char* storage;
    const char* output;
  } cases[] = {
      {"over the limit", R"({"history":[{"n":1},{"n":2},{"n":3}],"history_limit":2})",
       R"({"set_storage": {"history": [{"n": 2}, {"n": 3}]}, "result": {"kept": 2, "removed": 1}})"},
      {"within the limit", R"({"history":[{"n":1}],"history_limit":2})", R"({"result": {"kept": 1, "removed": 0}})"},
      {"no history yet", R"({"history":null,"history_limit":5})", R"({"result": {"kept": 0, "removed": 0}})"},
      {"a limit that is no whole number", R"({"history":[{"n":1},{"n":2}],"history_limit":true})",
       R"({"result": {"kept": 2, "removed": 0}})"},
  };
  for (const Case& c : cases) {
    test_support::ProgramOptions options;
    options.text_only = true;
    // The input is one JSON object built around the case's storage text, which therefore has to be
    // valid JSON itself.
    const auto run = test_support::run_program(
        {"python3", (dir / "main.py").string()},
        {std::string(R"({"app_id":"agent","trigger":{"kind":"watch"},"storage":)") + c.storage + "}"}, options);
    ASSERT_EQ(run.status, 0) << c.name;
    // The output is compared exactly, with the space after colons and commas that Python's
    // json.dumps writes by default and one closing newline, so a change of formatting in the
    // worker fails here too.
    EXPECT_EQ(run.text, std::string(c.output) + "\n") << c.name;
  }
}

// The manifest describes each carried file exactly, names only assets of the built-in table, and
// every asset a built-in definition depends on is carried.
TEST(BuiltinAssets, ManifestDescribesTheCarriedFiles) {
  const auto manifest = builtin_asset_manifest();
  std::set<std::string_view> described;
  // Collects the id and version pairs the manifest holds. The checks on the definitions further
  // down are answered from it, so the loop that fills it has to run first.
  std::set<std::pair<std::string, std::uint32_t>> carried;
  for (const BuiltinAsset& a : manifest) {
    SCOPED_TRACE(a.id + " " + std::to_string(a.version));
    // The digest is recomputed from the carried bytes, so editing an asset file without updating
    // its manifest entry fails here.
    EXPECT_EQ(a.sha256, test_support::reference_sha256_hex(a.bytes));
    EXPECT_EQ(a.byte_size, a.bytes.size());
    EXPECT_EQ(a.license, "MIT");
    EXPECT_EQ(decl::builtin_asset_format(a.id, a.version), static_cast<std::uint8_t>(a.format));
    // emplace reports false when the pair is already present. The same id may come again with
    // another version, as the icons do with 1 and 2.
    EXPECT_TRUE(carried.emplace(a.id, a.version).second) << "listed twice";
    if (a.format == decl::AssetFormat::Svg) {
      auto scanned = data::scan_svg_asset(a.bytes, a.id);
      // error() is reached only when the scan failed, because the macro evaluates the streamed
      // message in that case alone.
      EXPECT_TRUE(scanned) << scanned.error().message;
    } else {
      // Formats other than SVG have to be text, so a carried PNG would fail here: its first byte,
      // 0x89, cannot start a UTF-8 character.
      EXPECT_TRUE(text::is_valid_utf8(a.bytes));
    }
  }
  auto entries = codec::from_text<std::vector<BundledAsset>>(builtin_manifest_files().front().content);
  ASSERT_TRUE(entries);
  // The views point into the strings of `entries`, so that vector has to stay alive and unchanged
  // while `described` is in use.
  for (const BundledAsset& e : *entries) described.insert(e.path);
  // Starting from the files finds one that was added without a manifest entry, which the loop over
  // the manifest cannot see.
  for (const EmbeddedFile& f : builtin_asset_files()) EXPECT_TRUE(described.contains(f.path)) << f.path << " not described";

  for (const auto& [app, version] : builtin_app_list()) {
    const def::AppDefinition& d = version.definition;
    for (const def::AssetDep& dep : d.assets) EXPECT_TRUE(carried.contains({dep.id, dep.version})) << app.id << ": " << dep.id;
    EXPECT_TRUE(carried.contains({d.icon->asset, d.icon->version})) << app.id;
    if (d.client) {
      EXPECT_TRUE(carried.contains({d.client->entry.id, d.client->entry.version})) << app.id;
    }
  }

  // Pictures first (weather, then both icon designs), in catalogue order within each group.
  std::vector<std::string> order;
  for (const BuiltinAsset& a : manifest) order.push_back(a.id + "@" + std::to_string(a.version));
  // Eight weather pictures take positions 0 to 7 and nine version 1 icons take 8 to 16, one for
  // each definition text, so version 2 starts at 17. A new weather picture or app shifts these
  // numbers.
  EXPECT_EQ(order.front(), "builtin-weather-clear@1");
  EXPECT_EQ(order[8], "builtin-icon-profiler@1");
  EXPECT_EQ(order[17], "builtin-icon-profiler@2");
  EXPECT_EQ(order.back(), "builtin-agent-client@13");
}

// The agent's client script names only the permissions, storage entries and state keys its definition
// gives the client, and handles exactly the actions the definition declares.
TEST(BuiltinAssets, AgentClientScriptUsesWhatItsDefinitionDeclares) {
  const auto agent = builtin_app_by_id("agent");
  ASSERT_TRUE(agent);
  const def::AppDefinition& d = agent->second.definition;
  ASSERT_TRUE(d.client);
  const auto script = builtin_asset(d.client->entry.id, d.client->entry.version);
  ASSERT_TRUE(script);
  const std::string text(script->bytes);
  // Collects the quoted name that the pattern's group captures; the set folds repeated calls into
  // one. The match is textual, so a name counts only where it stands as a double-quoted literal
  // directly in the call.
  auto names = [&](const char* pattern) {
    std::set<std::string> out;
    for (std::string& name : test_support::every_match(text, pattern)) out.insert(std::move(name));
    return out;
  };
  // Storage entries, state keys and actions come from the client section, while permissions come
  // from the app's own list, whose elements are variants and need the visit below to reach their
  // id.
  std::set<std::string> permissions, entries(d.client->storage_entries.begin(), d.client->storage_entries.end()),
      state(d.client->state_keys.begin(), d.client->state_keys.end()),
      actions(d.client->actions.begin(), d.client->actions.end());
  for (const def::PermissionDecl& p : d.permissions)
    std::visit([&](const auto& v) { permissions.insert(v.id); }, p);

  const auto used_permissions = names(R"re((?:permission: |grant\(|pick_folder\()"([^"]+)")re");
  // Without this check the loop below would pass on an empty set, for instance when the script's
  // way of asking for a permission changes and the pattern no longer matches.
  EXPECT_FALSE(used_permissions.empty());
  for (const auto& p : used_permissions) EXPECT_TRUE(permissions.contains(p)) << p;
  // The pattern leaves out the first letter so that it matches both getStorage and setStorage.
  for (const auto& e : names(R"re(etStorage\("([^"]+)")re")) EXPECT_TRUE(entries.contains(e)) << e;
  for (const auto& k : names(R"re(getState\("([^"]+)")re")) EXPECT_TRUE(state.contains(k)) << k;
  // Equality, unlike the containment checks above, also fails when a declared action has no
  // handler in the script.
  EXPECT_EQ(names(R"re(handle\("([^"]+)")re"), actions);
}

// The history keeps the runs the agent's client appends: every shape it writes is accepted, and a
// value that is not such a run is refused.
TEST(BuiltinApps, AgentHistoryTakesTheRunsItsClientWrites) {
  const auto agent = builtin_app_by_id("agent");
  ASSERT_TRUE(agent && agent->second.definition.storage);
  // Points into the storage entries owned by `agent`, which must outlive the pointer.
  const def::StorageEntryDecl* history = nullptr;
  for (const def::StorageEntryDecl& e : agent->second.definition.storage->entries)
    if (e.key == "history") history = &e;
  ASSERT_NE(history, nullptr);
  // The status is put between quotes but the exit code is not, so a caller can pass "0" for a
  // number or "null" for none. The \n in the output member is two characters of a raw string, left
  // for the JSON parser to turn into a newline.
  auto run = [](const char* status, const char* exit_code) {
    return std::string(R"({"key":"2026-12-29T03:00:00.000Z","started_at":"2026-12-29T03:00:00.000Z",)") +
           R"("ended_at":"2026-12-29T03:00:05.000Z","prompt":"정리해 줘","output":"끝\n","errors":"",)" +
           R"("status":")" + status + R"(","exit_code":)" + exit_code + "}";
  };
  struct Case {
    std::string value;
    bool accepted;
  };
  // The run with status "lost" differs from the accepted "done" run in its status alone, so that
  // row isolates the check on the status. An empty history is accepted as well.
  const std::vector<Case> cases = {
      {"[" + run("done", "0") + "," + run("failed", "2") + "," + run("stopped", "null") + "]", true},
      {"[]", true},
      {"[" + run("lost", "0") + "]", false},
      {R"([{"key":"a","prompt":"p","status":"done","extra":1}])", false},
      {R"(["a run"])", false},
  };
  for (const Case& c : cases) {
    const auto value = json::parse(c.value);
    // A case that is not JSON stops the test here, so a refusal below comes from the validator and
    // not from a slip in the table.
    ASSERT_TRUE(value) << c.value;
    const auto checked = validation::validate_storage_value(*history, *value);
    EXPECT_EQ(checked.ok(), c.accepted) << c.value << (checked ? "" : " " + checked.error().message);
  }
}

// Both parts of the key must match exactly: version 3 of a known id finds nothing, and neither
// does version 2 of the id without its "builtin-" prefix.
TEST(BuiltinAssets, LookupByIdAndVersion) {
  auto icon = builtin_asset("builtin-icon-store", 2);
  ASSERT_TRUE(icon);
  const auto files = builtin_asset_files();
  auto file = std::find_if(files.begin(), files.end(), [](const EmbeddedFile& f) { return f.path == "icons/store-v2.svg"; });
  ASSERT_NE(file, files.end());
  EXPECT_EQ(icon->bytes, file->content);
  EXPECT_EQ(icon->format, decl::AssetFormat::Svg);
  EXPECT_FALSE(builtin_asset("builtin-icon-store", 3));
  EXPECT_FALSE(builtin_asset("icon-store", 2));
  EXPECT_TRUE(builtin_asset("builtin-agent-client", 13));
}

// The entries name the files in the opposite order, so "run()" comes first only if the result
// follows the entries and the contents are joined by path, not by position.
TEST(BuiltinAssets, ContentsFollowTheManifestOrder) {
  const EmbeddedFile files[] = {{"a.svg", "<svg/>"}, {"b.js", "run()"}};
  std::vector<BundledAsset> entries(2);
  entries[0].id = "second";
  entries[0].path = "b.js";
  entries[1].id = "first";
  entries[1].path = "a.svg";
  auto attached = attach_builtin_asset_contents(entries, files);
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[0].id, "second");
  EXPECT_EQ(attached[0].bytes, "run()");
  EXPECT_EQ(attached[1].bytes, "<svg/>");
  entries[1].path = "missing.svg";
  // A manifest path without a file ends the process instead of dropping the asset. EXPECT_DEATH
  // runs the call in a child process and matches the message against its error output.
  EXPECT_DEATH(attach_builtin_asset_contents(entries, files), "기본 자산 파일: missing.svg");
}

std::vector<std::string> app_ids(const CoreState& s) {
  std::vector<std::string> ids;
  for (const auto& a : s.shared.apps) ids.push_back(a.id);
  return ids;
}

TEST(ImportBuiltinApps, AFreshStateReceivesEachAppOnceAndASecondImportChangesNothing) {
  CoreState s;
  import_builtin_apps(s);
  std::vector<std::string> expected;
  for (const auto& row : decl::builtin_apps()) expected.emplace_back(row.id);
  EXPECT_EQ(app_ids(s), expected);
  ASSERT_EQ(s.shared.app_versions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s.shared.app_versions[i].app_id, expected[i]);

  // The serialised text stands for the whole shared state as it would be saved, so a second import
  // that appended a version or changed a saved time would show up.
  const std::string before = shared_state_file_text(s.shared);
  import_builtin_apps(s);
  EXPECT_EQ(shared_state_file_text(s.shared), before);
}

// A stored built-in app that differs from the carried one is replaced, keeping one version; its
// windows move to it with the state migrated. Other apps, and store apps of legacy ids, stay.
TEST(ImportBuiltinApps, StaleBuiltInAppsAreReplacedAndTheirWindowsMoved) {
  CoreState s;
  Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  s.shared.workspaces = {{"w1", "One", "t", "t"}};
  s.shared.desktops = {d};
  registry::App store_market = testing::test_app("market", 2);
  // The origin marks this app as installed from a store; the end of the test checks that it is
  // still there.
  store_market.origin = decl::StoreOrigin{"https://store.example", "market", 2, "sha256:00"};
  s.shared.apps = {testing::test_app("md-editor", 6), testing::test_app("agent", 19), testing::test_app("notes", 1),
                   store_market};  // the legacy id installed from a store
  // The stored md-editor has version 6, the number its windows still carry after the import, but
  // its state declares only `file`, so the replacement cannot hinge on a higher number. The agent
  // starts with two versions, 18 and 19, which must both give way to one.
  s.shared.app_versions = {
      testing::test_app_version("md-editor", 6, R"("state":{"file":""})"), testing::test_app_version("agent", 18),
      testing::test_app_version("agent", 19), testing::test_app_version("notes", 1),
      testing::test_app_version("market", 2)};
  // Builds a window whose state has `file` and no `tab`, the shape that the stored md-editor
  // version declares.
  const auto window = [](std::string id, std::string app, std::uint32_t version, std::string file) {
    AppWindow w;
    w.id = std::move(id);
    w.desktop_id = "d1";
    w.app_id = std::move(app);
    w.app_version = version;
    w.state["file"] = json::Value(std::move(file));
    return w;
  };
  s.shared.windows = {window("open-doc", "md-editor", 6, "notes/a.md"), window("empty", "md-editor", 6, "")};

  import_builtin_apps(s);

  const auto md = builtin_app_by_id("md-editor");
  const auto agent = builtin_app_by_id("agent");
  std::vector<std::pair<std::string, std::uint32_t>> versions;
  for (const auto& v : s.shared.app_versions) versions.emplace_back(v.app_id, v.version);
  for (const auto& id : {"md-editor", "agent"}) {
    EXPECT_EQ(std::count_if(versions.begin(), versions.end(), [&](const auto& v) { return v.first == id; }), 1) << id;
  }
  // The carried agent version is written out here, so raising it in the catalogue means changing
  // the 20.
  EXPECT_NE(std::find(versions.begin(), versions.end(), std::pair<std::string, std::uint32_t>{"agent", 20}), versions.end());
  EXPECT_NE(std::find(versions.begin(), versions.end(), std::pair<std::string, std::uint32_t>{"notes", 1}), versions.end());
  EXPECT_NE(std::find(versions.begin(), versions.end(), std::pair<std::string, std::uint32_t>{"market", 2}), versions.end());
  // A count of one could also be met by the old definition, so the version that remains is
  // compared in full with the carried one.
  for (const auto& v : s.shared.app_versions) {
    if (v.app_id == "md-editor") {
      EXPECT_EQ(v, md->second);
    } else if (v.app_id == "agent") {
      EXPECT_EQ(v, agent->second);
    }
  }
  const auto market = std::find_if(s.shared.apps.begin(), s.shared.apps.end(), [](const auto& a) { return a.id == "market"; });
  ASSERT_NE(market, s.shared.apps.end());
  EXPECT_TRUE(market->origin);

  // The windows keep their file and gain the tab the new version opens them on.
  ASSERT_EQ(s.shared.windows.size(), 2u);
  EXPECT_EQ(s.shared.windows[0].app_version, 6u);
  EXPECT_EQ(s.shared.windows[0].state.at("file"), json::Value("notes/a.md"));
  // The migration chooses the tab from the file: the window on "notes/a.md" gets tab 0, the one
  // with an empty file gets tab 1.
  EXPECT_EQ(s.shared.windows[0].state.at("tab").as_double(), 0);
  EXPECT_EQ(s.shared.windows[1].state.at("tab").as_double(), 1);
}

}  // namespace
}  // namespace qv::core
