#pragma once
// A server state on a real database file with worker apps: "calc" (storage entries "counter",
// "ws/{workspace_id}" and "enabled", secrets "token" and "key", actions "go" and "fail"), whose code
// each test chooses, and "plain", an app without worker.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/workers/worker_process.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"

namespace qv::workers::testing {

inline std::string json_string(std::string_view text) { return json::to_string(json::Value(text)); }

inline std::string worker_app(const std::string& id, const std::string& code, const std::string& extra = "") {
  auto entry = [](const std::string& eid, const std::string& key, const std::string& def) {
    return R"({"id":")" + eid + R"(","key":")" + key + R"(","collection":false,"kind":"json","schema":{"type":["null","boolean","number","string","array","object"]},"default":)" + def +
           R"(,"label":"L","presentation":"settings"})";
  };
  return R"({"id":")" + id + R"(","name":"N","requires":{"blocks":40,"modules":{"worker":1}},"storage":{"entries":[)" +
         entry("counter", "counter", "0") + "," + entry("ws", "ws/{workspace_id}", "null") + "," +
         entry("enabled", "enabled", "false") + R"(]},"worker":{"runtime":"python3","code":)" + json_string(code) +
         R"(,"actions":["go","fail"],"secrets":[{"id":"token","description":"API token"},{"id":"key"}])" + extra +
         R"(},"ui":{"type":"text","value":"hi"}})";
}

class WorkerFixture : public orch::testing::StateFixture {
 protected:
  // Worker code that defines hold(): the run marks that it is under way ("started" in its state folder,
  // which is its working folder) and goes on once the test lets it ("release"). A test acts while a run
  // surely runs, whatever the machine's speed; the run's time limit ends a hold nobody lets go.
  static inline const std::string kHold = R"(
import os as _hold_os, time as _hold_time
def hold():
    open("started", "w").close()
    while not _hold_os.path.exists("release"):
        _hold_time.sleep(0.01)
)";

  void SetUp() override {
    StateFixture::SetUp();
    qv::test_support::add_workspace(*state, "w1");
    registry_app("plain", 1, definition("plain"));
  }
  // (Re)publishes "calc" with this worker code as its only version.
  void calc(const std::string& code, const std::string& extra = "") {
    sql_run("DELETE FROM app_versions WHERE app_id='calc'");
    sql_run("DELETE FROM apps WHERE id='calc'");
    registry_app("calc", 1, worker_app("calc", code, extra));
    std::error_code ec;
    std::filesystem::remove(hold_folder() / "started", ec);
    std::filesystem::remove(hold_folder() / "release", ec);
  }
  // The state folder of "calc" for the account, where hold() leaves its marks.
  std::filesystem::path hold_folder() {
    auto folder = worker_state_dir(*state, account, "calc");
    EXPECT_TRUE(folder) << folder.error().message;
    return folder ? *folder : std::filesystem::path();
  }
  // Whether a run of "calc" has reached hold().
  bool wait_held() {
    return qv::test_support::eventually([&] { return std::filesystem::exists(hold_folder() / "started"); });
  }
  // Lets the held run, and every later one, go on.
  void release() { std::ofstream(hold_folder() / "release").put('x'); }
  static json::Value obj(std::string_view text) { return *json::parse(text); }
};

}  // namespace qv::workers::testing
