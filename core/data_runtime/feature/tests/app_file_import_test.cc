// "shell.import_app" through the core's dispatcher: the file the user picks (or none) and the checks
// before its text reaches the import: a file dialog at all, a plain file, the 1 MiB limit, UTF-8.

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/data_runtime/feature/app_file_import.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"

namespace qv::runtime {
namespace {

// A shell whose file dialog answers what the test says and remembers how it was asked.
class PickingHost : public core::ShellHost {
 public:
  bool can_pick = true;
  // No value stands for a cancelled dialog, an empty list for one closed with nothing chosen.
  std::optional<std::vector<std::filesystem::path>> answer;
  std::vector<FileFilter> filters;
  // Starts as true, so a false seen afterwards must come from a pick_files() call.
  bool multiple = true;
  bool can_pick_files() const override { return can_pick; }
  std::optional<std::vector<std::filesystem::path>> pick_files(const std::vector<FileFilter>& f, bool m) override {
    filters = f;
    multiple = m;
    return answer;
  }
};

// The button's second step sets `after`, which therefore shows whether the action list went on
// past the import or stopped there.
constexpr const char* kLauncher = R"json({"id":"launcher","name":"L","requires":{"blocks":40},
  "state":{"after":false},
  "ui":{"type":"button","label":"가져오기","on_click":[{"shell.import_app":{}},{"set_state":"after","value":true}]}})json";

std::string definition(std::string_view id) {
  return R"({"id":")" + std::string(id) + R"(","name":"가져온 앱","requires":{"blocks":40},"ui":{"type":"text","value":"x"}})";
}

struct Fixture {
  qv::test_support::TempDir folder{"qv-app-file-import"};
  std::filesystem::path dir = folder.path;
  std::shared_ptr<PickingHost> host = std::make_shared<PickingHost>();
  std::unique_ptr<core::Core> core;
  std::shared_ptr<DataRuntimeFeature> feature;

  Fixture() {
    // A directory whose name ends like a definition file, so the extension alone cannot make it
    // acceptable.
    std::filesystem::create_directories(dir / "folder.json");
    core::CoreState state;
    state.shared.app_versions.push_back(test_support::app_version("launcher", kLauncher));
    state.shared.windows.push_back(test_support::app_window("w1", "launcher"));
    state.link = qv::core::LinkStatus(qv::core::LinkUnlinked{});
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<test_support::NullWriter>());
    // The host is in place before the runtime is attached and before a request can ask for a file.
    core->set_host(host);
    feature = attach_data_runtime(*core, test_support::without_ticker());
  }
  ~Fixture() {
    // The core is shut down and destroyed here, ahead of the members: by declaration order alone
    // `feature` would be released before it. The temporary folder goes last.
    core->shut_down();
    core.reset();
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  Result<json::Value, CoreError> request(std::string_view text) { return test_support::run_request(*core, text); }
  // Runs the button's action: the error id, or "ok" followed by whether the step after the import ran.
  std::string act() {
    auto r = request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/on_click","event":null})");
    // A refused action yields its error id, which lets one string per case cover both refusals and
    // successes.
    if (!r) return r.error().id.value_or("?");
    auto read = request(R"({"op":"data.read","window_id":"w1"})");
    return read && read->at("state").at("after") == json::Value(true) ? "ok, went on" : "ok, stopped";
  }
  bool has_app(std::string_view id) {
    // Looks through the app versions in the shared state, so it tells whether an import was really
    // stored, not just answered with success.
    return core->store().read([&](const core::CoreState& s) {
      for (const auto& v : s.shared.app_versions) {
        if (v.app_id == id) return true;
      }
      return false;
    });
  }
};

TEST(AppFileImport, WhatThePickedFileGives) {
  Fixture f;
  ASSERT_TRUE(f.request(R"({"op":"data.attach","window_id":"w1"})"));
  const std::string base = definition("exact");
  // 1048576 bytes is 1 MiB. The padding is what the definition leaves free, so the file lands
  // exactly on the limit and must still import.
  std::string exact = base + std::string(1048576 - base.size(), ' ');  // white space after the value
  std::string over = definition("over");
  // One byte past the limit. The definition in front is of the same form as the accepted ones, so
  // size alone explains the refusal.
  over += std::string(1048577 - over.size(), ' ');
  // The link leads to a well-formed definition, so its refusal comes from being a link and not
  // from the content.
  std::filesystem::create_symlink(f.write("target.json", definition("linked")), f.dir / "link.json");

  // The files are written while this table is built, before the first case runs. In the 8-bit
  // text, byte E9 opens a three-byte UTF-8 sequence but a quote follows, so it cannot decode. In
  // the last case the second path does not exist, so success shows that only the first is read.
  struct Case {
    const char* name;
    std::optional<std::vector<std::filesystem::path>> picked;
    const char* outcome;
    const char* imported;  // an app id that must exist afterwards
  } cases[] = {
      {"cancelled", std::nullopt, "ok, stopped", nullptr},
      {"nothing chosen", std::vector<std::filesystem::path>{}, "ok, stopped", nullptr},
      {"a folder", std::vector{f.dir / "folder.json"}, "DESK_APP_IMPORT_FILE_READ_FAILED", nullptr},
      {"a link", std::vector{f.dir / "link.json"}, "DESK_APP_IMPORT_FILE_READ_FAILED", nullptr},
      {"missing", std::vector{f.dir / "gone.json"}, "DESK_APP_IMPORT_FILE_READ_FAILED", nullptr},
      {"one byte over", std::vector{f.write("over.json", over)}, "DESK_APP_IMPORT_FILE_TOO_LARGE", nullptr},
      {"8-bit text", std::vector{f.write("latin.json", "{\"id\":\"caf\xE9\"}")}, "DESK_APP_IMPORT_FILE_ENCODING_INVALID",
       nullptr},
      {"exactly the limit", std::vector{f.write("exact.json", exact)}, "ok, went on", "exact"},
      {"the first of several", std::vector{f.write("first.json", definition("first")), f.dir / "gone.json"},
       "ok, went on", "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the mark of the case before. Without this, the success at exactly the limit would
    // leave `after` true and the next case would read "went on" whatever its import did.
    ASSERT_TRUE(f.core->commit_state<int>(core::CommitMode::Tracked, [](core::CoreState& s) -> Result<int, CoreError> {
      s.shared.windows[0].state["after"] = json::Value(false);
      return 0;
    }));
    f.host->answer = c.picked;
    EXPECT_EQ(f.act(), c.outcome);
    if (c.imported) EXPECT_TRUE(f.has_app(c.imported));
  }
  // Refused files must leave no app behind, even though both held a usable definition.
  EXPECT_FALSE(f.has_app("over"));
  EXPECT_FALSE(f.has_app("linked"));
  // The host keeps only the latest call's arguments, so these checks describe the last case's
  // dialog: one JSON filter, single choice.
  ASSERT_EQ(f.host->filters.size(), 1u);
  EXPECT_EQ(f.host->filters[0].name, "application/json");
  EXPECT_EQ(f.host->filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_FALSE(f.host->multiple);
}

// Calls the import directly instead of through the button, so the whole error can be compared and
// not just its id.
TEST(AppFileImport, MessagesNameTheFileAndTheLimit) {
  Fixture f;
  // Nothing but spaces, so it is no definition either: getting the size message shows that the
  // limit is checked before the text is parsed. The message names the file without its folder.
  std::string over(1048577, ' ');
  f.host->answer = std::vector{f.write("큰 앱.json", over)};
  auto large = import_app_from_file(*f.core);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "앱 정의 파일 '큰 앱.json'이 1MB보다 큽니다. 앱 정의만 담은 JSON 파일을 골라 주세요.");
  f.host->answer = std::vector{f.dir / "folder.json"};
  auto folder = import_app_from_file(*f.core);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "앱 정의 파일 'folder.json'을 읽지 못했습니다. 파일 접근 권한을 확인하고 다시 골라 주세요.");
  // No details go along with a failed read; the message is all the user gets.
  EXPECT_TRUE(folder.error().details.empty());
  // Text that is no definition: the import's own error, unchanged.
  f.host->answer = std::vector{f.write("bad.json", "{\"id\":")};
  auto bad = import_app_from_file(*f.core);
  ASSERT_FALSE(bad);
  // Only rules out the read error: the file was readable, so the refusal has to come from its
  // content.
  EXPECT_NE(bad.error().id, std::optional<std::string>("DESK_APP_IMPORT_FILE_READ_FAILED"));
  // The answer still holds bad.json, so the different error below shows that a missing dialog is
  // noticed before a file is looked at.
  f.host->can_pick = false;
  auto none = import_app_from_file(*f.core);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().id, "DESK_APP_IMPORT_PICKER_UNAVAILABLE");
  EXPECT_EQ(none.error().code, ErrorCode::UnsupportedApp);
}

}  // namespace
}  // namespace qv::runtime
