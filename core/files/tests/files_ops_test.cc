// The files feature on a real temporary tree with links: escapes refused per operation with their
// errors and nothing outside the root changed; listing, reading, saving, creating, renaming, copying,
// moving and removing; client files and exports written in chunks at offsets.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "contract/core_request/core_request.h"
#include "core/state/binary_ops.h"
#include "core/entry/dispatch.h"
#include "core/files/files_feature.h"
#include "core/files/client_files.h"
#include "core/files/files_open.h"
#include "core/files/rooted_fs.h"
#include "core/files/tests/files_fixture.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/temp_dir.h"

namespace qv::files {
namespace {

namespace fs = std::filesystem;
using core::CoreState;
using namespace qv::files::testing;

TEST(FilesEscapes, EveryOperationRefusesWaysOutAndLeavesTheOutsideAlone) {
  Fixture f;
  const auto outside_before = tree(f.outside);
  struct Case {
    std::string op, fields, id;
  } cases[] = {
      {"files.read", R"("path":"../outside/secret.txt")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"/etc/passwd")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"out_link/secret.txt")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"out_file")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"a.txt\u0000x")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"sub\\b.txt")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"c:x")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"sub//b.txt")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.read", R"("path":"shelldata/state.json")", "FILE_PATH_PROTECTED"},
      {"files.list", R"("dir":"out_link")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.list", R"("dir":"..")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.list", R"("dir":"shelldata")", "FILE_PATH_PROTECTED"},
      {"files.write", R"("path":"out_link/new.txt","text":"x")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.write", R"("path":"dangling_out","text":"x","expected_revision":"0")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.write", R"("path":"in_link/new.txt","text":"x")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.write", R"("path":"bad:name.txt","text":"x")", "FILE_NAME_INVALID"},
      {"files.write", R"("path":"trailing. ","text":"x")", "FILE_NAME_INVALID"},
      {"files.write", R"("path":"CON.txt","text":"x")", "FILE_NAME_INVALID"},
      {"files.write", R"("path":"ctl\u0001.txt","text":"x")", "FILE_NAME_INVALID"},
      {"files.write", R"("path":"shelldata/x.txt","text":"x")", "FILE_PATH_PROTECTED"},
      {"files.mkdir", R"("parent":"out_link","name":"n")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.mkdir", R"("parent":"","name":"..")", "FILE_NAME_INVALID"},
      {"files.mkdir", R"("parent":"a.txt","name":"n")", "FILE_CREATE_PARENT_NOT_FOLDER"},
      {"files.rename", R"("path":"out_link","name":"n")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.rename", R"("path":"a.txt","name":"../x")", "FILE_NAME_INVALID"},
      {"files.rename", R"("path":"","name":"x")", "FILE_RENAME_ROOT_DENIED"},
      {"files.rename", R"("path":"shelldata","name":"x")", "FILE_PATH_PROTECTED"},
      {"files.path", R"("path":"../outside")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.reveal", R"("path":"out_link")", "FILE_PATH_OUTSIDE_ROOT"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.error_id(req(c.op, c.fields)), c.id) << c.op << " " << c.fields;

  // The multi-path operations answer per path.
  struct Multi {
    std::string op, fields, id;
  } multi[] = {
      {"files.remove", R"("paths":["out_link/secret.txt"],"permanent":true)", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.remove", R"("paths":["out_link"],"permanent":true)", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.remove", R"("paths":[""],"permanent":true)", "FILE_REMOVE_ROOT_DENIED"},
      {"files.remove", R"("paths":["shelldata"],"permanent":true)", "FILE_PATH_PROTECTED"},
      {"files.move", R"("paths":["out_link/secret.txt"],"destination":"")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.move", R"("paths":["a.txt"],"destination":"out_link")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.move", R"("paths":["a.txt"],"destination":"in_link")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.copy", R"("paths":["out_file"],"destination":"")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.copy", R"("paths":["a.txt"],"destination":"../outside")", "FILE_PATH_OUTSIDE_ROOT"},
      {"files.copy", R"("paths":["shelldata"],"destination":"sub")", "FILE_PATH_PROTECTED"},
      {"files.copy", R"("paths":["sub"],"destination":"sub")", "FILE_COPY_INTO_SELF"},
      {"files.copy", R"("paths":["a.txt"],"destination":"a.txt")", "FILE_DESTINATION_NOT_FOLDER"},
  };
  for (const auto& m : multi) {
    auto r = f.call(req(m.op, m.fields));
    ASSERT_TRUE(r) << m.op << " " << m.fields << ": " << r.error().id.value_or("");
    const json::Value& results = r->at("results");
    ASSERT_EQ(results.size(), 1u) << m.fields;
    ASSERT_TRUE(results[0].contains("error")) << m.fields;
    EXPECT_EQ(results[0].at("error").at("id").as_string(), m.id) << m.op << " " << m.fields;
  }
  EXPECT_EQ(tree(f.outside), outside_before);
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(get(f.data / "state.json"), "{}");
}

TEST(FilesEscapes, ALinkSwappedInAfterResolutionIsNotFollowed) {
  Fixture f;
  auto held = open_root(fs::canonical(f.root));
  ASSERT_TRUE(held);
  const fs::path resolved = fs::canonical(f.root) / "sub" / "b.txt";
  // Between the check and the action another program puts a link to the outside where sub was.
  fs::rename(f.root / "sub", f.root / "sub.old");
  fs::create_symlink(f.outside, f.root / "sub");
  auto entry = held->entry(resolved);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().os_code, ELOOP);
  auto opened = held->open(resolved, O_RDONLY);
  EXPECT_FALSE(opened);
}

TEST(FilesAccess, PermissionAndGrantChecks) {
  Fixture f;
  EXPECT_EQ(f.error_id(R"({"op":"files.write","window_id":"win","permission":"ro","path":"n.txt","text":""})"),
            "FILE_WRITE_READ_ONLY_PERMISSION");
  EXPECT_EQ(f.error_id(R"({"op":"files.read","window_id":"other","permission":"f","path":"a.txt"})"),
            "FILE_ACCESS_FOLDER_NOT_CHOSEN");
  EXPECT_EQ(f.error_id(R"({"op":"files.read","window_id":"gone","permission":"f","path":"a.txt"})"),
            "FILE_ACCESS_WINDOW_NOT_FOUND");
  EXPECT_EQ(f.error_id(R"({"op":"files.read","window_id":"win","permission":"pc","path":"a.txt"})"),
            "FILE_ACCESS_PC_SCOPE_FOLDER_REQUIRED");
  EXPECT_EQ(f.error_id(R"({"op":"files.mkdir","window_id":"win","permission":"pc","parent":"","name":"x"})"),
            "FILE_WRITE_READ_ONLY_PERMISSION");
  // The granted folder replaced by a link to another folder no longer serves.
  fs::rename(f.root, f.tmp.path / "moved");
  fs::create_symlink(f.tmp.path / "moved", f.root);
  EXPECT_EQ(f.error_id(req("files.read", R"("path":"a.txt")")), "FILE_ACCESS_ROOT_CHANGED");
  fs::remove(f.root);
  EXPECT_EQ(f.error_id(req("files.read", R"("path":"a.txt")")), "FILE_ACCESS_ROOT_NOT_FOUND");
}

// A stored root names the chosen folder however its separators and single-dot steps are written; any
// other step, or a letter of another case, is another folder.
TEST(FilesAccess, AStoredRootIsComparedByItsSteps) {
  struct Case {
    std::function<std::string(const fs::path&)> stored;
    const char* id;
  } cases[] = {
      {[](const fs::path& r) { return r.string(); }, "ok"},
      {[](const fs::path& r) { return (r.parent_path() / "." / r.filename()).string(); }, "ok"},
      {[](const fs::path& r) { return r.string() + "/."; }, "ok"},
      {[](const fs::path& r) { return r.parent_path().string() + "//" + r.filename().string() + "/"; }, "ok"},
      {[](const fs::path& r) { return (r / "sub" / "..").string(); }, "FILE_ACCESS_ROOT_CHANGED"},
  };
  for (const Case& c : cases) {
    std::string stored;
    Fixture f([&](CoreState& s) {
      for (auto& g : s.device.grants) g.root_path = stored = c.stored(fs::path(g.root_path));
    });
    EXPECT_EQ(f.error_id(req("files.read", R"("path":"a.txt")")), c.id) << stored;
  }
}

// The core's data folder must be looked at before anything near it is touched: a data folder that is
// gone or cannot be looked at fails the request, as a resolution and as an operation's own check.
TEST(FilesAccess, ADataFolderThatCannotBeLookedAtFailsTheChecks) {
  Fixture f;
  fs::create_symlink("loop", f.tmp.path / "loop");
  struct Case {
    fs::path data;
    const char* resolved;  // a resolution's error
    const char* checked;   // an operation's own check's error
  };
  const Case cases[] = {
      {f.tmp.path / "gone", "FILE_PATH_NOT_FOUND", "FILE_DATA_PATH_CHECK_NOT_FOUND"},
      {f.tmp.path / "loop", "FILE_PATH_IO", "FILE_DATA_PATH_CHECK_IO"},
      {f.data, "ok", "ok"},
  };
  for (const Case& c : cases) {
    Resolver r{c.data};
    auto resolved = r.under_root(f.root, "a.txt", false, false);
    EXPECT_EQ(resolved ? std::string("ok") : resolved.error().id.value_or(""), c.resolved) << c.data;
    auto checked = r.check_outside_data_folder(f.root / "a.txt");
    EXPECT_EQ(checked ? std::string("ok") : checked.error().id.value_or(""), c.checked) << c.data;
    if (!checked) {
      EXPECT_NE(checked.error().message.find(c.data.string()), std::string::npos) << checked.error().message;
      EXPECT_EQ(checked.error().details.size(), 1u) << c.data;
    }
  }
  // Through a request: the core's data folder gone, nothing under the root is read or changed.
  fs::remove_all(f.data);
  EXPECT_EQ(f.error_id(req("files.read", R"("path":"a.txt")")), "FILE_PATH_NOT_FOUND");
  auto removed = f.call(req("files.remove", R"("paths":["a.txt"],"permanent":true)"));
  ASSERT_TRUE(removed);
  ASSERT_TRUE(removed->at("results")[0].contains("error"));
  EXPECT_EQ(removed->at("results")[0].at("error").at("id").as_string(), "FILE_PATH_NOT_FOUND");
  EXPECT_TRUE(fs::exists(f.root / "a.txt"));
}

// A dangling link is judged by where the system would take it: a ".." of its target steps up from the
// folder a link really lies in, and a link reached through a link out of the root stays outside even
// when its own target names a place inside.
TEST(FilesAccess, DanglingLinksAreFollowedAsTheSystemFollowsThem) {
  Fixture f;
  const fs::path root = fs::canonical(f.root);
  fs::create_symlink("../out_link/../new.txt", root / "sub" / "up_through_link");
  fs::create_symlink(root / "new.txt", f.outside / "back_in");
  fs::create_symlink("sub/../new.txt", root / "fine");
  struct Case {
    const char* relative;
    const char* id;
    fs::path result;
  } cases[] = {
      {"sub/up_through_link", "FILE_PATH_OUTSIDE_ROOT", {}},
      {"out_link/back_in", "FILE_PATH_OUTSIDE_ROOT", {}},
      {"out_link/new.txt", "FILE_PATH_OUTSIDE_ROOT", {}},
      {"fine", "ok", root / "fine"},
      {"dangling_in", "ok", root / "dangling_in"},
  };
  Resolver r{f.data};
  for (const Case& c : cases) {
    auto resolved = r.under_root(root, c.relative, false, true);
    EXPECT_EQ(resolved ? std::string("ok") : resolved.error().id.value_or(""), c.id) << c.relative;
    if (resolved) EXPECT_EQ(*resolved, c.result) << c.relative;
  }
}

TEST(FilesList, SortsFoldersFirstSkipsDotsAndLinksOut) {
  Fixture f;
  fs::create_directories(f.root / "A");
  fs::create_directories(f.root / "z");
  put(f.root / "C.md", "c");
  put(f.root / "Read.md", "r");
  put(f.root / "read.md", "r");
  put(f.root / ".env", "e");
  auto r = f.call(req("files.list", R"("dir":"")"));
  ASSERT_TRUE(r) << r.error().id.value_or("");
  std::vector<std::string> names;
  for (const auto& e : r->at("entries").items()) names.emplace_back(e.at("name").as_string());
  // out_link, out_file and dangling_out lead out; dangling_in has no target; shelldata is the core's.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "in_link", "sub", "z", "a.txt", "C.md", "Read.md", "read.md"}));
  // A link to a folder inside the root is listed as the folder it leads to.
  EXPECT_EQ(r->at("entries")[1].at("kind").as_string(), "dir");
  EXPECT_EQ(r->at("entries")[1].at("size").as_uint(), 0u);
  const json::Value& a = r->at("entries")[4];
  EXPECT_EQ(a.at("path").as_string(), "a.txt");
  EXPECT_EQ(a.at("kind").as_string(), "file");
  EXPECT_EQ(a.at("size").as_uint(), 5u);
  EXPECT_EQ(a.at("modified").as_string().size(), 20u);
  auto sub = f.call(req("files.list", R"("dir":"sub")"));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->at("entries")[0].at("path").as_string(), "sub/b.txt");
  EXPECT_EQ(f.error_id(req("files.list", R"("dir":"a.txt")")), "FILE_LIST_DIRECTORY_IO");
}

// A listing holds only what can be opened through the path it gives: names with ":" or "\\" (files,
// folders and links alike) are left out, and every listed file reads.
TEST(FilesList, ListsOnlyNamesThatCanBeOpenedByTheirPaths) {
  Fixture f;
  put(f.root / "pick" / "plain.txt", "p");
  put(f.root / "pick" / "a:b.txt", "colon");
  put(f.root / "pick" / "back\\slash.txt", "backslash");
  put(f.root / "pick" / "c:d" / "inner.txt", "inner");
  fs::create_symlink("plain.txt", f.root / "pick" / "link:to.txt");
  fs::create_symlink("plain.txt", f.root / "pick" / "link.txt");
  auto r = f.call(req("files.list", R"("dir":"pick")"));
  ASSERT_TRUE(r) << r.error().id.value_or("");
  std::vector<std::string> paths;
  for (const auto& e : r->at("entries").items()) paths.emplace_back(e.at("path").as_string());
  EXPECT_EQ(paths, (std::vector<std::string>{"pick/link.txt", "pick/plain.txt"}));
  for (const std::string& path : paths) {
    auto read = f.call(req("files.read", R"("path":")" + path + R"(")"));
    EXPECT_TRUE(read) << path << ": " << (read ? "" : read.error().id.value_or(""));
  }
}

// A large folder (looked at in parts) lists every entry once, in the same order and with the same
// attributes as a small one: folders first, then by lower-case name, then by name.
TEST(FilesList, ALargeFolderListsEveryEntryOnceInOrder) {
  Fixture f;
  const fs::path big = f.root / "big";
  constexpr int kFiles = 9000;
  std::map<int, int> made_as;  // number in the name -> the step that made it
  for (int i = 0; i < kFiles; ++i) {
    made_as[i * 7919 % kFiles] = i;
    const std::string n = std::to_string(i * 7919 % kFiles);
    put(big / ((i % 3 == 0 ? "Item-" : "item-") + n + ".txt"), std::string(static_cast<std::size_t>(i % 5), 'x'));
  }
  fs::create_directories(big / "Zeta");
  fs::create_directories(big / "alpha");
  fs::create_symlink("alpha", big / "Link");
  put(big / "Ärger.md", "ä");
  auto r = f.call(req("files.list", R"("dir":"big")"));
  ASSERT_TRUE(r) << r.error().message;
  const auto& entries = r->at("entries");
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kFiles + 4));
  // The link to a folder is a folder.
  EXPECT_EQ(entries[0].at("name").as_string(), "alpha");
  EXPECT_EQ(entries[1].at("name").as_string(), "Link");
  EXPECT_EQ(entries[2].at("name").as_string(), "Zeta");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].at("kind").as_string(), "dir") << i;
  EXPECT_EQ(entries[kFiles + 3].at("name").as_string(), "Ärger.md") << "non-ASCII letters sort after ASCII ones";
  std::set<std::string> seen;
  std::string previous;
  for (std::size_t i = 3; i < entries.size(); ++i) {
    const std::string name(entries[i].at("name").as_string());
    EXPECT_EQ(entries[i].at("path").as_string(), "big/" + name);
    EXPECT_EQ(entries[i].at("kind").as_string(), "file") << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (i > 3 && i < entries.size() - 1) EXPECT_LT(previous, key) << name;
    previous = key;
    if (name.starts_with("item-") || name.starts_with("Item-")) {
      const int made = made_as.at(std::stoi(name.substr(5)));
      EXPECT_EQ(entries[i].at("size").as_uint(), static_cast<std::uint64_t>(made % 5)) << name;
    }
  }
}

TEST(FilesList, PcRootsAndPcPaths) {
  Fixture f;
  f.host->roots = {core::PcRoot{"documents", "문서", f.root / "sub", core::PcRoot::Kind::Known},
                   core::PcRoot{"music", "음악", f.tmp.path / "nope", core::PcRoot::Kind::Known}};
  auto top = f.call(R"({"op":"files.list","window_id":"win","permission":"pc","dir":""})");
  ASSERT_TRUE(top) << top.error().id.value_or("");
  ASSERT_EQ(top->at("entries").size(), 1u);
  EXPECT_EQ(json::to_string(top->at("entries")[0]),
            R"({"name":"문서","path":"documents","kind":"dir","size":0,"modified":"","root_kind":"known"})");
  auto docs = f.call(R"({"op":"files.list","window_id":"win","permission":"pc","dir":"documents"})");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->at("entries")[0].at("path").as_string(), "documents/b.txt");
  auto missing = f.call(R"({"op":"files.list","window_id":"win","permission":"pc","dir":"videos"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().id.value_or(""), "FILE_PC_ROOT_NOT_FOUND");
  EXPECT_EQ(missing.error().details, (std::vector<std::string>{"pc_root_id: videos"}));
  EXPECT_EQ(f.error_id(R"({"op":"files.write","window_id":"win","permission":"pc","path":"x","text":""})"),
            "FILE_WRITE_READ_ONLY_PERMISSION");
}

TEST(FilesReadWrite, RevisionsSavesConflictsAndLimits) {
  Fixture f;
  auto read = f.call(req("files.read", R"("path":"a.txt")"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("text").as_string(), "alpha");
  const std::string rev(read->at("revision").as_string());
  EXPECT_EQ(rev.size(), 16u);
  // A save with the revision read replaces the content; a stale revision is a conflict.
  auto saved = f.call(req("files.write", R"("path":"a.txt","text":"beta","expected_revision":")" + rev + "\""));
  ASSERT_TRUE(saved) << saved.error().id.value_or("");
  EXPECT_EQ(get(f.root / "a.txt"), "beta");
  EXPECT_EQ(f.error_id(req("files.write", R"("path":"a.txt","text":"gamma","expected_revision":")" + rev + "\"")),
            "FILE_SAVE_REVISION_CHANGED");
  EXPECT_EQ(get(f.root / "a.txt"), "beta");
  EXPECT_EQ(f.error_id(req("files.write", R"("path":"gone.txt","text":"x","expected_revision":")" + rev + "\"")),
            "FILE_SAVE_FILE_DELETED");
  EXPECT_FALSE(fs::exists(f.root / "gone.txt"));
  // A new file never replaces an existing one.
  EXPECT_EQ(f.error_id(req("files.write", R"("path":"a.txt","text":"x")")), "FILE_CREATE_FILE_NAME_TAKEN");
  auto made = f.call(req("files.write", R"("path":"sub/new.txt","text":"")"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->at("revision").as_string(), "e3b0c44298fc1c14");
  EXPECT_EQ(f.error_id(req("files.write", R"("path":"nofolder/new.txt","text":"")")), "FILE_PATH_NOT_FOUND");
  // No temporary file is left beside the targets.
  for (const auto& e : fs::directory_iterator(f.root / "sub")) EXPECT_EQ(e.path().extension(), ".txt");
  // Size limit and text check.
  put(f.root / "big.txt", std::string(kReadSizeLimit, 'a'));
  EXPECT_EQ(f.error_id(req("files.read", R"("path":"big.txt")")), "ok");
  put(f.root / "big.txt", std::string(kReadSizeLimit + 1, 'a'));
  auto big = f.call(req("files.read", R"("path":"big.txt")"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().id.value_or(""), "FILE_READ_TOO_LARGE");
  EXPECT_NE(big.error().message.find("5MB"), std::string::npos);
  put(f.root / "utf16.txt", std::string("\xff\xfe\x41\x00", 4));
  EXPECT_EQ(f.error_id(req("files.read", R"("path":"utf16.txt")")), "FILE_READ_NOT_TEXT");
  // A link inside the root reads its target.
  auto via = f.call(req("files.read", R"("path":"in_link/b.txt")"));
  ASSERT_TRUE(via);
  EXPECT_EQ(via->at("text").as_string(), "beta");
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(json::to_string(f.events[1]),
            R"({"event":"files.changed","root":")" + f.root.string() + R"(","changes":[{"to":"sub/new.txt"}]})");
}

// Saves as an ordinary user would make them: the tests may run as root, who may write every file, so
// each case is saved by a child process running as "nobody" over files and folders of its own or of root.
TEST(FilesReadWrite, ASaveKeepsToTheFilesPermissionsOwnerAndFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files of two users needs root";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  struct Case {
    const char* folder;
    bool folder_is_users;  // else root's, 0755: the user can make no file there
    mode_t file_mode;
    bool file_is_users;
    const char* outcome;  // the error id, or "ok"
  };
  const Case cases[] = {
      {"readonly", true, 0444, true, "FILE_SAVE_WRITE_IO"},  // the user's own read-only file
      {"own", true, 0640, true, "ok"},                       // replaced, with its bits
      {"fixed_folder", false, 0666, false, "ok"},            // written in place
      {"foreign_file", true, 0666, false, "ok"},             // root keeps the file
  };
  test_support::TempDir dir("qv-files-save");
  const fs::path root = fs::canonical(dir.path);
  fs::permissions(root, fs::perms(0755));
  fs::create_directories(root / "data");
  for (const Case& c : cases) {
    fs::create_directories(root / c.folder);
    put(root / c.folder / "f.txt", "old");
    ASSERT_EQ(::chmod((root / c.folder / "f.txt").c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod((root / c.folder).c_str(), 0755), 0);
    if (c.file_is_users) {
      ASSERT_EQ(::chown((root / c.folder / "f.txt").c_str(), kNobody, kNogroup), 0);
    }
    if (c.folder_is_users) {
      ASSERT_EQ(::chown((root / c.folder).c_str(), kNobody, kNogroup), 0);
    }
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    if (::access(root.c_str(), X_OK) != 0) ::_exit(3);  // a temporary folder other users cannot enter
    Resolver r{root / "data"};
    std::string lines;
    for (const Case& c : cases) {
      auto saved = write_file_text(r, root, std::string(c.folder) + "/f.txt", "new", file_revision("old"));
      lines += (saved ? std::string("ok") : saved.error().id.value_or("?")) + "\n";
    }
    (void)!::write(out[1], lines.data(), lines.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string lines;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << root << " cannot be entered by other users";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::istringstream got(lines);
  for (const Case& c : cases) {
    std::string outcome;
    std::getline(got, outcome);
    EXPECT_EQ(outcome, c.outcome) << c.folder;
    const fs::path file = root / c.folder / "f.txt";
    EXPECT_EQ(get(file), std::string_view(c.outcome) == "ok" ? "new" : "old") << c.folder;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.file_mode) << c.folder;
    EXPECT_EQ(st.st_uid, c.file_is_users ? kNobody : 0u) << c.folder;
    // No temporary file stays beside it.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(root / c.folder)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1u) << c.folder;
  }
}

// A disk that takes no more bytes (here: a child process whose files may grow to 2 bytes) fails the
// write with the content step's error, and the file saved over keeps what it held.
TEST(FilesReadWrite, AWriteThatRunsOutOfRoomKeepsTheFileAsItWas) {
  test_support::TempDir dir("qv-files-full");
  const fs::path root = fs::canonical(dir.path);
  fs::create_directories(root / "data");
  put(root / "old.txt", "old");
  struct Case {
    const char* path;
    std::optional<std::string> revision;
    const char* id;
    const char* left;  // the file's content afterwards, or nullptr for no file
  } cases[] = {
      {"old.txt", file_revision("old"), "FILE_SAVE_WRITE_IO", "old"},
      {"new.txt", std::nullopt, "FILE_CREATE_FILE_CONTENT_WRITE_IO", nullptr},
  };
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {2, 2};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    Resolver r{root / "data"};
    std::string lines;
    for (const Case& c : cases) {
      auto w = write_file_text(r, root, c.path, "longer text", c.revision);
      lines += (w ? std::string("ok") : w.error().id.value_or("?")) + "\n";
    }
    (void)!::write(out[1], lines.data(), lines.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string lines;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::istringstream got(lines);
  for (const Case& c : cases) {
    std::string id;
    std::getline(got, id);
    EXPECT_EQ(id, c.id) << c.path;
    if (c.left) EXPECT_EQ(get(root / c.path), c.left) << c.path;
    else EXPECT_FALSE(fs::exists(root / c.path)) << c.path;
  }
  // Nothing but the old file and the data folder stays.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"data", "old.txt"}));
}

// Saves on a disk with no room left, as an ordinary user makes them: a child process with a small file
// system of its own fills it up and saves as "nobody" into a folder of its own (the temporary file's
// way) and into one of root's (where the file itself is written). A text that needs more room than
// the file has fails and leaves the old content whole; one that fits in the file's room is saved.
TEST(FilesReadWrite, ASaveOnAFullDiskLeavesTheOldContent) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  const std::string old_text(10 * 1024, 'o');
  struct Case {
    const char* folder;
    bool folder_is_users;
    std::string text;
    const char* outcome;  // the error id or "ok", then what the file holds afterwards
  };
  const Case cases[] = {
      {"fixed", false, std::string(20 * 1024, 'n'), "FILE_SAVE_WRITE_IO old"},
      {"own", true, std::string(20 * 1024, 'n'), "FILE_SAVE_WRITE_IO old"},
      {"fixed_shorter", false, std::string(3 * 1024, 's'), "ok new"},
  };
  test_support::TempDir dir("qv-files-full-disk");
  const fs::path root = fs::canonical(dir.path);
  fs::permissions(root, fs::perms(0755));
  auto run = test_support::run_on_small_disk(root, 256 * 1024, [&]() -> std::string {
    fs::create_directories(root / "data");
    for (const Case& c : cases) {
      fs::create_directories(root / c.folder);
      put(root / c.folder / "f.txt", old_text);
      if (::chown((root / c.folder / "f.txt").c_str(), kNobody, kNogroup) != 0) return "chown failed";
      if (c.folder_is_users && ::chown((root / c.folder).c_str(), kNobody, kNogroup) != 0) return "chown failed";
    }
    if (!test_support::fill_disk(root / "filler")) return "the disk did not fill";
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) return "setuid failed";
    if (::access(root.c_str(), X_OK) != 0) return "closed";  // a temporary folder other users cannot enter
    Resolver r{root / "data"};
    std::string lines;
    for (const Case& c : cases) {
      const fs::path file = root / c.folder / "f.txt";
      auto saved = write_file_text(r, root, std::string(c.folder) + "/f.txt", c.text, file_revision(old_text));
      const std::string now = get(file);
      lines += (saved ? std::string("ok") : saved.error().id.value_or("?")) + " " +
               (now == old_text ? "old" : now == c.text ? "new" : "other:" + std::to_string(now.size())) + "\n";
    }
    return lines;
  });
  if (!run.started) GTEST_SKIP() << "no file system of its own could be mounted here";
  ASSERT_TRUE(run.ok()) << run.status << " " << run.text;
  if (run.text == "closed") GTEST_SKIP() << root << " cannot be entered by other users";
  std::istringstream got(run.text);
  for (const Case& c : cases) {
    std::string outcome;
    std::getline(got, outcome);
    EXPECT_EQ(outcome, c.outcome) << c.folder << "\n" << run.text;
  }
}

TEST(FilesChange, MkdirRenameCopyMoveRemove) {
  Fixture f;
  auto made = f.call(req("files.mkdir", R"("parent":"sub","name":"n")"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->at("path").as_string(), "sub/n");
  EXPECT_EQ(f.error_id(req("files.mkdir", R"("parent":"sub","name":"n")")), "FILE_CREATE_FOLDER_NAME_TAKEN");
  auto renamed = f.call(req("files.rename", R"("path":"sub/b.txt","name":"c.txt")"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->at("to").as_string(), "sub/c.txt");
  EXPECT_EQ(f.error_id(req("files.rename", R"("path":"sub/c.txt","name":"n")")), "FILE_RENAME_NAME_TAKEN");
  EXPECT_EQ(f.error_id(req("files.rename", R"("path":"sub/c.txt","name":"c.txt")")), "ok");
  // Copies into the same folder take the first free copy name; folders are not split at a dot.
  put(f.root / "notes.old" / "x", "x");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(f.call(req("files.copy", R"("paths":["a.txt","notes.old"],"destination":"")")));
  EXPECT_EQ(get(f.root / "a - 복사본.txt"), "alpha");
  EXPECT_EQ(get(f.root / "a - 복사본 (2).txt"), "alpha");
  EXPECT_EQ(get(f.root / "notes.old - 복사본" / "x"), "x");
  put(f.root / ".env", "e");
  ASSERT_TRUE(f.call(req("files.copy", R"("paths":[".env"],"destination":"")")));
  EXPECT_TRUE(fs::exists(f.root / ".env - 복사본"));
  // A folder holding a link is copied up to the link, which is refused.
  fs::create_directories(f.root / "withlink");
  fs::create_symlink(f.outside, f.root / "withlink" / "l");
  auto linked = f.call(req("files.copy", R"("paths":["withlink"],"destination":"sub")"));
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->at("results")[0].at("error").at("id").as_string(), "FILE_PATH_OUTSIDE_ROOT");
  // Moves: a taken name is refused, the own folder is not.
  put(f.root / "sub" / "a.txt", "other");
  auto moved = f.call(req("files.move", R"("paths":["a.txt","sub/c.txt"],"destination":"sub")"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->at("results")[0].at("error").at("id").as_string(), "FILE_MOVE_NAME_TAKEN");
  EXPECT_EQ(json::to_string(moved->at("results")[1].at("ok")), R"({"from":"sub/c.txt","to":"sub/c.txt"})");
  EXPECT_EQ(get(f.root / "a.txt"), "alpha");
  auto into = f.call(req("files.move", R"("paths":["a.txt"],"destination":"sub/n")"));
  ASSERT_TRUE(into);
  EXPECT_EQ(get(f.root / "sub" / "n" / "a.txt"), "alpha");
  // Removal: nested paths go with their parent; trash refusals keep the item.
  auto removed = f.call(req("files.remove", R"("paths":["sub","sub/n/a.txt"],"permanent":true)"));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->at("results").size(), 1u);
  EXPECT_FALSE(fs::exists(f.root / "sub"));
  EXPECT_TRUE(fs::exists(f.outside / "secret.txt"));
  f.desktop->refuse = true;
  auto refused = f.call(req("files.remove", R"("paths":["notes.old"],"permanent":false)"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("results")[0].at("error").at("id").as_string(), "FILE_REMOVE_TRASH_UNAVAILABLE");
  EXPECT_TRUE(fs::exists(f.root / "notes.old"));
  f.desktop->refuse = false;
  ASSERT_TRUE(f.call(req("files.remove", R"("paths":["notes.old"],"permanent":false)")));
  EXPECT_TRUE(fs::exists(f.tmp.path / "bin" / "notes.old"));
  auto path = f.call(req("files.path", R"("path":"a - 복사본.txt")"));
  ASSERT_TRUE(path) << path.error().id.value_or("") << path.error().message;
  EXPECT_EQ(path->at("text").as_string(), (f.root / "a - 복사본.txt").string());
  EXPECT_EQ(f.error_id(req("files.reveal", R"("path":"")")), "ok");
  EXPECT_EQ(f.desktop->revealed.back(), f.root.string());
}

TEST(ClientFiles, PickReadReleaseAndExportsInChunks) {
  Fixture f;
  put(f.tmp.path / "pick" / "photo.JPG", "jpegbytes");
  put(f.tmp.path / "pick" / "data.qvx", "qvx");
  f.host->picked = std::vector<fs::path>{f.tmp.path / "pick" / "photo.JPG", f.tmp.path / "pick" / "data.qvx"};
  auto picked = f.call(
      R"({"op":"files.pick","window_id":"win","accept":[{"mime":"application/x-qv","extensions":[".QVX"]}],"multiple":true})");
  ASSERT_TRUE(picked) << picked.error().id.value_or("");
  const json::Value& files = picked->at("files");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("mime").as_string(), "image/jpeg");
  EXPECT_EQ(files[1].at("mime").as_string(), "application/x-qv");
  const std::string id(files[0].at("id").as_string());
  core::BinaryRequest read{"files.read_bytes", "win", id, 0, {}};
  auto bytes = core::dispatch_binary_operation(*f.core, read);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "jpegbytes");
  read.window_id = "other";
  EXPECT_EQ(core::dispatch_binary_operation(*f.core, read).error().id.value_or(""), "FILE_CLIENT_INPUT_NOT_OWNED");
  // A folder among the chosen items fails the whole pick.
  f.host->picked = std::vector<fs::path>{f.tmp.path / "pick"};
  EXPECT_EQ(f.error_id(R"({"op":"files.pick","window_id":"win","accept":[],"multiple":false})"),
            "FILE_CLIENT_PICK_NOT_FILE");
  f.host->picked.reset();
  auto cancelled = f.call(R"({"op":"files.pick","window_id":"win","accept":[],"multiple":false})");
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->at("cancelled").as_bool());
  // A file opened through the permission.
  auto opened = f.call(R"({"op":"client.file_open","window_id":"win","permission":"f","path":"a.txt"})");
  ASSERT_TRUE(opened) << opened.error().id.value_or("");
  EXPECT_EQ(opened->at("file").at("mime").as_string(), "text/plain");
  EXPECT_EQ(f.error_id(R"({"op":"client.file_open","window_id":"win","permission":"f","path":"out_file"})"),
            "FILE_PATH_OUTSIDE_ROOT");

  // An export written out of order, then closed over an existing target.
  const fs::path target = f.tmp.path / "save" / "out.bin";
  put(target, "old content");
  f.host->save_to = target;
  auto begun = f.call(R"({"op":"files.save_prompt","window_id":"win","suggested_name":"out.bin","mime":"x/y"})");
  ASSERT_TRUE(begun) << begun.error().id.value_or("");
  const std::string sink(begun->at("file_id").as_string());
  core::BinaryRequest w{"export.write", "win", sink, 3, "def"};
  ASSERT_TRUE(core::dispatch_binary_operation(*f.core, w));
  w.offset = 0;
  w.body = "abc";
  ASSERT_TRUE(core::dispatch_binary_operation(*f.core, w));
  w.window_id = "other";
  EXPECT_EQ(core::dispatch_binary_operation(*f.core, w).error().id.value_or(""), "FILE_CLIENT_EXPORT_ID_NOT_OWNED");
  EXPECT_EQ(get(target), "old content");  // untouched until the close
  ASSERT_TRUE(f.call(R"({"op":"export.close","window_id":"win","sink_id":")" + sink + "\"}"));
  EXPECT_EQ(get(target), "abcdef");
  core::BinaryRequest back{"files.read_bytes", "win", sink, 0, {}};
  EXPECT_EQ(*core::dispatch_binary_operation(*f.core, back), "abcdef");
  EXPECT_EQ(f.error_id(R"({"op":"export.close","window_id":"win","sink_id":")" + sink + "\"}"),
            "FILE_CLIENT_EXPORT_ID_NOT_OWNED");
  // Truncation, then an abort that leaves the target as it was; release drops what the window held.
  auto second = f.call(R"({"op":"export.begin","window_id":"win","suggested_name":"out.bin","mime":"x/y"})");
  ASSERT_TRUE(second);
  const std::string sink2(second->at("sink_id").as_string());
  ASSERT_TRUE(f.call(R"({"op":"export.truncate","window_id":"win","sink_id":")" + sink2 + R"(","size":2})"));
  ASSERT_TRUE(f.call(R"({"op":"export.abort","window_id":"win","sink_id":")" + sink2 + "\"}"));
  EXPECT_EQ(get(target), "abcdef");
  auto third = f.call(R"({"op":"export.begin","window_id":"win","suggested_name":"out.bin","mime":"x/y"})");
  ASSERT_TRUE(third);
  ASSERT_TRUE(f.call(R"({"op":"client.release","window_id":"win"})"));
  std::size_t temps = 0;
  for (const auto& e : fs::directory_iterator(target.parent_path())) temps += e.path().filename() != "out.bin";
  EXPECT_EQ(temps, 0u);
  EXPECT_EQ(core::dispatch_binary_operation(*f.core, back).error().id.value_or(""), "FILE_CLIENT_INPUT_NOT_OWNED");
  f.host->save_to.reset();
  auto dismissed = f.call(R"({"op":"export.begin","window_id":"win","suggested_name":"x","mime":"x/y"})");
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(dismissed->at("cancelled").as_bool());
}

// Exports still open when the client files are dropped (the core shutting down) leave no temporary file
// behind, also when one of them is already gone.
// A named pipe in the granted folder (or one put where a picked file was) is no file to read: the
// requests answer at once instead of waiting for a writer that never comes, holding the core.
TEST(FilesReadWrite, ANamedPipeIsRefusedWithoutWaiting) {
  Fixture f;
  ASSERT_EQ(::mkfifo((f.root / "pipe").c_str(), 0666), 0);
  EXPECT_EQ(f.error_id(req("files.read", R"("path":"pipe")")), "FILE_READ_IO");
  EXPECT_EQ(f.error_id(req("files.write", R"("path":"pipe","text":"x","expected_revision":")" +
                                              file_revision("") + "\"")),
            "FILE_SAVE_READ_IO");
  auto copied = f.call(req("files.copy", R"("paths":["pipe"],"destination":"sub")"));
  ASSERT_TRUE(copied);
  ASSERT_TRUE(copied->at("results")[0].contains("error"));
  EXPECT_EQ(copied->at("results")[0].at("error").at("id").as_string(), "FILE_COPY_ENTRY_OPEN_FILE_IO");
  // Picked as a file, a pipe by the time it is read.
  put(f.tmp.path / "pick" / "in.txt", "x");
  f.host->picked = std::vector<fs::path>{f.tmp.path / "pick" / "in.txt"};
  auto picked = f.call(R"({"op":"files.pick","window_id":"win","accept":[],"multiple":false})");
  ASSERT_TRUE(picked) << picked.error().id.value_or("");
  fs::remove(f.tmp.path / "pick" / "in.txt");
  ASSERT_EQ(::mkfifo((f.tmp.path / "pick" / "in.txt").c_str(), 0666), 0);
  core::BinaryRequest read{"files.read_bytes", "win", std::string(picked->at("files")[0].at("id").as_string()), 0, {}};
  auto bytes = core::dispatch_binary_operation(*f.core, read);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().id.value_or(""), "FILE_CLIENT_READ_IO");
  // The pipe and the folder it was to be copied into are as they were.
  EXPECT_TRUE(fs::is_fifo(f.root / "pipe"));
  EXPECT_EQ(tree(f.root / "sub"), (std::map<std::string, std::string>{{"b.txt", "beta"}}));
}

TEST(ClientFiles, UnfinishedExportsAreDeletedWhenDropped) {
  Fixture f;
  const fs::path folder = f.tmp.path / "save";
  fs::create_directories(folder);
  f.host->save_to = folder / "out.bin";
  auto clients = std::make_unique<ClientFiles>(*f.core);
  auto first = clients->begin_export("win", "out.bin", "x/y", false);
  auto second = clients->begin_export("win", "out.bin", "x/y", false);
  ASSERT_TRUE(first && *first && second && *second);
  ASSERT_TRUE(clients->write_export("win", **first, 0, "abc"));
  std::vector<fs::path> temps;
  for (const auto& e : fs::directory_iterator(folder)) temps.push_back(e.path());
  ASSERT_EQ(temps.size(), 2u);
  fs::remove(temps[0]);
  clients.reset();
  EXPECT_TRUE(fs::is_empty(folder));
}

// Batches of copies and moves: a folder and what lies inside it go once, however the inner path is
// written; a destination that is not a folder fails every entry alike and touches nothing.
TEST(FilesChange, BatchesKeepOnlyTopLevelEntries) {
  Fixture f;
  fs::create_directories(f.root / "dest");
  struct Case {
    const char* op;
    const char* paths;
    std::size_t entries;
  } cases[] = {
      {"files.copy", R"(["sub","sub/b.txt"])", 1},
      {"files.copy", R"(["sub/b.txt","sub"])", 1},
      {"files.copy", R"(["sub","sub//b.txt"])", 1},
      {"files.copy", R"(["sub","sub/./b.txt"])", 1},
      {"files.move", R"(["sub","sub/b.txt"])", 1},
  };
  for (const Case& c : cases) {
    auto r = f.call(req(c.op, std::string(R"("paths":)") + c.paths + R"(,"destination":"dest")"));
    ASSERT_TRUE(r) << c.op << " " << c.paths << ": " << r.error().id.value_or("");
    EXPECT_EQ(r->at("results").size(), c.entries) << c.op << " " << c.paths << ": " << json::to_string(*r);
    EXPECT_EQ(get(f.root / "dest" / "sub" / "b.txt"), "beta") << c.op << " " << c.paths;
    EXPECT_FALSE(fs::exists(f.root / "dest" / "b.txt")) << c.op << " " << c.paths;
    if (std::string_view(c.op) == "files.copy") fs::remove_all(f.root / "dest" / "sub");
  }
  // Into a file: one failure per kept entry, all alike; nothing copied.
  put(f.root / "c.txt", "gamma");
  auto r = f.call(req("files.copy", R"("paths":["a.txt","c.txt"],"destination":"a.txt")"));
  ASSERT_TRUE(r);
  const json::Value& results = r->at("results");
  ASSERT_EQ(results.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].at("error").at("id").as_string(), "FILE_DESTINATION_NOT_FOLDER");
    EXPECT_EQ(json::to_string(results[i].at("error")), json::to_string(results[0].at("error")));
  }
  EXPECT_EQ(get(f.root / "a.txt"), "alpha");
  EXPECT_EQ(get(f.root / "c.txt"), "gamma");
}

}  // namespace
}  // namespace qv::files
