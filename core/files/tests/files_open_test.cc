// The system desktop's trash on a real folder, opening a file in the app that opens its kind (refusals,
// the folder the window is granted, the extension), and the default folders an app asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/files/files_feature.h"
#include "core/files/files_open.h"
#include "core/files/tests/files_fixture.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"

namespace qv::files {
namespace {

namespace fs = std::filesystem;
using core::CoreState;
using namespace qv::files::testing;

// The system desktop's trash on a real folder: the item moves into the freedesktop trash of the data home.
TEST(SystemDesktop, TrashMovesTheItemIntoTheTrashFolder) {
  test_support::TempDir tmp{"qv-files-trash"};
  // The data home and the item share one temporary folder, hence one file system. Under the
  // freedesktop rules an item from another file system may go to a trash folder there instead of
  // the one in the data home.
  const fs::path home = tmp.path / "xdg";
  fs::create_directories(home);
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied before setenv runs, because changing the variable may invalidate the
  // pointer getenv returned. From here on `old` only tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  put(tmp.path / "doomed.txt", "bye");
  auto desktop = system_desktop();
  auto trashed = desktop->trash(tmp.path / "doomed.txt");
  // The environment belongs to the whole process, so it is put back before the first assertion: a
  // failing ASSERT_TRUE returns from the test at once and would leave the changed value to later
  // tests.
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(trashed) << trashed.error().text;
  EXPECT_FALSE(fs::exists(tmp.path / "doomed.txt"));
  // The freedesktop layout splits a trashed item in two: the content goes under files, and a
  // record of the same name plus .trashinfo goes under info.
  EXPECT_EQ(get(home / "Trash" / "files" / "doomed.txt"), "bye");
  EXPECT_TRUE(fs::exists(home / "Trash" / "info" / "doomed.txt.trashinfo"));
  // An item that is not there is refused, not reported as trashed.
  auto missing = desktop->trash(tmp.path / "never.txt");
  EXPECT_FALSE(missing);
}


namespace open_files {

// A bare JSON member without outer braces, so that "permissions" and "opens" can be appended to it
// with commas.
constexpr std::string_view kRequires = R"("requires":{"blocks":36,"modules":{"files":2}})";

// "viewer" opens md and txt files through its "doc" permission; "fixed" writes over the path it gets;
// "plain" opens nothing; "old" has lost its current version.
void add_apps(CoreState& s) {
  // Opening a file may create a window, which needs a desktop to lie on. The folder-scope test
  // expects its new viewer on the "d1" added here.
  s.shared.workspaces.push_back(layout::Workspace{"ws", "작업", "t", "t"});
  layout::Desktop d;
  d.id = "d1";
  d.workspace_id = "ws";
  d.name = "1";
  s.shared.desktops.push_back(d);
  s.shared.apps.push_back(core::testing::test_app("viewer", 1));
  s.shared.apps.push_back(core::testing::test_app("fixed", 1));
  s.shared.apps.push_back(core::testing::test_app("plain", 1));
  // The app record says version 2 while only version 1 is stored below, so looking up the current
  // version finds nothing and the error names app_version 2.
  s.shared.apps.push_back(core::testing::test_app("old", 2));
  // All four apps declare the same "doc" permission, so having it is not what separates them:
  // "plain" cannot open a file because it has no "opens" member.
  const std::string doc = R"("permissions":[{"module":"files","id":"doc","access":"read","label":"D"}])";
  s.shared.app_versions.push_back(core::testing::test_app_version(
      "viewer", 1, std::string(kRequires) + "," + doc +
                       R"(,"opens":{"extensions":["md","txt"],"permission":"doc","state":"file","set_state":{"mode":"view"}})"));
  // Here set_state uses the very key that "state" names for the path, so the two values compete
  // for "file". In "viewer" they use different keys and both end up in the window state.
  s.shared.app_versions.push_back(core::testing::test_app_version(
      "fixed", 1, std::string(kRequires) + "," + doc +
                      R"(,"opens":{"extensions":["txt"],"permission":"doc","state":"file","set_state":{"file":"fixed"}})"));
  s.shared.app_versions.push_back(core::testing::test_app_version("plain", 1, std::string(kRequires) + "," + doc));
  s.shared.app_versions.push_back(core::testing::test_app_version("old", 1, std::string(kRequires) + "," + doc));
}

// `window` and `permission` say where the file was seen and `path` is relative to what that
// permission reaches; `app` is the one to open it. The parts are joined without JSON escaping, so
// none may hold a quote or a backslash.
std::string open_req(std::string_view window, std::string_view permission, std::string_view path, std::string_view app) {
  return std::string(R"({"op":"files.open","window_id":")") + std::string(window) + R"(","permission":")" +
         std::string(permission) + R"(","path":")" + std::string(path) + R"(","app_id":")" + std::string(app) + "\"}";
}

// Gives the first matching grant, or null. The pointer leads into the state's own vector, so it
// may be used only while that state is alive and its grants are unchanged, which here means inside
// the read callback.
const core::Grant* grant_of(const CoreState& s, std::string_view window, std::string_view permission) {
  for (const auto& g : s.device.grants)
    if (g.window_id == window && g.permission == permission) return &g;
  return nullptr;
}

}  // namespace open_files

// Copies the whole state, sends requests that must each fail, and compares afterwards. A refusal
// that came only after a window or a grant had been added would show up as a difference.
TEST(FilesOpen, RefusalsNameTheFileOrTheAppAndChangeNothing) {
  Fixture f(open_files::add_apps);
  // Both files really exist, so their refusal comes from the empty extension and not from a
  // missing path.
  put(f.root / ".bashrc", "x");
  put(f.root / "noext", "x");
  const CoreState before = f.core->store().read([](const CoreState& s) { return s; });
  struct Case {
    std::string path, app, id;
    // Left empty where the details are not compared.
    std::vector<std::string> details;
  };
  // Each row breaks one condition and keeps the others intact: gone.md has an extension the viewer
  // opens but no file, and sub/b.txt is a real file but "ghost" is no app.
  const std::vector<Case> cases = {
      {"sub", "viewer", "FILE_OPEN_NOT_FILE", {}},
      {"gone.md", "viewer", "FILE_PATH_NOT_FOUND", {}},
      {"../outside/secret.txt", "viewer", "FILE_PATH_OUTSIDE_ROOT", {}},
      {"a.txt", "plain", "FILE_OPEN_APP_CANNOT_OPEN", {"file_path: a.txt"}},
      {".bashrc", "viewer", "FILE_OPEN_APP_CANNOT_OPEN", {"file_path: .bashrc", "extension: "}},
      {"noext", "viewer", "FILE_OPEN_APP_CANNOT_OPEN", {"file_path: noext", "extension: "}},
      {"sub/b.txt", "ghost", "FILE_OPEN_APP_NOT_FOUND", {"app_id: ghost"}},
      {"a.txt", "old", "FILE_OPEN_APP_VERSION_NOT_FOUND", {"app_id: old", "app_version: 2"}},
  };
  for (const auto& c : cases) {
    auto r = f.call(open_files::open_req("win", "f", c.path, c.app));
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().id.value_or(""), c.id) << c.path;
    if (!c.details.empty()) EXPECT_EQ(r.error().details, c.details) << c.path;
  }
  auto folder = f.call(open_files::open_req("win", "f", "sub", "viewer"));
  // The message names the path as it was sent, relative to the window's folder, not the absolute
  // place on disk.
  EXPECT_EQ(folder.error().message, "경로 sub: 파일이 아닙니다. 파일을 선택해 다시 여세요.");
  const CoreState after = f.core->store().read([](const CoreState& s) { return s; });
  // Both halves matter: windows are kept in the shared state, grants in the device state.
  EXPECT_TRUE(core::shared_state_equal(before.shared, after.shared));
  EXPECT_TRUE(core::device_state_equal(before.device, after.device));
}

// Four opens run on one state, and each builds on the windows and grants the earlier ones left, so
// their order cannot be changed freely.
TEST(FilesOpen, AFolderScopeFileOpensInAWindowThatSeesTheSameFolder) {
  Fixture f(open_files::add_apps);
  // The app lists "md" in lower case. The file still matches, while the path handed over keeps its
  // capitals.
  put(f.root / "sub" / "REPORT.MD", "# r");
  // Counted first, so that the checks below compare growth and do not depend on how many windows
  // the fixture starts with.
  const std::size_t windows = f.core->store().read([](const CoreState& s) { return s.shared.windows.size(); });

  // No viewer window yet: one opens, sees the explorer's folder and gets the path as sent.
  auto first = f.call(open_files::open_req("win", "f", "sub/REPORT.MD", "viewer"));
  ASSERT_TRUE(first) << first.error().id.value_or("") << " " << first.error().message;
  const json::Value& w = first->at("window");
  const std::string viewer(w.at("id").as_string());
  EXPECT_EQ(w.at("desktop_id").as_string(), "d1");
  EXPECT_EQ(json::to_string(w.at("state")), R"({"file":"sub/REPORT.MD","mode":"view"})");
  f.core->store().read([&](const CoreState& s) {
    EXPECT_EQ(s.shared.windows.size(), windows + 1);
    const core::Grant* g = open_files::grant_of(s, viewer, "doc");
    // Inside the lambda ASSERT_NE leaves only the lambda. That keeps the null pointer from being
    // used, but the test itself goes on.
    ASSERT_NE(g, nullptr);
    // The viewer is granted the explorer's whole folder, not just sub, because the path it
    // received, sub/REPORT.MD, is relative to that folder.
    EXPECT_EQ(g->root_path, f.root.string());
    EXPECT_EQ(g->root_name, "root");
  });

  // Again from the same folder: the same window comes to the front with the new path.
  auto again = f.call(open_files::open_req("win", "f", "a.txt", "viewer"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("window").at("id").as_string(), viewer);
  EXPECT_EQ(again->at("window").at("state").at("file").as_string(), "a.txt");

  // From a window that sees another folder: the viewer on the root is not reused.
  (void)f.core->commit_state<bool>(core::CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    // With this grant "b.txt" sent from "other" means root/sub/b.txt. The open viewer sees root,
    // where the same relative path would name another place, so a second viewer has to open.
    s.device.grants.push_back(core::Grant{"other", "f", (f.root / "sub").string(), "sub", "t"});
    return true;
  });
  auto other = f.call(open_files::open_req("other", "f", "b.txt", "viewer"));
  ASSERT_TRUE(other);
  EXPECT_NE(other->at("window").at("id").as_string(), viewer);
  f.core->store().read([&](const CoreState& s) { EXPECT_EQ(s.shared.windows.size(), windows + 2); });

  // set_state wins over the path under the same key.
  auto fixed = f.call(open_files::open_req("win", "f", "a.txt", "fixed"));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->at("window").at("state").at("file").as_string(), "fixed");
}

TEST(FilesOpen, APcScopeFileHandsOverOnlyItsFolder) {
  Fixture f(open_files::add_apps);
  f.host->roots = {core::PcRoot{"documents", "문서", f.root / "sub", core::PcRoot::Kind::Known}};
  auto first = f.call(open_files::open_req("win", "pc", "documents/b.txt", "viewer"));
  ASSERT_TRUE(first) << first.error().id.value_or("") << " " << first.error().message;
  const std::string viewer(first->at("window").at("id").as_string());
  // The path shrinks to the bare name because the viewer's grant is the folder that holds the
  // file: documents/b.txt becomes the folder root/sub and the file b.txt.
  EXPECT_EQ(first->at("window").at("state").at("file").as_string(), "b.txt");
  f.core->store().read([&](const CoreState& s) {
    const core::Grant* g = open_files::grant_of(s, viewer, "doc");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->root_path, (f.root / "sub").string());
    // The name is that of the folder on disk, not the "문서" under which the host shows the root.
    EXPECT_EQ(g->root_name, "sub");
  });
  // The top-most viewer is reused whatever it sees, and its grant follows the file.
  put(f.root / "sub" / "deeper" / "c.md", "c");
  // The window now sees root/sub, and c.md lies one level deeper. Instead of opening a new window,
  // its grant moves to root/sub/deeper and the state gets c.md.
  auto second = f.call(open_files::open_req("win", "pc", "documents/deeper/c.md", "viewer"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("window").at("id").as_string(), viewer);
  EXPECT_EQ(second->at("window").at("state").at("file").as_string(), "c.md");
  f.core->store().read([&](const CoreState& s) {
    EXPECT_EQ(open_files::grant_of(s, viewer, "doc")->root_path, (f.root / "sub" / "deeper").string());
  });
}

TEST(FilesOpen, TheExtensionIsTheLastDotOfTheNameInLowerCase) {
  // Only the last step of the path counts, so the dot in dir.d gives no extension, and neither
  // does a dot that starts or ends the name. Of two dots the last one wins: b.tar.GZ gives gz.
  // Lower-casing reaches beyond ASCII, as ÄÖ shows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.MD", "md"}, {"a/b.tar.GZ", "gz"}, {".bashrc", ""}, {"noext", ""}, {"dir.d/noext", ""},
      {"name.", ""},       {"사진.JPG", "jpg"},   {"x.ÄÖ", "äö"}};
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_open_extension(path), ext) << path;
}

namespace default_folder {

// One app carries a permission for each situation the tests need. "plain" names no default folder
// and "whole" has the PC scope, and both are refused as invalid for these requests.
void add_app(CoreState& s) {
  s.shared.apps.push_back(core::testing::test_app("dl", 1));
  s.shared.app_versions.push_back(core::testing::test_app_version(
      "dl", 1,
      std::string(open_files::kRequires) +
          R"(,"permissions":[{"module":"files","id":"docs","access":"read","label":"D","default_folder":"documents"},
          {"module":"files","id":"tunes","access":"read","label":"M","default_folder":"music"},
          {"module":"files","id":"films","access":"read","label":"V","default_folder":"videos"},
          {"module":"files","id":"inside","access":"read","label":"I","default_folder":"pictures"},
          {"module":"files","id":"changed","access":"read","label":"C","default_folder":"documents"},
          {"module":"files","id":"plain","access":"read","label":"P"},
          {"module":"files","id":"whole","access":"read","label":"W","scope":"pc"}])"));
  // Two windows of one app are needed to tell a consent, which is kept per app and permission,
  // from a grant, which is kept per window.
  s.shared.windows.push_back(core::AppWindow{"w1", "d1", "dl", 1});
  s.shared.windows.push_back(core::AppWindow{"w2", "d1", "dl", 1});
  // A consent given while "changed" still asked for read and write.
  s.device.default_folder_access.push_back(
      core::DefaultFolderAccess{"dl", "changed", def::KnownFolder::Documents, def::FileAccess::Readwrite, "t"});
}

// `op` is given without its "files." prefix. As in open_req, nothing is escaped.
std::string req(std::string_view op, std::string_view window, std::string_view permission) {
  return std::string(R"({"op":"files.)") + std::string(op) + R"(","window_id":")" + std::string(window) +
         R"(","permission":")" + std::string(permission) + "\"}";
}

}  // namespace default_folder

TEST(DefaultFolders, OneConsentThenEveryWindowOfTheAppIsReady) {
  Fixture f(default_folder::add_app);
  // Writing a file also makes the folder exist; a reported folder that is not on disk would be
  // answered with "unavailable".
  put(f.tmp.path / "Docs" / "x.txt", "x");
  f.host->roots = {core::PcRoot{"documents", "문서", f.tmp.path / "Docs", core::PcRoot::Kind::Known}};
  using default_folder::req;

  auto asked = f.call(req("prepare_default_folder", "w1", "docs"));
  ASSERT_TRUE(asked) << asked.error().message;
  // Preparing without a consent is a success, not an error: the answer carries the folder and the
  // access that the user has to be asked about.
  EXPECT_EQ(json::to_string(asked->at("result")), R"({"status":"consent_required","folder":"documents","access":"read"})");

  auto allowed = f.call(req("allow_default_folder", "w1", "docs"));
  ASSERT_TRUE(allowed) << allowed.error().message;
  // A reference into `allowed`, compared again further down, so `allowed` has to outlive that
  // check.
  const json::Value& grant = allowed->at("result").at("grant");
  EXPECT_EQ(allowed->at("result").at("status").as_string(), "ready");
  EXPECT_EQ(grant.at("root_name").as_string(), "문서");
  EXPECT_EQ(grant.at("root_path").as_string(), (f.tmp.path / "Docs").string());

  // w2 has not been allowed anything itself. The consent given through w1 is enough for preparing
  // alone to make it ready.
  auto second = f.call(req("prepare_default_folder", "w2", "docs"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("result").at("status").as_string(), "ready");
  // A window that has its grant keeps it as it is; allowing again records no second consent.
  auto kept = f.call(req("allow_default_folder", "w1", "docs"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at("result").at("grant"), grant);
  f.core->store().read([&](const CoreState& s) {
    std::size_t consents = 0;
    // Each comparison adds 0 or 1. The filter is needed because add_app already stored a consent
    // for "changed".
    for (const auto& c : s.device.default_folder_access) consents += c.permission == "docs";
    EXPECT_EQ(consents, 1u);
    std::size_t grants = 0;
    for (const auto& g : s.device.grants) grants += g.window_id == "w1";
    EXPECT_EQ(grants, 1u);
  });

  // A consent for another access does not count.
  auto changed = f.call(req("prepare_default_folder", "w1", "changed"));
  ASSERT_TRUE(changed);
  // The stored consent is for read and write while the permission now asks only for read. The
  // access has to match exactly, so even a wider consent leads to a new question.
  EXPECT_EQ(changed->at("result").at("status").as_string(), "consent_required");

  // A later folder pick replaces the default folder's grant.
  f.host->picked_folder = f.root;
  auto picked = f.call(req("pick_folder", "w2", "docs"));
  ASSERT_TRUE(picked) << picked.error().message;
  f.core->store().read([&](const CoreState& s) {
    std::size_t grants = 0;
    for (const auto& g : s.device.grants) grants += g.window_id == "w2" && g.permission == "docs";
    // Preparing had already given w2 a grant for "docs", so a pick that added one instead of
    // replacing it would make two.
    EXPECT_EQ(grants, 1u);
  });
}

// A drive and a known folder may share an id: a PC path takes the first root of that id, drive or not; a
// default folder takes the first known folder of its name. Ids are compared with their letter case.
TEST(DefaultFolders, AnIdSharedByADriveAndAKnownFolder) {
  Fixture f(default_folder::add_app);
  // The folders hold differently named files, so a listing shows which root answered: b.txt for
  // the drive, x.txt for Docs, u.txt for Upper.
  put(f.tmp.path / "Docs" / "x.txt", "x");
  put(f.tmp.path / "Upper" / "u.txt", "u");
  f.host->roots = {core::PcRoot{"Documents", "대문자", f.tmp.path / "Upper", core::PcRoot::Kind::Known},
                   core::PcRoot{"documents", "드라이브", f.root / "sub", core::PcRoot::Kind::Volume},
                   core::PcRoot{"documents", "문서", f.tmp.path / "Docs", core::PcRoot::Kind::Known},
                   core::PcRoot{"documents", "두 번째", f.tmp.path / "Upper", core::PcRoot::Kind::Known}};
  auto listed = f.call(R"({"op":"files.list","window_id":"win","permission":"pc","dir":"documents"})");
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->at("entries").size(), 1u);
  EXPECT_EQ(listed->at("entries")[0].at("path").as_string(), "documents/b.txt") << "the drive comes first";

  auto allowed = f.call(default_folder::req("allow_default_folder", "w1", "docs"));
  ASSERT_TRUE(allowed) << allowed.error().message;
  // "Documents" is passed over for its capital letter and the drive for its kind. Docs comes next,
  // and the fourth root is not reached although it matches too.
  EXPECT_EQ(allowed->at("result").at("grant").at("root_path").as_string(), (f.tmp.path / "Docs").string())
      << "the first known folder, past the drive and the other letter case";
}

TEST(DefaultFolders, FoldersThatAreMissingOrWrongAndPermissionsWithoutOne) {
  Fixture f(default_folder::add_app);
  put(f.tmp.path / "a-file", "not a folder");
  // This folder lies inside the core's own data folder, which is what makes "inside" end in
  // FILE_PATH_PROTECTED.
  fs::create_directories(f.data / "Pictures");
  f.host->roots = {core::PcRoot{"videos", "동영상", f.tmp.path / "a-file", core::PcRoot::Kind::Known},
                   core::PcRoot{"music", "음악", f.tmp.path / "gone", core::PcRoot::Kind::Known},
                   core::PcRoot{"pictures", "사진", f.data / "Pictures", core::PcRoot::Kind::Known}};
  struct Case {
    // `prepared` and `allowed` hold the outcome expected of each operation, either a status or an
    // error id.
    std::string permission, prepared, allowed;
  };
  const std::vector<Case> cases = {
      {"docs", "unavailable", "unavailable"},  // the shell reports no documents folder
      {"tunes", "unavailable", "unavailable"},  // reported, but not on disk
      {"films", "DESK_DEFAULT_FOLDER_NOT_DIRECTORY", "DESK_DEFAULT_FOLDER_NOT_DIRECTORY"},
      // The consent is asked before the folder's place is checked.
      {"inside", "consent_required", "FILE_PATH_PROTECTED"},
      {"plain", "DESK_DEFAULT_FOLDER_PERMISSION_INVALID", "DESK_DEFAULT_FOLDER_PERMISSION_INVALID"},
      {"whole", "DESK_DEFAULT_FOLDER_PERMISSION_INVALID", "DESK_DEFAULT_FOLDER_PERMISSION_INVALID"},
      {"nothing", "DESK_DEFAULT_FOLDER_PERMISSION_INVALID", "DESK_DEFAULT_FOLDER_PERMISSION_INVALID"},
  };
  for (const auto& c : cases) {
    // Preparing goes first, so its answer cannot be affected by a consent from the same row's
    // allow request.
    for (std::string_view op : {"prepare_default_folder", "allow_default_folder"}) {
      auto r = f.call(default_folder::req(op, "w1", c.permission));
      // A success gives its status and a failure its error id, folded into one string so that a
      // row can expect either.
      const std::string got = r ? std::string(r->at("result").at("status").as_string()) : r.error().id.value_or("");
      EXPECT_EQ(got, op == "allow_default_folder" ? c.allowed : c.prepared) << c.permission << " " << op;
    }
  }
  auto films = f.call(default_folder::req("prepare_default_folder", "w1", "films"));
  // rfind from position 0 tests for a prefix, so only the start of the message is fixed. It uses
  // the name the host gives the folder.
  EXPECT_EQ(films.error().message.rfind("동영상 폴더의 경로가 폴더가 아닙니다.", 0), 0u) << films.error().message;
  // The same permission gives "unavailable" for w1, so the window is checked before the folder.
  EXPECT_EQ(f.error_id(default_folder::req("prepare_default_folder", "gone", "docs")), "FILE_ACCESS_WINDOW_NOT_FOUND");
  f.core->store().read([&](const CoreState& s) {
    // An "unavailable" answer to an allow request counts as a success, yet it must not leave a
    // grant behind either.
    for (const auto& g : s.device.grants) EXPECT_NE(g.window_id, "w1");
  });
}

}  // namespace
}  // namespace qv::files
