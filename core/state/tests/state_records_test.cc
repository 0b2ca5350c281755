// The typed records of "state.json" and "device.json": apps, app versions and what the user granted,
// read and written with their presence rules.
#include <gtest/gtest.h>

#include <string>

#include "core/state/core_state.h"
#include "core/tests/test_apps.h"

namespace qv::core {
namespace {

constexpr const char* kApp = R"({"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"})";
// The definition is read in full as part of the version record, so it has to be a valid one: an
// empty object in its place fails with a missing `id`, as a row below shows.
constexpr const char* kVersion =
    R"({"app_id":"a","version":1,"created_at":"c","definition":{"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"text","value":"x"}}})";

// Turns the result into one line of text so that successes and errors fit the same table. The
// optional parts are named only when set, which makes a null member, read as none, look different
// from an empty object, which is kept.
std::string shared_outcome(const std::string& text) {
  auto r = shared_state_from_file_text(text);
  if (!r) return "error: " + r.error();
  return "apps " + std::to_string(r->apps.size()) + ", versions " + std::to_string(r->app_versions.size()) +
         (r->preferences ? ", preferences" : "") + (r->app_comments ? ", comments" : "");
}

std::string device_outcome(const std::string& text) {
  auto r = device_state_from_file_text(text);
  if (!r) return "error: " + r.error();
  return "grants " + std::to_string(r->grants.size()) + ", pc " + std::to_string(r->pc_access.size()) + ", folders " +
         std::to_string(r->default_folder_access.size()) + ", processes " + std::to_string(r->process_access.size());
}

TEST(StateRecords, SharedStateFile) {
  // Leaves out `apps` and `app_versions`, so that a row can fill them or drop them. It is spliced
  // into the middle of an object, so the rows supply the commas around it.
  const std::string lists = R"("workspaces":[],"desktops":[],"windows":[])";
  // Faults inside a list are expected with their path, such as `apps[0]` or
  // `app_versions[0].definition`, and if several members are missing the message names one of
  // them, `apps` before `windows`.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"five empty lists", R"({"format":1,"apps":[],"app_versions":[],)" + lists + "}", "apps 0, versions 0"},
      {"an app and its version, unknown keys skipped",
       std::string(R"({"format":1,"other":{"x":[1]},"apps":[)") + kApp + R"(],"app_versions":[)" + kVersion + "]," +
           lists + "}",
       "apps 1, versions 1"},
      {"null preferences is none, empty comments are kept",
       R"({"format":1,"apps":[],"app_versions":[],)" + lists + R"(,"preferences":null,"app_comments":{}})",
       "apps 0, versions 0, comments"},
      {"without apps and windows names apps first", R"({"format":1,"app_versions":[],"workspaces":[],"desktops":[]})",
       "error: missing field `apps`"},
      {"null shortcuts", R"({"format":1,"apps":[],"app_versions":[],)" + lists + R"(,"desktop_shortcuts":null})",
       "error: desktop_shortcuts: invalid type: null, expected a sequence"},
      {"an app without its times",
       R"({"format":1,"apps":[{"id":"a","name":"A","current_version":1}],"app_versions":[],)" + lists + "}",
       "error: apps[0]: missing field `created_at`"},
      {"a version whose definition does not read",
       R"({"format":1,"apps":[],"app_versions":[{"app_id":"a","version":1,"created_at":"c","definition":{}}],)" + lists +
           "}",
       "error: app_versions[0].definition: missing field `id`"},
  };
  for (const Case& c : cases) {
    // Compares just the start of the outcome, as long as the expected text, so a row may leave out
    // the tail of a message. An outcome shorter than expected still fails.
    std::string got = shared_outcome(c.text);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
  }
}

TEST(StateRecords, DeviceStateFile) {
  const std::string grant = R"({"window_id":"w","permission":"docs","root_path":"/home/u/Documents","root_name":"문서","granted_at":"t"})";
  const std::string folder = R"({"app_id":"a","permission":"docs","folder":"documents","access":"readwrite","granted_at":"t"})";
  // The columns are part of the expectation. `{"format":1,"active_desktop_ids":{}}` is 36
  // characters long, so a missing `grants` is reported at column 36, the closing brace, and not at
  // the space behind it. A repeated `format` is caught while reading: column 56 is the closing
  // quote of the second key, before its value. Editing a row's JSON means counting its column
  // again.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"only the required members", R"({"format":1,"active_desktop_ids":{},"grants":[]})",
       "grants 0, pc 0, folders 0, processes 0"},
      {"each kind of grant, extra keys skipped",
       R"({"format":1,"x":null,"active_desktop_ids":{},"grants":[)" + grant +
           R"(],"pc_access":[{"app_id":"a","permission":"all","granted_at":"t","note":1}],"default_folder_access":[)" +
           folder + R"(],"process_access":[{"app_id":"a","permission":"run","spec_hash":"h","granted_at":"t"}]})",
       "grants 1, pc 1, folders 1, processes 1"},
      {"without grants", R"({"format":1,"active_desktop_ids":{}})", "error: missing field `grants`"},
      {"without both required members", R"({"format":1})", "error: missing field `active_desktop_ids`"},
      {"grants twice", R"({"format":1,"active_desktop_ids":{},"grants":[],"grants":[]})",
       "error: duplicate field `grants`"},
      {"a grant without its root", R"({"format":1,"active_desktop_ids":{},"grants":[{"window_id":"w","permission":"p","granted_at":"t"}]})",
       "error: missing field `root_path` at line 1 column 99"},
      {"a process grant without its hash",
       R"({"format":1,"active_desktop_ids":{},"grants":[],"process_access":[{"app_id":"a","permission":"run","granted_at":"t"}]})",
       "error: missing field `spec_hash` at line 1 column 118"},
      {"a folder that is not known",
       R"({"format":1,"active_desktop_ids":{},"grants":[],"default_folder_access":[{"app_id":"a","permission":"p","folder":"home","access":"read","granted_at":"t"}]})",
       "error: unknown variant `home`"},
      // The state's members are read once the object has ended: their faults stand after its brace.
      {"without grants, after the brace", R"({"format":1,"active_desktop_ids":{}} )",
       "error: missing field `grants` at line 1 column 36"},
      {"a wrong kind inside grants, after the brace", "{\"format\":1,\"grants\":[7],\n\"active_desktop_ids\":{}}",
       "error: invalid type: integer `7`, expected struct Grant at line 2 column 24"},
      {"without format, named first", R"({"grants":[]})", "error: missing field `format` at line 1 column 13"},
      {"format twice", R"({"format":1,"active_desktop_ids":{},"grants":[],"format":1})",
       "error: duplicate field `format` at line 1 column 56"},
      {"format as text", R"({"format":"1","active_desktop_ids":{},"grants":[]})",
       "error: format: invalid type: string \"1\", expected u32 at line 1 column 13"},
      {"format 2 reads but is not taken", R"({"format":2,"active_desktop_ids":{},"grants":[]})",
       "error: unsupported format 2, expected 1"},
      {"an extra member with a deep value", R"({"format":1,"x":{"y":[[[]]]},"active_desktop_ids":{},"grants":[]})",
       "grants 0, pc 0"},
      {"the array form does not exist", "[1]", "error: invalid type: sequence, expected struct DeviceFile"},
      {"the empty array either", "[]", "error: invalid type: sequence, expected struct DeviceFile"},
      {"null", "null", "error: invalid type: null, expected struct DeviceFile"},
      {"null store servers", R"({"format":1,"active_desktop_ids":{},"grants":[],"store_servers":null})",
       "error: invalid type: null, expected a sequence at line 1 column 69"},
  };
  for (const Case& c : cases) {
    // Matched by prefix as in the shared table: "grants 0, pc 0" says nothing about folders and
    // processes, and the unknown folder row does not fix what follows the variant's name.
    std::string got = device_outcome(c.text);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
  }
}

TEST(StateRecords, EmptyShortcutAndWallpaperListsLeftOut) {
  SharedState shared;
  const json::Value empty = shared_state_value(shared);
  ASSERT_TRUE(empty.find("windows"));
  // An empty window list is still written, as `[]`, while empty shortcut and wallpaper lists leave
  // no key at all. The reader accepts a file without those two keys but rejects
  // `desktop_shortcuts` set to null, so leaving the key out is the form that reads back.
  EXPECT_EQ(*empty.find("windows"), json::Value::array());
  EXPECT_FALSE(empty.find("desktop_shortcuts"));
  EXPECT_FALSE(empty.find("desktop_wallpapers"));
  // Searches the whole text for the prefix of both keys. This works because the state is empty:
  // "desktops" does not contain "desktop_", but a window's `desktop_id` would.
  EXPECT_EQ(shared_state_file_text(shared).find("desktop_"), std::string::npos);

  // One default record in each list is enough, since the key's presence depends on the list having
  // an entry and not on what the entry holds.
  shared.desktop_shortcuts.resize(1);
  shared.desktop_wallpapers.resize(1);
  const json::Value full = shared_state_value(shared);
  EXPECT_TRUE(full.find("desktop_shortcuts"));
  EXPECT_TRUE(full.find("desktop_wallpapers"));
}

TEST(StateRecords, WrittenFilesReadBackEqual) {
  SharedState shared;
  // The second app carries what the first lacks: an origin, an installed version and a name
  // outside ASCII. Together they take the optional members through both writer and reader.
  registry::App store = testing::test_app("s", 2, "가게 앱");
  store.origin = decl::StoreOrigin{"https://store.example", "s1", 4, "sha256:ab"};
  store.installed_version = 2;
  shared.apps = {testing::test_app("a", 1), store};
  shared.app_versions = {testing::test_app_version("a", 1, R"("state":{"n":0},"single_window":true)"),
                         testing::test_app_version("s", 2)};
  auto shared_back = shared_state_from_file_text(shared_state_file_text(shared));
  // Stops the test if the text does not read back, because the lines below dereference the result.
  ASSERT_TRUE(shared_back) << shared_back.error();
  EXPECT_TRUE(shared_state_equal(shared, *shared_back));
  // Looks at one nested value directly, so that the round trip does not rest on shared_state_equal
  // alone: the release was set to 4 and must come back as 4.
  EXPECT_EQ(shared_back->apps[1].origin->release, 4u);

  DeviceState device;
  // One record in each of the four lists, so a list that was not written or not read would come
  // back empty and make the states unequal.
  device.grants = {Grant{"w", "docs", "/d", "문서", "t"}};
  device.pc_access = {PcAccess{"a", "all", "t"}};
  device.default_folder_access = {DefaultFolderAccess{"a", "docs", def::KnownFolder::Music, def::FileAccess::Readwrite, "t"}};
  device.process_access = {ProcessAccess{"a", "run", "h", "t"}};
  auto device_back = device_state_from_file_text(device_state_file_text(device));
  ASSERT_TRUE(device_back) << device_back.error();
  EXPECT_TRUE(device_state_equal(device, *device_back));

  // A changed member is a change.
  device_back->default_folder_access[0].access = def::FileAccess::Read;
  // Guards the comparison itself. Going from Readwrite to Read in a single record must be noticed;
  // if device_state_equal overlooked that member, the round trip above would prove nothing about
  // it.
  EXPECT_FALSE(device_state_equal(device, *device_back));
}

}  // namespace
}  // namespace qv::core
