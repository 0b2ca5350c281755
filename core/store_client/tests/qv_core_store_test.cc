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
#include "platform/testing/eventually.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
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
  // A new process runs for each call, so nothing but the files in `dir` carries over: a window
  // opened in one call can be used in the next because the core has stored it there.
  auto done = qv::test_support::run_program(qv::test_support::qv_core_command(dir, {"--no-server"}), lines, options, pause);
  // This has to be an EXPECT, since gtest's ASSERT macros return without a value and do not
  // compile in a function that returns one. The lines are handed back even after a bad exit
  // status.
  EXPECT_EQ(done.status, 0);
  return done.lines;
}

// Keeps the order of the output and drops lines without the key, so a caller that asks for "reply"
// and checks for a size of 1 also learns that the request was not answered with an error alone.
std::vector<Value> only(const std::vector<Value>& out, std::string_view key) {
  std::vector<Value> r;
  for (const auto& v : out)
    if (v.contains(key)) r.push_back(v.at(key));
  return r;
}

// The state of a core holding one app, "shop", that reads the store at `url` through `sources` and shows
// what `expr` makes of them.
void write_shop(const fs::path& dir, const std::string& url, const std::string& sources, const std::string& expr) {
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before a core starts. The arguments go in unescaped: `sources` must be a whole JSON object,
  // and `expr` sits inside a JSON string, so it may hold single quotes but no bare double quote.
  // The address gets a trailing "/" that the grant in device.json lacks, so the two match only
  // once the address is normalized.
  std::ofstream(dir / "state.json")
      << R"json({"format":1,"apps":[{"id":"shop","name":"Shop","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"shop","version":1,"created_at":"t","definition":{"id":"shop","name":"가게",
  "requires":{"blocks":36,"modules":{"store":1}},
  "permissions":[{"module":"store","id":"store","label":"가게"}],
  "state":{"server":")json"
      << url << R"json(/"},"window_size":{"width":500,"height":400},"sources":)json" << sources
      << R"json(,"ui":{"type":"text","value":{"expr":")json" << expr << R"json("}}}}],
"workspaces":[],"desktops":[],"windows":[]})json";
}

// Goes through three runs over one data folder: the first yields the desktop's id, the second
// opens the window, the third attaches to it and reads. Each id is taken from the output of the
// run before, so the order is fixed.
TEST(QvCoreStore, AWindowReadsAnAllowedStore) {
  LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  qv::store::testing::put_calc_store(store);
  const qv::test_support::TempDir folder("qv-core-store");
  const fs::path& tmp = folder.path;
  fs::path dir = tmp / "data";
  fs::create_directories(dir);
  const std::string url = store.http_url();
  // The three sources get their address in different ways: from the window's state, from the state
  // plus an app id given by an expression, and from a list built by an expression. The second
  // server in that list is plain http and not granted, so its entry should report a status while
  // the first one still loads.
  write_shop(dir, url,
             R"({"index":{"kind":"store","store":"index","permission":"store","server":{"state":"server"}},
    "detail":{"kind":"store","store":"app","permission":"store","server":{"state":"server"},"id":{"expr":"'calc'"}},
    "all":{"kind":"store","store":"indexes","permission":"store","servers":{"expr":"[$state.server, 'http://store.example']"}}})",
             "$data.index.items[0].name & '/' & $data.detail.badges[0] & '/' & $data.all.stores[0].status & '/' & "
             "$data.all.stores[1].status & '/' & $data.index.server");
  std::ofstream(dir / "device.json") << R"({"format":1,"active_desktop_ids":{},"grants":[],"store_servers":[")" + url +
                                            R"("]})";

  // state.json lists no desktops, so the core has to supply one, and its id is known only from
  // this snapshot.
  auto first = only(run(dir, {R"({"op":"state.get"})"}), "reply");
  ASSERT_EQ(first.size(), 1u);
  std::string desktop(first[0].at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = only(run(dir, {R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"shop"})"}), "reply");
  ASSERT_EQ(opened.size(), 1u);
  std::string window(opened[0].at("window").at("id").as_string());

  // Follows the order of the expression: the first item's name, the first badge, the status of the
  // granted store, the status of the ungranted one, then the index's server. That last part has no
  // trailing slash although the state's address has one.
  const std::string expected = "계산기/editor/ready/permission_required/" + url;
  std::vector<std::string> lines{R"({"op":"data.attach","window_id":")" + window + R"("})"};
  // The sources load while the program runs, so early reads may come too soon. Ten reads sent 300
  // ms apart give them about three seconds, and one read with the full text is enough.
  for (int i = 0; i < 10; ++i) lines.push_back(R"({"op":"data.read","window_id":")" + window + R"("})");
  auto out = run(dir, lines, std::chrono::milliseconds(300));
  bool shown = false;
  for (const auto& reply : only(out, "reply")) {
    if (!reply.contains("view")) continue;
    const Value& value = reply.at("view").at("values").at("/ui/value");
    // The checks run from left to right, so a view that has no value yet, or one that is not text,
    // is passed over instead of being read as a string.
    if (value.contains("value") && value.at("value").is_string() && value.at("value").as_string() == expected) {
      shown = true;
    }
  }
  EXPECT_TRUE(shown) << qv::json::to_string(only(out, "reply").back());
  store.take_requests();
}

// A window's store source read again while qv-core has none to four descriptors to spare: the read
// shows the index or the source's error saying what ran short, every request is answered, and with the
// descriptors back the next read shows the index again.
TEST(QvCoreStore, AStoreSourceReadWithFewDescriptorsToSpare) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of descriptors in the plain build only";
  LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  qv::store::testing::put_calc_store(store);
  const qv::test_support::TempDir folder("qv-core-store-fd");
  const fs::path dir = folder.path / "data";
  fs::create_directories(dir);
  const std::string url = store.http_url();
  write_shop(dir, url, R"({"index":{"kind":"store","store":"index","permission":"store","server":{"state":"server"}}})",
             "$data.index.items[0].name");
  std::ofstream(dir / "device.json") << R"({"format":1,"active_desktop_ids":{},"grants":[],"store_servers":[")" + url +
                                            R"("]})";
  qv::test_support::ProgramOptions options;
  options.quiet = true;
  // One process lives through the whole test, unlike with run(), because the descriptor limit is
  // put on its pid while it is working and must be lifted again without a restart.
  qv::test_support::LineProgram core(qv::test_support::qv_core_command(dir, {"--no-server"}), options);
  // Sends one request and waits for a reply or an error, passing over other output. Requests go
  // out one at a time, so the answer belongs to the line just sent.
  auto ask = [&](const std::string& line) {
    core.send(line);
    return core.wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
  };
  auto state = ask(R"({"op":"state.get"})");
  ASSERT_TRUE(state && state->contains("reply"));
  const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = ask(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"shop"})");
  ASSERT_TRUE(opened && opened->contains("reply"));
  const std::string window(opened->at("reply").at("window").at("id").as_string());
  const std::string read_line = R"({"op":"data.read","window_id":")" + window + R"("})";
  const std::string refresh_line = R"({"op":"data.refresh","window_id":")" + window + R"("})";
  // The window's source as the page sees it (its state, its error), and what the window shows.
  Value source, value;
  // Returns false when there is no reply and leaves `source` and `value` as they were, so after a
  // failed look they still describe the previous one.
  auto look = [&] {
    auto read = ask(read_line);
    if (!read || !read->contains("reply")) return false;
    source = read->at("reply").at("view").at("sources").at("index");
    value = read->at("reply").at("view").at("values").at("/ui/value");
    return true;
  };
  // The text alone would prove nothing, because the last index stays on show after a failed read.
  // The source must be "ready" as well.
  auto shows_the_index = [&] {
    return look() && source.at("state").as_string() == "ready" && value.contains("value") &&
           value.at("value").is_string() && value.at("value").as_string() == "계산기";
  };
  ASSERT_TRUE(ask(R"({"op":"data.attach","window_id":")" + window + R"("})"));
  ASSERT_TRUE(qv::test_support::eventually(shows_the_index)) << qv::json::to_string(source);
  // Without this flag the loop could pass with the failure branch never entered, and the error
  // checks would not have run.
  bool refused_once = false;
  for (int spare = 0; spare <= 4; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    // Empties the request log, so that a request seen below comes from this round's refresh and
    // not from an earlier one.
    store.take_requests();
    {
      // The limit lasts as long as this object. The inner block ends before the second refresh,
      // which therefore runs with the descriptors back.
      auto limit = qv::test_support::DescriptorLimit::set(core.pid(), spare);
      ASSERT_TRUE(limit) << limit.error();
      auto refreshed = ask(refresh_line);
      ASSERT_TRUE(refreshed && refreshed->contains("reply")) << (refreshed ? qv::json::to_string(*refreshed) : "no answer");
      // The read either reached the store or the source failed.
      bool reached = false;
      ASSERT_TRUE(qv::test_support::eventually([&] {
        // Taking the requests empties the log, so a sighting has to be remembered across polls.
        // Otherwise the next poll would find nothing and forget that the store was reached.
        reached = reached || !store.take_requests().empty();
        return look() && (reached || source.at("state").as_string() == "failed");
      })) << qv::json::to_string(source);
    }
    if (source.at("state").as_string() == "failed") {
      refused_once = true;
      // A failed refresh must keep the earlier value: the source reports the error and still has
      // the last index, which the window goes on showing.
      EXPECT_TRUE(source.at("has_value").as_bool());
      EXPECT_NE(qv::json::to_string(source.at("details")).find("Too many open files"), std::string::npos)
          << qv::json::to_string(source);
      EXPECT_EQ(value.at("value").as_string(), "계산기") << "the last index stays shown";
    }
    ASSERT_TRUE(ask(refresh_line));
    EXPECT_TRUE(qv::test_support::eventually(shows_the_index)) << qv::json::to_string(source);
  }
  EXPECT_TRUE(refused_once) << "no descriptor at all is never enough";
  EXPECT_EQ(core.finish(), 0);
}

}  // namespace
