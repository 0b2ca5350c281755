// files.pick_folder: the permission checks before any dialog, a cancelled or missing dialog, the
// picked folder's checks, and the grant that replaces the window's earlier one.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

// Keeps nothing and counts the writes, which lets a test tell a refused or cancelled pick from a
// recorded one.
class CountingWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override {
    ++writes;
    return Ok();
  }
  int writes = 0;
};

// Stands in for the dialog: it returns whatever the test put in `answer`, and an empty answer
// plays a cancelled dialog. `shown` counts how often the dialog was asked for.
class PickingHost : public ShellHost {
 public:
  std::optional<fs::path> pick_folder() override {
    ++shown;
    return answer;
  }
  std::optional<fs::path> answer;
  int shown = 0;
};

// A core with one window, "win", whose app declares a folder-scoped files permission "f", a
// PC-scoped one "pc" and an http one "h". Members are built in order, so `tmp` can copy the path
// of `dir`.
struct Fixture {
  test_support::TempDir dir{"qv-core-pick"};
  fs::path tmp = dir.path;
  std::shared_ptr<PickingHost> host = std::make_shared<PickingHost>();
  // The core owns the writer; this pointer is valid only as long as `core` is.
  CountingWriter* writer;
  std::unique_ptr<Core> core;
  Fixture() {
    fs::create_directories(tmp / "docs" / "notes");
    std::ofstream(tmp / "file.txt") << "x";
    CoreState s;
    s.shared.apps = {testing::test_app("a", 1)};
    s.shared.app_versions = {testing::test_app_version(
        "a", 1,
        R"("requires":{"blocks":4,"modules":{"files":2,"http":1}},"permissions":[{"module":"files","id":"f","access":"read","label":"F"},{"module":"files","id":"pc","access":"read","label":"P","scope":"pc"},{"module":"http","id":"h","label":"H","base_url":"https://example.com","paths":["/"],"access":"read"}])")};
    s.shared.windows = {AppWindow{"win", "d1", "a", 1}};
    // The grant for "f" is the one a pick replaces; the one for "other" shows that the window's
    // remaining grants are left alone.
    s.device.grants = {Grant{"win", "f", "/old", "old", "t"}, Grant{"win", "other", "/o", "o", "t"}};
    auto w = std::make_unique<CountingWriter>();
    writer = w.get();
    core = std::make_unique<Core>(std::move(s), std::move(w));
    core->set_host(host);
  }
  // Goes through the request reader and the dispatcher, so the operation's name and its members
  // are tested along with the handler.
  Result<CoreResponse, CoreError> pick(std::string_view window, std::string_view permission) {
    json::Value r = json::Value::object({{"op", json::Value("files.pick_folder")},
                                         {"window_id", json::Value(window)},
                                         {"permission", json::Value(permission)}});
    return run_core_request(*core, *core_request::read_core_request(r));
  }
  std::vector<Grant> grants() { return core->store().read([](const CoreState& s) { return s.device.grants; }); }
};

// Each case stops at a different check: the window, the declaration, its kind and its scope.
TEST(FolderPick, RefusedBeforeAnyDialog) {
  Fixture f;
  struct Case {
    const char* window;
    const char* permission;
    const char* id;
  } cases[] = {
      {"gone", "f", "FILE_ACCESS_WINDOW_NOT_FOUND"},
      {"win", "nope", "FILE_ACCESS_PERMISSION_UNDECLARED"},
      {"win", "h", "FILE_ACCESS_PERMISSION_NOT_FILES"},
      {"win", "pc", "DESK_FOLDER_PICK_PC_SCOPE_INVALID"},
  };
  for (const Case& c : cases) {
    auto r = f.pick(c.window, c.permission);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().id, c.id);
  }
  // The count covers all four cases, so none of them got as far as the dialog.
  EXPECT_EQ(f.host->shown, 0);
}

TEST(FolderPick, DialogAnswers) {
  Fixture f;
  // Cancelled (also what a host without a dialog answers): a null grant, nothing changes.
  auto cancelled = f.pick("win", "f");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(core_request::write_core_response(*cancelled), R"({"op":"files.pick_folder","grant":null})");
  EXPECT_EQ(f.writer->writes, 0);

  struct Case {
    fs::path answer;
    const char* id;
  } refused[] = {{f.tmp / "missing", "DESK_FOLDER_PICK_PATH_NOT_FOUND"},
                 {f.tmp / "file.txt", "DESK_FOLDER_PICK_NOT_DIRECTORY"},
                 // A path that is not text cannot be kept in the device's state file, which is text.
                 {f.tmp / "name\xff", "DESK_FOLDER_PICK_PATH_READ_FAILED"},
                 {f.tmp / "name\xff" / "inner", "DESK_FOLDER_PICK_PATH_READ_FAILED"}};
  // The folders must exist, or resolving the path would fail first and give the "not found" error
  // instead. The byte 0xff never occurs in UTF-8, and the second path shows that it is refused in
  // a parent folder's name too.
  fs::create_directories(f.tmp / "name\xff" / "inner");
  for (const Case& c : refused) {
    f.host->answer = c.answer;
    auto r = f.pick("win", "f");
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().id, c.id);
  }
  // Both starting grants are still there after the cancelled pick and the four refusals.
  EXPECT_EQ(f.grants().size(), 2u);
  EXPECT_EQ(f.writer->writes, 0);

  // A picked folder, given through a detour, is recorded by its canonical path and replaces the
  // window's earlier grant for the permission.
  f.host->answer = f.tmp / "docs" / "notes" / "..";
  // "docs/notes/.." resolves to "docs"; without that step the recorded name would be "..".
  auto picked = f.pick("win", "f");
  ASSERT_TRUE(picked) << picked.error().message;
  auto grants = f.grants();
  // Two grants before and two after: the old "f" is removed, which moves "other" to the front, and
  // the new "f" is added behind it.
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].permission, "other");
  EXPECT_EQ(grants[1].root_path, fs::canonical(f.tmp / "docs").string());
  EXPECT_EQ(grants[1].root_name, "docs");
  // The first write of the whole test, as the earlier picks made none.
  EXPECT_EQ(f.writer->writes, 1);
  EXPECT_NE(core_request::write_core_response(*picked).find(R"("root_name":"docs")"), std::string::npos);
}

}  // namespace
}  // namespace qv::core
