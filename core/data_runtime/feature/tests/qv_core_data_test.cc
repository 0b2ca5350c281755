// qv-core driven as a program with the data runtime attached: a window of an app with bindings over
// its state attaches its data, a window-state change reaches the page as "data.update", and client
// blobs are stored in the data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;

// Runs qv-core over the lines (its error output dropped).
std::vector<Value> run(const fs::path& dir, const std::vector<std::string>& lines) {
  qv::test_support::ProgramOptions options;
  options.quiet = true;
  auto done = qv::test_support::run_program(qv::test_support::qv_core_command(dir, {"--no-server"}), lines, options);
  EXPECT_EQ(done.status, 0);
  return done.lines;
}

std::vector<Value> only(const std::vector<Value>& out, std::string_view key) {
  std::vector<Value> r;
  for (const auto& v : out)
    if (v.contains(key)) r.push_back(v.at(key));
  return r;
}

TEST(QvCoreData, AWindowAttachesItsDataAndStateChangesArriveAsUpdates) {
  const qv::test_support::TempDir folder("qv-core-data");
  const fs::path& tmp = folder.path;
  fs::path dir = tmp / "data";
  fs::create_directories(dir);
  std::ofstream(dir / "state.json") << R"json({"format":1,"apps":[{"id":"notes","name":"Notes","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"notes","version":1,"created_at":"t","definition":{"id":"notes","name":"노트","requires":{"blocks":52},
  "state":{"title":""},"window_size":{"width":500,"height":400},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"device_storage":{"prefixes":["m/"],"scope":"window"}},
  "ui":{"type":"text","value":{"expr":"'제목: ' & $state.title"}}}}],
"workspaces":[],"desktops":[],"windows":[]})json";

  auto first = only(run(dir, {R"({"op":"state.get"})"}), "reply");
  ASSERT_EQ(first.size(), 1u);
  std::string desktop(first[0].at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = only(run(dir, {R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"notes"})"}), "reply");
  ASSERT_EQ(opened.size(), 1u);
  std::string window(opened[0].at("window").at("id").as_string());

  auto out = run(dir, {R"({"op":"data.attach","window_id":")" + window + R"("})",
                       R"({"op":"window.set_state","window_id":")" + window + R"(","state":{"title":"봄"}})",
                       R"({"op":"client.blob_put","window_id":")" + window + R"(","key":"m/a","bytes":[1,2,3]})",
                       R"({"op":"client.blob_list","window_id":")" + window + R"(","prefix":"m/"})",
                       R"({"op":"data.read","window_id":")" + window + R"("})",
                       R"({"op":"data.media","window_id":")" + window + R"(","media":{"blob":"m/a"}})"});
  auto replies = only(out, "reply");
  ASSERT_EQ(replies.size(), 6u) << qv::json::to_string(only(out, "error").empty() ? Value() : only(out, "error")[0]);
  EXPECT_EQ(qv::json::to_string(replies[0].at("view").at("values")),
            R"({"/ui/value":{"status":"ready","value":"제목: "}})");
  EXPECT_EQ(qv::json::to_string(replies[3].at("keys")), R"(["m/a"])");
  EXPECT_EQ(qv::json::to_string(replies[4].at("view").at("values")),
            R"({"/ui/value":{"status":"ready","value":"제목: 봄"}})");
  // The stored file shown as media: found where the window's client stored it.
  EXPECT_EQ(replies[5].at("media").at("data_base64").as_string(), "AQID");
  EXPECT_EQ(replies[5].at("media").at("mime").as_string(), "application/octet-stream");
  bool updated = false;
  for (const auto& e : only(out, "event")) {
    if (e.at("event").as_string() != "data.update") continue;
    EXPECT_EQ(e.at("window_id").as_string(), window);
    updated = updated || qv::json::to_string(e.at("view").at("values")) ==
                             R"({"/ui/value":{"status":"ready","value":"제목: 봄"}})";
  }
  EXPECT_TRUE(updated);
  EXPECT_TRUE(fs::exists(dir / "server-states" / "local" / "client-blobs" / ".windows"));
}

}  // namespace
