/*
 * Builds a running core over real files, so that tests exercise the files feature from JSON
 * request to disk. Fixture lays out the tree, fills a CoreState with windows and grants, and
 * starts the core with the fakes for host and desktop attached. A test sets the fakes' fields,
 * sends text through Fixture::call or error_id, and then looks at the reply, the recorded events
 * and the tree on disk.
 */
#pragma once
// What the files feature's tests share: a core over a real temporary tree with links in and out of
// the granted root, a host and desktop that record what they were asked, and requests sent as the
// page sends them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/files/files_feature.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"

namespace qv::files::testing {

namespace fs = std::filesystem;
using core::CoreState;

// Accepts every state and keeps none, so nothing of the core's state reaches the disk through it.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Moves trashed items into `bin`, which must exist and lie on the same file system for the rename
// to work; the fixture creates it beside the root.
class FakeDesktop : public Desktop {
 public:
  Result<void, TrashFailure> trash(const fs::path& p) override {
    // Recorded before the refusal, so a test can see that the trash was asked even when it said
    // no.
    trashed.push_back(p);
    // The first field is `busy`; false makes this a plain refusal, not an item in use.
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

// Answers dialogs at once from its fields and ignores filters and suggestions. A field left unset
// returns no choice.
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

// Makes missing parent folders and replaces any earlier content.
inline void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as empty text, so a test that cares about the difference must check
// existence too.
inline std::string get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry below a folder (links not followed) with its kind and content.
inline std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), dir).string();
    // Links are tested first because is_directory follows them and would report a link to a folder
    // as a folder.
    if (it->is_symlink()) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "dir";
    else out[rel] = get(it->path());
  }
  return out;
}

// `tmp` is declared first and so destroyed last, after the core and the feature that work in it.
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
    // The data folder lies inside the granted root, so a request can name the shell's own files
    // through an ordinary grant.
    data = root / "shelldata";
    put(root / "a.txt", "alpha");
    put(root / "sub" / "b.txt", "beta");
    put(outside / "secret.txt", "secret");
    put(data / "state.json", "{}");
    fs::create_directories(tmp.path / "bin");
    // The links cover the cases apart: a folder inside, a folder and a file outside, and one
    // missing target on each side of the root.
    fs::create_symlink("sub", root / "in_link");
    fs::create_symlink(outside, root / "out_link");
    fs::create_symlink(outside / "secret.txt", root / "out_file");
    fs::create_symlink(outside / "nothere.txt", root / "dangling_out");
    fs::create_symlink("missing.txt", root / "dangling_in");
    desktop->bin = tmp.path / "bin";
    CoreState s;
    s.shared.apps = {core::testing::test_app("a", 1)};
    // The app declares three permissions: `f` may write, `ro` only reads, and `pc` reads with the
    // scope "pc".
    s.shared.app_versions = {core::testing::test_app_version(
        "a", 1,
        R"("requires":{"blocks":36,"modules":{"files":2,"client":7}},"client":{"runtime":"javascript","entry":{"id":"main","version":1}},"permissions":[{"module":"files","id":"f","access":"readwrite","label":"F"},{"module":"files","id":"ro","access":"read","label":"R"},{"module":"files","id":"pc","access":"read","label":"P","scope":"pc"}])")};
    // Both windows run the same app, but only "win" gets grants below; "other" shows what a window
    // without them meets.
    s.shared.windows = {core::AppWindow{"win", "d1", "a", 1}, core::AppWindow{"other", "d1", "a", 1}};
    s.device.grants = {core::Grant{"win", "f", root.string(), "root", "t"},
                       core::Grant{"win", "ro", root.string(), "root", "t"}};
    s.device.pc_access = {core::PcAccess{"a", "pc", "t"}};
    // Runs after the defaults are set, so it can change or remove them as well as add.
    if (more) more(s);
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_data_dir(data);
    core->set_host(host);
    // The sink keeps `this`, so a fixture must stay where it was built. It is added before
    // attach_files, so events raised while attaching are caught too.
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind == "files.changed") events.push_back(core::event_value(e));
    });
    feature = attach_files(*core, desktop);
  }

  // The request must be well-formed, since a failed EXPECT_TRUE does not stop the function. The
  // reply is written to JSON and parsed again, so tests compare the serialized form, not the C++
  // response.
  Result<json::Value, CoreError> call(std::string_view request_text) {
    auto value = json::parse(request_text);
    EXPECT_TRUE(value) << request_text;
    auto request = core_request::read_core_request(*value);
    EXPECT_TRUE(request) << request_text;
    auto reply = core::run_core_request(*core, std::move(*request));
    if (!reply) return Err(reply.error());
    return *json::parse(core_request::write_core_response(*reply));
  }
  // Gives "ok" on success and the error's id otherwise; an error without an id gives empty text.
  std::string error_id(std::string_view request_text) {
    auto r = call(request_text);
    return r ? std::string("ok") : r.error().id.value_or("");
  }
};

// `fields` goes in as raw JSON after a comma and must not be empty: `"x":1` ends the object as
// `"permission":"f","x":1}`. For another window or permission, the text has to be written by hand.
inline std::string req(std::string_view op, std::string_view fields) {
  return std::string(R"({"op":")") + std::string(op) + R"(","window_id":"win","permission":"f",)" + std::string(fields) + "}";
}

}  // namespace qv::files::testing
