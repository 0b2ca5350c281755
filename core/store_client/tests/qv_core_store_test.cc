// qv-core driven as a program: a window whose sources read a store's index, one app's details and
// several stores side by side from a store served on a loopback port and allowed in device.json.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/store_client/tests/local_store.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;
using qv::store::testing::LocalStore;

// Runs qv-core over the lines (its error output dropped); the lines after the first are sent `pause`
// apart.
std::vector<Value> run(const fs::path& dir, const std::vector<std::string>& lines,
                       std::chrono::milliseconds pause = {}) {
  qv::test_support::ProgramOptions options;
  options.quiet = true;
  auto done = qv::test_support::run_program(qv::test_support::qv_core_command(dir, {"--no-server"}), lines, options, pause);
  EXPECT_EQ(done.status, 0);
  return done.lines;
}

std::vector<Value> only(const std::vector<Value>& out, std::string_view key) {
  std::vector<Value> r;
  for (const auto& v : out)
    if (v.contains(key)) r.push_back(v.at(key));
  return r;
}

TEST(QvCoreStore, AWindowReadsAnAllowedStore) {
  LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  qv::store::testing::put_calc_store(store);
  const qv::test_support::TempDir folder("qv-core-store");
  const fs::path& tmp = folder.path;
  fs::path dir = tmp / "data";
  fs::create_directories(dir);
  const std::string url = store.http_url();
  std::ofstream(dir / "state.json") << R"json({"format":1,"apps":[{"id":"shop","name":"Shop","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"shop","version":1,"created_at":"t","definition":{"id":"shop","name":"가게",
  "requires":{"blocks":36,"modules":{"store":1}},
  "permissions":[{"module":"store","id":"store","label":"가게"}],
  "state":{"server":")json" + url + R"json(/"},"window_size":{"width":500,"height":400},
  "sources":{
    "index":{"kind":"store","store":"index","permission":"store","server":{"state":"server"}},
    "detail":{"kind":"store","store":"app","permission":"store","server":{"state":"server"},"id":{"expr":"'calc'"}},
    "all":{"kind":"store","store":"indexes","permission":"store","servers":{"expr":"[$state.server, 'http://store.example']"}}},
  "ui":{"type":"text","value":{"expr":"$data.index.items[0].name & '/' & $data.detail.badges[0] & '/' & $data.all.stores[0].status & '/' & $data.all.stores[1].status & '/' & $data.index.server"}}}}],
"workspaces":[],"desktops":[],"windows":[]})json";
  std::ofstream(dir / "device.json") << R"({"format":1,"active_desktop_ids":{},"grants":[],"store_servers":[")" + url +
                                            R"("]})";

  auto first = only(run(dir, {R"({"op":"state.get"})"}), "reply");
  ASSERT_EQ(first.size(), 1u);
  std::string desktop(first[0].at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = only(run(dir, {R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"shop"})"}), "reply");
  ASSERT_EQ(opened.size(), 1u);
  std::string window(opened[0].at("window").at("id").as_string());

  const std::string expected = "계산기/editor/ready/permission_required/" + url;
  std::vector<std::string> lines{R"({"op":"data.attach","window_id":")" + window + R"("})"};
  for (int i = 0; i < 10; ++i) lines.push_back(R"({"op":"data.read","window_id":")" + window + R"("})");
  auto out = run(dir, lines, std::chrono::milliseconds(300));
  bool shown = false;
  for (const auto& reply : only(out, "reply")) {
    if (!reply.contains("view")) continue;
    const Value& value = reply.at("view").at("values").at("/ui/value");
    if (value.contains("value") && value.at("value").is_string() && value.at("value").as_string() == expected) {
      shown = true;
    }
  }
  EXPECT_TRUE(shown) << qv::json::to_string(only(out, "reply").back());
  store.take_requests();
}

}  // namespace
