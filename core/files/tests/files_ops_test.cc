// The files feature on a real temporary tree with links: escapes refused per operation with their
// errors and nothing outside the root changed; listing, reading, saving, creating, renaming, copying,
// moving and removing; client files and exports written in chunks at offsets.
#include <gtest/gtest.h>
#include <fcntl.h>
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
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"

namespace qv::files {
namespace {

namespace fs = std::filesystem;
using core::CoreState;

class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, core::ChangeMarks) override { return Ok(); }
};

class FakeDesktop : public Desktop {
 public:
  Result<void, TrashFailure> trash(const fs::path& p) override {
    trashed.push_back(p);
    if (refuse) return Err(TrashFailure{false, "no trash here"});
    std::error_code ec;
    fs::rename(p, bin / p.filename(), ec);
    return Ok();
  }
  Result<void, IoError> open_path(const std::string&) override { return Ok(); }
  Result<void, IoError> reveal_path(const std::string& p) override {
    revealed.push_back(p);
    return Ok();
  }
  fs::path bin;
  bool refuse = false;
  std::vector<fs::path> trashed;
  std::vector<std::string> revealed;
};

class Host : public core::ShellHost {
 public:
  std::optional<std::vector<fs::path>> pick_files(const std::vector<FileFilter>&, bool) override { return picked; }
  std::optional<fs::path> host_pick_save_path(const std::string&, const std::string&) override { return save_to; }
  std::vector<core::PcRoot> host_known_folders() override { return roots; }
  std::optional<fs::path> pick_folder() override { return picked_folder; }
  std::optional<fs::path> picked_folder;
  std::optional<std::vector<fs::path>> picked;
  std::optional<fs::path> save_to;
  std::vector<core::PcRoot> roots;
};

void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry below a folder (links not followed) with its kind and content.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "dir";
    else out[rel] = get(it->path());
  }
  return out;
}

struct Fixture {
  test_support::TempDir tmp{"qv-files"};
  fs::path root, outside, data;
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<core::Core> core;
  std::shared_ptr<FilesFeature> feature;
  std::vector<json::Value> events;

  // `more` adds to the state before the core starts.
  explicit Fixture(const std::function<void(CoreState&)>& more = {}) {
    root = tmp.path / "root";
    outside = tmp.path / "outside";
    data = root / "shelldata";
    put(root / "a.txt", "alpha");
    put(root / "sub" / "b.txt", "beta");
    put(outside / "secret.txt", "secret");
    put(data / "state.json", "{}");
    fs::create_directories(tmp.path / "bin");
    fs::create_symlink("sub", root / "in_link");
    fs::create_symlink(outside, root / "out_link");
    fs::create_symlink(outside / "secret.txt", root / "out_file");
    fs::create_symlink(outside / "nothere.txt", root / "dangling_out");
    fs::create_symlink("missing.txt", root / "dangling_in");
    desktop->bin = tmp.path / "bin";
    CoreState s;
    s.shared.apps = {core::testing::test_app("a", 1)};
    s.shared.app_versions = {core::testing::test_app_version(
        "a", 1,
        R"("requires":{"blocks":36,"modules":{"files":2,"client":7}},"client":{"runtime":"javascript","entry":{"id":"main","version":1}},"permissions":[{"module":"files","id":"f","access":"readwrite","label":"F"},{"module":"files","id":"ro","access":"read","label":"R"},{"module":"files","id":"pc","access":"read","label":"P","scope":"pc"}])")};
    s.shared.windows = {core::AppWindow{"win", "d1", "a", 1}, core::AppWindow{"other", "d1", "a", 1}};
    s.device.grants = {core::Grant{"win", "f", root.string(), "root", "t"},
                       core::Grant{"win", "ro", root.string(), "root", "t"}};
    s.device.pc_access = {core::PcAccess{"a", "pc", "t"}};
    if (more) more(s);
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_data_dir(data);
    core->set_host(host);
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind == "files.changed") events.push_back(core::event_value(e));
    });
    feature = attach_files(*core, desktop);
  }

  Result<json::Value, CoreError> call(std::string_view request_text) {
    auto value = json::parse(request_text);
    EXPECT_TRUE(value) << request_text;
    auto request = core_request::read_core_request(*value);
    EXPECT_TRUE(request) << request_text;
    auto reply = core::run_core_request(*core, std::move(*request));
    if (!reply) return Err(reply.error());
    return *json::parse(core_request::write_core_response(*reply));
  }
  std::string error_id(std::string_view request_text) {
    auto r = call(request_text);
    return r ? std::string("ok") : r.error().id.value_or("");
  }
};

std::string req(std::string_view op, std::string_view fields) {
  return std::string(R"({"op":")") + std::string(op) + R"(","window_id":"win","permission":"f",)" + std::string(fields) + "}";
}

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
  EXPECT_EQ(names, (std::vector<std::string>{"A", "sub", "z", "a.txt", "C.md", "in_link", "Read.md", "read.md"}));
  // A link to a folder is not itself a folder.
  EXPECT_EQ(r->at("entries")[5].at("kind").as_string(), "file");
  const json::Value& a = r->at("entries")[3];
  EXPECT_EQ(a.at("path").as_string(), "a.txt");
  EXPECT_EQ(a.at("kind").as_string(), "file");
  EXPECT_EQ(a.at("size").as_uint(), 5u);
  EXPECT_EQ(a.at("modified").as_string().size(), 20u);
  auto sub = f.call(req("files.list", R"("dir":"sub")"));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->at("entries")[0].at("path").as_string(), "sub/b.txt");
  EXPECT_EQ(f.error_id(req("files.list", R"("dir":"a.txt")")), "FILE_LIST_DIRECTORY_IO");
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
  EXPECT_EQ(entries[0].at("name").as_string(), "alpha");
  EXPECT_EQ(entries[1].at("name").as_string(), "Zeta");
  EXPECT_EQ(entries[kFiles + 3].at("name").as_string(), "Ärger.md") << "non-ASCII letters sort after ASCII ones";
  std::set<std::string> seen;
  std::string previous;
  for (std::size_t i = 2; i < entries.size(); ++i) {
    const std::string name(entries[i].at("name").as_string());
    EXPECT_EQ(entries[i].at("path").as_string(), "big/" + name);
    EXPECT_EQ(entries[i].at("kind").as_string(), "file") << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (i > 2 && i < entries.size() - 1) EXPECT_LT(previous, key) << name;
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

}  // namespace
}  // namespace qv::files

namespace qv::files {
namespace {

// The system desktop's trash on a real folder: the item moves into the freedesktop trash of the data home.
TEST(SystemDesktop, TrashMovesTheItemIntoTheTrashFolder) {
  test_support::TempDir tmp{"qv-files-trash"};
  const fs::path home = tmp.path / "xdg";
  fs::create_directories(home);
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  put(tmp.path / "doomed.txt", "bye");
  auto desktop = system_desktop();
  auto trashed = desktop->trash(tmp.path / "doomed.txt");
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(trashed) << trashed.error().text;
  EXPECT_FALSE(fs::exists(tmp.path / "doomed.txt"));
  EXPECT_EQ(get(home / "Trash" / "files" / "doomed.txt"), "bye");
  EXPECT_TRUE(fs::exists(home / "Trash" / "info" / "doomed.txt.trashinfo"));
  // An item that is not there is refused, not reported as trashed.
  auto missing = desktop->trash(tmp.path / "never.txt");
  EXPECT_FALSE(missing);
}


namespace open_files {

constexpr std::string_view kRequires = R"("requires":{"blocks":36,"modules":{"files":2}})";

// "viewer" opens md and txt files through its "doc" permission; "fixed" writes over the path it gets;
// "plain" opens nothing; "old" has lost its current version.
void add_apps(CoreState& s) {
  s.shared.workspaces.push_back(layout::Workspace{"ws", "작업", "t", "t"});
  layout::Desktop d;
  d.id = "d1";
  d.workspace_id = "ws";
  d.name = "1";
  s.shared.desktops.push_back(d);
  s.shared.apps.push_back(core::testing::test_app("viewer", 1));
  s.shared.apps.push_back(core::testing::test_app("fixed", 1));
  s.shared.apps.push_back(core::testing::test_app("plain", 1));
  s.shared.apps.push_back(core::testing::test_app("old", 2));
  const std::string doc = R"("permissions":[{"module":"files","id":"doc","access":"read","label":"D"}])";
  s.shared.app_versions.push_back(core::testing::test_app_version(
      "viewer", 1, std::string(kRequires) + "," + doc +
                       R"(,"opens":{"extensions":["md","txt"],"permission":"doc","state":"file","set_state":{"mode":"view"}})"));
  s.shared.app_versions.push_back(core::testing::test_app_version(
      "fixed", 1, std::string(kRequires) + "," + doc +
                      R"(,"opens":{"extensions":["txt"],"permission":"doc","state":"file","set_state":{"file":"fixed"}})"));
  s.shared.app_versions.push_back(core::testing::test_app_version("plain", 1, std::string(kRequires) + "," + doc));
  s.shared.app_versions.push_back(core::testing::test_app_version("old", 1, std::string(kRequires) + "," + doc));
}

std::string open_req(std::string_view window, std::string_view permission, std::string_view path, std::string_view app) {
  return std::string(R"({"op":"files.open","window_id":")") + std::string(window) + R"(","permission":")" +
         std::string(permission) + R"(","path":")" + std::string(path) + R"(","app_id":")" + std::string(app) + "\"}";
}

const core::Grant* grant_of(const CoreState& s, std::string_view window, std::string_view permission) {
  for (const auto& g : s.device.grants)
    if (g.window_id == window && g.permission == permission) return &g;
  return nullptr;
}

}  // namespace open_files

TEST(FilesOpen, RefusalsNameTheFileOrTheAppAndChangeNothing) {
  Fixture f(open_files::add_apps);
  put(f.root / ".bashrc", "x");
  put(f.root / "noext", "x");
  const CoreState before = f.core->store().read([](const CoreState& s) { return s; });
  struct Case {
    std::string path, app, id;
    std::vector<std::string> details;
  };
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
  EXPECT_EQ(folder.error().message, "경로 sub: 파일이 아닙니다. 파일을 선택해 다시 여세요.");
  const CoreState after = f.core->store().read([](const CoreState& s) { return s; });
  EXPECT_TRUE(core::shared_state_equal(before.shared, after.shared));
  EXPECT_TRUE(core::device_state_equal(before.device, after.device));
}

TEST(FilesOpen, AFolderScopeFileOpensInAWindowThatSeesTheSameFolder) {
  Fixture f(open_files::add_apps);
  put(f.root / "sub" / "REPORT.MD", "# r");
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
    ASSERT_NE(g, nullptr);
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
  EXPECT_EQ(first->at("window").at("state").at("file").as_string(), "b.txt");
  f.core->store().read([&](const CoreState& s) {
    const core::Grant* g = open_files::grant_of(s, viewer, "doc");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->root_path, (f.root / "sub").string());
    EXPECT_EQ(g->root_name, "sub");
  });
  // The top-most viewer is reused whatever it sees, and its grant follows the file.
  put(f.root / "sub" / "deeper" / "c.md", "c");
  auto second = f.call(open_files::open_req("win", "pc", "documents/deeper/c.md", "viewer"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("window").at("id").as_string(), viewer);
  EXPECT_EQ(second->at("window").at("state").at("file").as_string(), "c.md");
  f.core->store().read([&](const CoreState& s) {
    EXPECT_EQ(open_files::grant_of(s, viewer, "doc")->root_path, (f.root / "sub" / "deeper").string());
  });
}

TEST(FilesOpen, TheExtensionIsTheLastDotOfTheNameInLowerCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.MD", "md"}, {"a/b.tar.GZ", "gz"}, {".bashrc", ""}, {"noext", ""}, {"dir.d/noext", ""},
      {"name.", ""},       {"사진.JPG", "jpg"},   {"x.ÄÖ", "äö"}};
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_open_extension(path), ext) << path;
}

namespace default_folder {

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
  s.shared.windows.push_back(core::AppWindow{"w1", "d1", "dl", 1});
  s.shared.windows.push_back(core::AppWindow{"w2", "d1", "dl", 1});
  // A consent given while "changed" still asked for read and write.
  s.device.default_folder_access.push_back(
      core::DefaultFolderAccess{"dl", "changed", def::KnownFolder::Documents, def::FileAccess::Readwrite, "t"});
}

std::string req(std::string_view op, std::string_view window, std::string_view permission) {
  return std::string(R"({"op":"files.)") + std::string(op) + R"(","window_id":")" + std::string(window) +
         R"(","permission":")" + std::string(permission) + "\"}";
}

}  // namespace default_folder

TEST(DefaultFolders, OneConsentThenEveryWindowOfTheAppIsReady) {
  Fixture f(default_folder::add_app);
  put(f.tmp.path / "Docs" / "x.txt", "x");
  f.host->roots = {core::PcRoot{"documents", "문서", f.tmp.path / "Docs", core::PcRoot::Kind::Known}};
  using default_folder::req;

  auto asked = f.call(req("prepare_default_folder", "w1", "docs"));
  ASSERT_TRUE(asked) << asked.error().message;
  EXPECT_EQ(json::to_string(asked->at("result")), R"({"status":"consent_required","folder":"documents","access":"read"})");

  auto allowed = f.call(req("allow_default_folder", "w1", "docs"));
  ASSERT_TRUE(allowed) << allowed.error().message;
  const json::Value& grant = allowed->at("result").at("grant");
  EXPECT_EQ(allowed->at("result").at("status").as_string(), "ready");
  EXPECT_EQ(grant.at("root_name").as_string(), "문서");
  EXPECT_EQ(grant.at("root_path").as_string(), (f.tmp.path / "Docs").string());

  auto second = f.call(req("prepare_default_folder", "w2", "docs"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("result").at("status").as_string(), "ready");
  // A window that has its grant keeps it as it is; allowing again records no second consent.
  auto kept = f.call(req("allow_default_folder", "w1", "docs"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at("result").at("grant"), grant);
  f.core->store().read([&](const CoreState& s) {
    std::size_t consents = 0;
    for (const auto& c : s.device.default_folder_access) consents += c.permission == "docs";
    EXPECT_EQ(consents, 1u);
    std::size_t grants = 0;
    for (const auto& g : s.device.grants) grants += g.window_id == "w1";
    EXPECT_EQ(grants, 1u);
  });

  // A consent for another access does not count.
  auto changed = f.call(req("prepare_default_folder", "w1", "changed"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->at("result").at("status").as_string(), "consent_required");

  // A later folder pick replaces the default folder's grant.
  f.host->picked_folder = f.root;
  auto picked = f.call(req("pick_folder", "w2", "docs"));
  ASSERT_TRUE(picked) << picked.error().message;
  f.core->store().read([&](const CoreState& s) {
    std::size_t grants = 0;
    for (const auto& g : s.device.grants) grants += g.window_id == "w2" && g.permission == "docs";
    EXPECT_EQ(grants, 1u);
  });
}

// A drive and a known folder may share an id: a PC path takes the first root of that id, drive or not; a
// default folder takes the first known folder of its name. Ids are compared with their letter case.
TEST(DefaultFolders, AnIdSharedByADriveAndAKnownFolder) {
  Fixture f(default_folder::add_app);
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
  EXPECT_EQ(allowed->at("result").at("grant").at("root_path").as_string(), (f.tmp.path / "Docs").string())
      << "the first known folder, past the drive and the other letter case";
}

TEST(DefaultFolders, FoldersThatAreMissingOrWrongAndPermissionsWithoutOne) {
  Fixture f(default_folder::add_app);
  put(f.tmp.path / "a-file", "not a folder");
  fs::create_directories(f.data / "Pictures");
  f.host->roots = {core::PcRoot{"videos", "동영상", f.tmp.path / "a-file", core::PcRoot::Kind::Known},
                   core::PcRoot{"music", "음악", f.tmp.path / "gone", core::PcRoot::Kind::Known},
                   core::PcRoot{"pictures", "사진", f.data / "Pictures", core::PcRoot::Kind::Known}};
  struct Case {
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
    for (std::string_view op : {"prepare_default_folder", "allow_default_folder"}) {
      auto r = f.call(default_folder::req(op, "w1", c.permission));
      const std::string got = r ? std::string(r->at("result").at("status").as_string()) : r.error().id.value_or("");
      EXPECT_EQ(got, op == "allow_default_folder" ? c.allowed : c.prepared) << c.permission << " " << op;
    }
  }
  auto films = f.call(default_folder::req("prepare_default_folder", "w1", "films"));
  EXPECT_EQ(films.error().message.rfind("동영상 폴더의 경로가 폴더가 아닙니다.", 0), 0u) << films.error().message;
  EXPECT_EQ(f.error_id(default_folder::req("prepare_default_folder", "gone", "docs")), "FILE_ACCESS_WINDOW_NOT_FOUND");
  f.core->store().read([&](const CoreState& s) {
    for (const auto& g : s.device.grants) EXPECT_NE(g.window_id, "w1");
  });
}

}  // namespace
}  // namespace qv::files
