// qv-core driven as a program with the data runtime attached: a window of an app with bindings over
// its state attaches its data, a window-state change reaches the page as "data.update", and client
// blobs are stored in the data folder, also from files handed to the window by their ids.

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
  // Each call is a whole program run from start to exit, so one run knows what an earlier one did
  // only through the files in dir. A non-zero exit marks the test as failed but still returns the
  // lines, which lets the caller's own checks print more.
  qv::test_support::ProgramOptions options;
  options.quiet = true;
  auto done = qv::test_support::run_program(qv::test_support::qv_core_command(dir, {"--no-server"}), lines, options);
  EXPECT_EQ(done.status, 0);
  return done.lines;
}

// Keeps the order of the output and skips lines without the key. A refused request yields an
// "error" line and no "reply", so later replies move up one place; callers therefore check the
// size before they index.
std::vector<Value> only(const std::vector<Value>& out, std::string_view key) {
  std::vector<Value> r;
  for (const auto& v : out)
    if (v.contains(key)) r.push_back(v.at(key));
  return r;
}

// Three runs over one folder: the first gives the desktop id, the second opens a window on it, the
// third works with that window. Both ids are known only from output, and they stay valid across
// runs because the folder keeps the state.
TEST(QvCoreData, AWindowAttachesItsDataAndStateChangesArriveAsUpdates) {
  const qv::test_support::TempDir folder("qv-core-data");
  const fs::path& tmp = folder.path;
  fs::path dir = tmp / "data";
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts. It lists no desktops, yet the first run must report one, since desktops[0] is
  // read below.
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

  // The order matters: the attach comes before the state change, so its reply still has the empty
  // title and the change has an attached window to update. The put comes before the list and the
  // media request that look for "m/a".
  auto out = run(dir, {R"({"op":"data.attach","window_id":")" + window + R"("})",
                       R"({"op":"window.set_state","window_id":")" + window + R"(","state":{"title":"봄"}})",
                       R"({"op":"client.blob_put","window_id":")" + window + R"(","key":"m/a","bytes":[1,2,3]})",
                       R"({"op":"client.blob_list","window_id":")" + window + R"(","prefix":"m/"})",
                       R"({"op":"data.read","window_id":")" + window + R"("})",
                       R"({"op":"data.media","window_id":")" + window + R"(","media":{"blob":"m/a"}})"});
  auto replies = only(out, "reply");
  // All six requests must have succeeded, or the indexes below would point at the wrong replies.
  // On a mismatch the first error line is printed, or null if there is none.
  ASSERT_EQ(replies.size(), 6u) << qv::json::to_string(only(out, "error").empty() ? Value() : only(out, "error")[0]);
  EXPECT_EQ(qv::json::to_string(replies[0].at("view").at("values")),
            R"({"/ui/value":{"status":"ready","value":"제목: "}})");
  EXPECT_EQ(qv::json::to_string(replies[3].at("keys")), R"(["m/a"])");
  EXPECT_EQ(qv::json::to_string(replies[4].at("view").at("values")),
            R"({"/ui/value":{"status":"ready","value":"제목: 봄"}})");
  // The stored file shown as media: found where the window's client stored it.
  EXPECT_EQ(replies[5].at("media").at("data_base64").as_string(), "AQID");
  // The key "m/a" has no extension and the general binary type is expected; "m/p.txt" in the next
  // test is expected as text/plain.
  EXPECT_EQ(replies[5].at("media").at("mime").as_string(), "application/octet-stream");
  bool updated = false;
  // Several updates may arrive. Each must name this window, but one with the new title is enough,
  // and the "or" keeps an earlier match when a later update differs.
  for (const auto& e : only(out, "event")) {
    if (e.at("event").as_string() != "data.update") continue;
    EXPECT_EQ(e.at("window_id").as_string(), window);
    updated = updated || qv::json::to_string(e.at("view").at("values")) ==
                             R"({"/ui/value":{"status":"ready","value":"제목: 봄"}})";
  }
  EXPECT_TRUE(updated);
  EXPECT_TRUE(fs::exists(dir / "server-states" / "local" / "client-blobs" / ".windows"));
}

// A file opened through the window's granted folder is stored as a blob by its client file id, and the
// stored blob comes back as a client file of its own; ids of another window are refused.
TEST(QvCoreData, ClientBlobsTakeAndGiveClientFilesByTheirIds) {
  const qv::test_support::TempDir folder("qv-core-client-files");
  const fs::path& tmp = folder.path;
  fs::path dir = tmp / "data";
  fs::create_directories(dir);
  fs::create_directories(tmp / "docs");
  // Five bytes, which return below as size 5 and as the base64 text "aGVsbG8=".
  std::ofstream(tmp / "docs" / "photo.txt") << "hello";
  std::ofstream(dir / "state.json") << R"json({"format":1,"apps":[{"id":"viewer","name":"Viewer","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"viewer","version":1,"created_at":"t","definition":{"id":"viewer","name":"보기","requires":{"blocks":52,"modules":{"files":2,"client":7}},
  "permissions":[{"module":"files","id":"docs","access":"read","label":"D"}],
  "window_size":{"width":500,"height":400},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"device_storage":{"prefixes":["m/"],"scope":"window"}},
  "ui":{"type":"text","value":"v"}}}],
"workspaces":[],"desktops":[],"windows":[]})json";

  auto first = only(run(dir, {R"({"op":"state.get"})"}), "reply");
  ASSERT_EQ(first.size(), 1u);
  std::string desktop(first[0].at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  const std::string open = R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"viewer"})";
  // Two windows of the same app and definition, so the refusal further down can only come from the
  // window that asks.
  auto opened = only(run(dir, {open, open}), "reply");
  ASSERT_EQ(opened.size(), 2u);
  std::string window(opened[0].at("window").at("id").as_string());
  std::string other(opened[1].at("window").at("id").as_string());
  ASSERT_NE(window, other);
  // The folder granted to the first window, as the folder picker leaves it.
  {
    // Edited between runs, while no program is using the folder. The whole text is read before the
    // same file is opened for truncation, and only the "grants" member is replaced, so the rest of
    // what the program wrote is kept.
    std::ifstream in(dir / "device.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto device = qv::json::parse(text);
    ASSERT_TRUE(device) << text;
    Value grant = Value::object();
    grant.append_member("window_id", Value(window));
    grant.append_member("permission", Value("docs"));
    grant.append_member("root_path", Value((tmp / "docs").string()));
    grant.append_member("root_name", Value("docs"));
    grant.append_member("granted_at", Value("2026-01-01T00:00:00Z"));
    Value grants = Value::array();
    // Only the first window gets a grant; the second has none.
    grants.push_back(std::move(grant));
    device->set("grants", std::move(grants));
    std::ofstream(dir / "device.json", std::ios::trunc) << qv::json::to_string(*device);
  }

  // Client files live as long as the program that handed them out.
  const std::string file_open = R"({"op":"client.file_open","window_id":")" + window +
                                R"(","permission":"docs","path":"photo.txt"})";
  // This run ends right after handing out the file id, which leaves a real id whose program is
  // gone.
  auto opened_file = run(dir, {file_open});
  auto file_replies = only(opened_file, "reply");
  ASSERT_EQ(file_replies.size(), 1u) << qv::json::to_string(opened_file.empty() ? Value() : opened_file[0]);
  EXPECT_EQ(file_replies[0].at("file").at("name").as_string(), "photo.txt");
  const std::string stale(file_replies[0].at("file").at("id").as_string());
  // The parts are pasted in without JSON escaping, so a window, key or id given here must hold no
  // quotes or backslashes.
  auto put = [&](const std::string& w, const std::string& key, const std::string& id_expr) {
    return R"({"op":"client.blob_put","window_id":")" + w + R"(","key":")" + key + R"(","file_id":")" + id_expr + "\"}";
  };
  // A new run does not know the id from the ended one and refuses it with the same error as an id
  // that belongs to another window.
  auto late = run(dir, {put(window, "m/late.txt", stale)});
  auto late_errors = only(late, "error");
  ASSERT_EQ(late_errors.size(), 1u);
  EXPECT_EQ(late_errors[0].at("id").as_string(), "FILE_CLIENT_INPUT_NOT_OWNED");

  // One live run: each id is taken from a reply before the lines that use it are written.
  qv::test_support::ProgramOptions quiet;
  quiet.quiet = true;
  qv::test_support::LineProgram core(qv::test_support::qv_core_command(dir, {"--no-server"}), quiet);
  // Sends one line and waits for its reply or error, passing over events in between. Sending the
  // next line only afterwards keeps answers matched to requests. If no answer comes the result is
  // a null Value.
  auto answer = [&](const std::string& line) {
    core.send(line);
    auto got = core.wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
    return got ? *got : Value();
  };
  std::vector<Value> answers{answer(file_open)};
  ASSERT_TRUE(answers[0].contains("reply")) << qv::json::to_string(answers[0]);
  const std::string id(answers[0].at("reply").at("file").at("id").as_string());
  // These become answers 1 to 4, after the file_open at 0. The first put must succeed before
  // blob_open and data.media can find "m/p.txt"; the second sends the same id from the other
  // window and must be refused.
  for (const std::string& line :
       {put(window, "m/p.txt", id), put(other, "m/p.txt", id),
        R"({"op":"client.blob_open","window_id":")" + window + R"(","key":"m/p.txt"})",
        R"({"op":"data.media","window_id":")" + window + R"(","media":{"blob":"m/p.txt"}})"})
    answers.push_back(answer(line));
  EXPECT_EQ(core.finish(), 0);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_TRUE(answers[1].contains("reply")) << qv::json::to_string(answers[1]);
  ASSERT_TRUE(answers[2].contains("error"));
  EXPECT_EQ(answers[2].at("error").at("id").as_string(), "FILE_CLIENT_INPUT_NOT_OWNED");
  ASSERT_TRUE(answers[3].contains("reply")) << qv::json::to_string(answers[3]);
  const Value& blob = answers[3].at("reply").at("file");
  // The name is the last part of the blob's key, not "photo.txt", the name of the file it was
  // filled from.
  EXPECT_EQ(blob.at("name").as_string(), "p.txt");
  EXPECT_EQ(blob.at("size").as_uint(), 5u);
  EXPECT_EQ(blob.at("mime").as_string(), "text/plain");
  // Opening the blob hands out a new client file, so its id must differ from that of the file
  // opened in the folder.
  EXPECT_NE(blob.at("id").as_string(), id);
  ASSERT_TRUE(answers[4].contains("reply")) << qv::json::to_string(answers[4]);
  EXPECT_EQ(answers[4].at("reply").at("media").at("data_base64").as_string(), "aGVsbG8=");
}

}  // namespace
