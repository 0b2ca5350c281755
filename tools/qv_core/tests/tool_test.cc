// qv-core driven as a program: start-up with the local server, requests in, replies and events out in
// order, windows opened on a desktop, and a restart that recovers everything from the state files.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;

using qv::test_support::TempDir;

// Runs qv-core over the given request lines (its error output dropped); gives its output lines parsed.
std::vector<Value> run(const fs::path& dir, const std::vector<std::string>& lines, const std::string& extra = "",
                       int* status = nullptr) {
  qv::test_support::ProgramOptions options;
  options.quiet = true;
  options.on_unread = [](std::string_view line) { ADD_FAILURE() << line; };
  auto done = qv::test_support::run_program(
      qv::test_support::qv_core_command(dir, extra.empty() ? std::vector<std::string>{} : std::vector<std::string>{extra}),
      lines, options);
  if (status) *status = done.status;
  return done.lines;
}

std::vector<Value> only(const std::vector<Value>& out, std::string_view key) {
  std::vector<Value> r;
  for (const auto& v : out)
    if (v.contains(key)) r.push_back(v.at(key));
  return r;
}

// A state file holding one app with its definition, so windows can be opened.
void seed_app(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream f(dir / "state.json");
  f << R"({"format":1,"apps":[{"id":"notes","name":"Notes","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"notes","version":1,"created_at":"t","definition":{"id":"notes","name":"Notes","requires":{"blocks":1},
"ui":{"type":"text","value":"x"},"state":{"text":""},"window_size":{"width":500,"height":400}}}],
"workspaces":[],"desktops":[],"windows":[]})";
}

TEST(QvCoreTool, StartsServesAndRecovers) {
  TempDir tmp;
  fs::path dir = tmp.path / "data";
  seed_app(dir);
  auto out = run(dir, {R"({"op":"state.get"})"});
  auto replies = only(out, "reply");
  ASSERT_EQ(replies.size(), 1u);
  const Value& snap = replies[0].at("snapshot");
  // First start: one workspace "작업 1" with its desktop, both active; the local server is there.
  ASSERT_EQ(snap.at("shared").at("workspaces").size(), 1u);
  EXPECT_EQ(snap.at("shared").at("workspaces")[0].at("name").as_string(), "작업 1");
  std::string desktop = std::string(snap.at("shared").at("desktops")[0].at("id").as_string());
  EXPECT_EQ(snap.at("device").at("active_desktop_ids").members()[0].value.as_string(), desktop);
  EXPECT_TRUE(snap.at("embedded_available").as_bool());
  EXPECT_EQ(snap.at("update").at("state").as_string(), "unavailable");
  EXPECT_TRUE(fs::exists(dir / "local-orchestrator.db"));
  // Linked to the local server: an embedded link written; its event stream connects on its own.
  EXPECT_TRUE(fs::exists(dir / "link.json"));
  const std::string link_state(snap.at("link").at("state").as_string());
  EXPECT_TRUE(link_state == "offline" || link_state == "connected") << link_state;
  EXPECT_EQ(snap.at("link").at("mode").as_string(), "embedded");

  std::string open = R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"notes"})";
  out = run(dir, {open, open, R"({"request":{"op":"workspace.create","name":"두 번째"}})",
                  R"({"op":"window.set_state","window_id":"nope","state":{}})", "not json",
                  R"({"op":"conversation.get","window_id":"x"})"});
  replies = only(out, "reply");
  auto errors = only(out, "error");
  auto events = only(out, "event");
  ASSERT_EQ(replies.size(), 3u);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(replies[0].at("op").as_string(), "window.open");
  EXPECT_EQ(replies[0].at("window").at("rect").at("x").as_uint(), 48u);
  EXPECT_EQ(replies[1].at("window").at("rect").at("x").as_uint(), 80u);
  EXPECT_EQ(replies[1].at("window").at("rect").at("width").as_uint(), 500u);
  EXPECT_EQ(errors[0].at("id").as_string(), "DESK_WINDOW_STATE_WINDOW_NOT_FOUND");
  EXPECT_TRUE(errors[1].is_string());
  EXPECT_EQ(errors[2].at("id").as_string(), "CONV_CONTEXT_WINDOW_NOT_FOUND");
  // Snapshots in sequence order. A snapshot handed over while another thread is sending waits in the
  // queue (a newer one replaces it), so a reply may come before its snapshot; the last snapshot sent
  // shows every change made.
  ASSERT_GE(events.size(), 1u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event").as_string(), "state.changed");
    if (i > 0) {
      EXPECT_GT(events[i].at("sequence").as_uint(), events[i - 1].at("sequence").as_uint());
    }
  }
  const Value& last = events.back().at("snapshot").at("shared");
  EXPECT_EQ(last.at("windows").size(), 2u);
  bool second_listed = false;
  for (const auto& w : last.at("workspaces").items()) second_listed |= w.at("name").as_string() == "두 번째";
  EXPECT_TRUE(second_listed);
  std::string window = std::string(replies[1].at("window").at("id").as_string());

  // A deferred move, then end of input: the move is written before the program ends.
  out = run(dir, {R"({"op":"window.set_rect","window_id":")" + window + R"(","rect":[7,8,300,200]})"});
  ASSERT_EQ(only(out, "reply").size(), 1u);

  // Restart: everything comes back from the files.
  out = run(dir, {R"({"op":"state.get"})"});
  replies = only(out, "reply");
  ASSERT_EQ(replies.size(), 1u);
  const Value& shared = replies[0].at("snapshot").at("shared");
  // Found by id and name: once the local server's layout is merged, records made within the same
  // second come in the server's order.
  EXPECT_EQ(shared.at("workspaces").size(), 2u);
  ASSERT_EQ(shared.at("windows").size(), 2u);
  const Value* moved = nullptr;
  for (const auto& w : shared.at("windows").items())
    if (w.at("id").as_string() == window) moved = &w;
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->at("rect").at("x").as_uint(), 7u);
  std::string second;
  for (const auto& w : shared.at("workspaces").items())
    if (w.at("name").as_string() == "두 번째") second = std::string(w.at("id").as_string());
  EXPECT_EQ(replies[0].at("snapshot").at("device").at("active_workspace_id").as_string(), second);
}

// A field given twice in a request line is refused, naming it, instead of the last one winning; a key
// repeated in a map (a window's state) is no field and still reads.
TEST(QvCoreTool, AFieldGivenTwiceIsRefused) {
  TempDir tmp;
  fs::path dir = tmp.path / "data";
  seed_app(dir);
  struct Case {
    std::string line;
    std::string error;  // the error text, or the error's id when the request was read
  };
  const std::string refused = "invalid args `request` for command `core`: duplicate field ";
  const std::vector<Case> cases = {
      {R"({"op":"window.close","window_id":"a","window_id":"b"})", refused + "`window_id`"},
      {R"({"op":"state.get","op":"state.get"})", refused + "`op`"},
      {R"({"op":"files.rename","window_id":"w","permission":"p","path":"a","name":"b","name":"c"})", refused + "`name`"},
      {R"({"op":"data.media.save","window_id":"w","source":{"kind":"bytes","kind":"media","bytes":"x"},"suggested_name":"a"})",
       refused + "`kind`"},
      {R"({"request":{"op":"window.close","window_id":"a","window_id":"b"}})", refused + "`window_id`"},
      {R"({"op":"window.set_state","window_id":"nope","state":{"a":1,"a":2}})", "DESK_WINDOW_STATE_WINDOW_NOT_FOUND"},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  auto errors = only(run(dir, lines), "error");
  ASSERT_EQ(errors.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Value& e = errors[i];
    EXPECT_EQ(e.is_string() ? std::string(e.as_string()) : std::string(e.at("id").as_string()), cases[i].error)
        << cases[i].line;
  }
}

// A disk that runs full while the core runs (a small disk of its own, in a child process): the change that
// cannot be saved is refused with the error that says what ran short, nothing stored before it is lost, and
// once there is room again the next change is saved.
TEST(QvCoreTool, AFullDiskRefusesTheChangeAndKeepsWhatIsStored) {
  TempDir tmp;
  auto run = qv::test_support::run_on_small_disk(tmp.path, 4 * 1024 * 1024, [&]() -> std::string {
    const fs::path dir = tmp.path / "data";
    qv::test_support::ProgramOptions options;
    options.quiet = true;
    qv::test_support::LineProgram core(qv::test_support::qv_core_command(dir, {"--no-server"}), options);
    auto create = [&](const std::string& name) -> std::string {
      core.send(R"({"op":"workspace.create","name":")" + name + R"("})");
      auto answer = core.wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
      if (!answer) return "no answer";
      if (answer->contains("reply")) return "ok";
      std::string line(answer->at("error").at("id").as_string());
      for (const auto& d : answer->at("error").at("details").items()) line += " | " + std::string(d.as_string());
      return line;
    };
    std::string lines = create("before") + "\n";
    if (!qv::test_support::fill_disk(tmp.path / "filler")) return "the disk did not fill";
    lines += create("during") + "\n";
    fs::remove(tmp.path / "filler");
    lines += create("after") + "\n";
    core.close_input();
    lines += "exit " + std::to_string(core.finish()) + "\n";
    std::ifstream in(dir / "state.json");
    std::stringstream text;
    text << in.rdbuf();
    auto state = qv::json::parse(text.str());
    if (!state) return lines + "state.json does not read";
    for (const auto& w : state->at("workspaces").items()) lines += std::string(w.at("name").as_string()) + ";";
    return lines;
  });
  if (!run.started) GTEST_SKIP() << "no file system of its own could be mounted here";
  ASSERT_TRUE(run.ok()) << run.status;
  EXPECT_EQ(run.text,
            "ok\nDESK_LOCAL_STATE_TEMP_WRITE_FAILED | No space left on device (os error 28)\nok\nexit 0\n"
            "작업 1;before;after;");
}

// A data folder that turned read-only (its file system remounted so, in a child process): the core does
// not start, says what failed and why, and the stored state stays as it was.
TEST(QvCoreTool, AReadOnlyDataFolderStopsTheStartAndSaysWhy) {
  TempDir tmp;
  auto run = qv::test_support::run_on_small_disk(tmp.path, 4 * 1024 * 1024, [&]() -> std::string {
    const fs::path dir = tmp.path / "data";
    seed_app(dir);
    std::ifstream seeded(dir / "state.json");
    std::stringstream before;
    before << seeded.rdbuf();
    if (::mount(nullptr, tmp.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "no remount";
    qv::test_support::ProgramOptions options;
    options.input = false;
    options.errors_with_output = true;
    options.text_only = true;
    auto done = qv::test_support::run_program(qv::test_support::qv_core_command(dir, {"--no-server"}), {}, options);
    std::ifstream after_file(dir / "state.json");
    std::stringstream after;
    after << after_file.rdbuf();
    const int code = WIFEXITED(done.status) ? WEXITSTATUS(done.status) : -1;
    return "exit " + std::to_string(code) + "\n" + done.text + (after.str() == before.str() ? "kept\n" : "changed\n");
  });
  if (!run.started) GTEST_SKIP() << "no file system of its own could be mounted here";
  ASSERT_TRUE(run.ok()) << run.status;
  EXPECT_TRUE(run.text.starts_with("exit 1\n")) << run.text;
  const auto said = run.text.find("\nqv-core: ");
  ASSERT_NE(said, std::string::npos) << run.text;
  EXPECT_NE(run.text.find(" (Read-only file system (os error 30))\n", said), std::string::npos) << run.text;
  EXPECT_TRUE(run.text.ends_with("kept\n")) << run.text;
}

TEST(QvCoreTool, BrokenStateFileIsSetAsideAndReported) {
  TempDir tmp;
  fs::path dir = tmp.path / "data";
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "state.json");
    f << "{ not json";
  }
  int status = 0;
  auto out = run(dir, {R"({"op":"state.get"})"}, "--no-server", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(only(out, "reply").size(), 1u);
  bool set_aside = false;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("state.json.broken-", 0) == 0) set_aside = true;
  EXPECT_TRUE(set_aside);
  EXPECT_FALSE(only(out, "reply")[0].at("snapshot").at("embedded_available").as_bool());
  EXPECT_EQ(only(out, "reply")[0].at("snapshot").at("link").at("state").as_string(), "unlinked");
}

TEST(QvCoreTool, BadArguments) {
  const std::vector<std::vector<std::string>> cases = {{"--bogus"},
                                                       {"--web-origin"},
                                                       {"--web-origin", "http://127.0.0.1/"},
                                                       {"--web-origin", ""},
                                                       {"--web-origin", "file:///tmp"}};
  for (const auto& args : cases) {
    qv::test_support::ProgramOptions options;
    options.quiet = true;
    const int rc = qv::test_support::run_program(qv::test_support::qv_core_arguments(args), {}, options).status;
    std::string shown;
    for (const auto& a : args) shown += " '" + a + "'";
    EXPECT_EQ(WEXITSTATUS(rc), 2) << shown;
  }
}

// "external.open" reaches the desktop's default handler; on a desktop that knows none, xdg-open hands
// the address to $BROWSER. Without any program for it the request fails as "no handler".
TEST(QvCoreTool, ExternalOpenUsesTheDesktopsBrowser) {
  TempDir tmp;
  fs::path dir = tmp.path / "data";
  for (const char* name : {"xdg/data", "xdg/data-dirs", "xdg/config", "xdg/config-dirs"})
    fs::create_directories(tmp.path / name);
  const fs::path opened = tmp.path / "opened.txt";
  const fs::path browser = tmp.path / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
  fs::permissions(browser, fs::perms::owner_all);
  const fs::path x = tmp.path / "xdg";
  auto replies_with = [&](const std::string& browser_value) {
    qv::test_support::ProgramOptions options;
    options.quiet = true;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"};
    options.env = {{"XDG_DATA_HOME", (x / "data").string()},
                   {"XDG_DATA_DIRS", (x / "data-dirs").string()},
                   {"XDG_CONFIG_HOME", (x / "config").string()},
                   {"XDG_CONFIG_DIRS", (x / "config-dirs").string()},
                   {"BROWSER", browser_value}};
    auto done = qv::test_support::run_program(
        qv::test_support::qv_core_command(dir, {"--no-server", "--web-origin", "http://127.0.0.1:5173"}),
        {R"({"op":"external.open","url":"https://login.example/start?x=1"})"}, options);
    EXPECT_EQ(WEXITSTATUS(done.status), 0) << browser_value;
    return done.lines;
  };
  auto done = replies_with(browser.string());
  ASSERT_EQ(only(done, "reply").size(), 1u) << (only(done, "error").empty() ? "" : qv::json::to_string(only(done, "error")[0]));
  std::ifstream seen(opened);
  std::string url((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
  EXPECT_EQ(url, "https://login.example/start?x=1");

  auto refused = only(replies_with("false"), "error");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].at("id").as_string(), "DESK_EXTERNAL_OPEN_HANDLER_NOT_FOUND");
}

}  // namespace

// An app imported while the core is linked to its own local server is stored by that server and comes
// back as the server's record; without a server it becomes a custom app of the local state. Either
// way it survives a restart.
TEST(QvCoreTool, AppImportThroughTheLocalServerAndWithout) {
  const std::string import =
      R"({"op":"app.import","definition_json":"{\"id\":\"memo\",\"name\":\"메모\",\"requires\":{\"blocks\":4},\"ui\":{\"type\":\"text\",\"value\":\"x\"}}"})";
  for (const char* extra : {"", "--no-server"}) {
    TempDir tmp;
    fs::path dir = tmp.path / "data";
    auto replies = only(run(dir, {import}, extra), "reply");
    ASSERT_EQ(replies.size(), 1u) << extra;
    EXPECT_EQ(replies[0].at("app").at("id").as_string(), "memo") << extra;
    EXPECT_EQ(replies[0].at("version").at("definition").at("name").as_string(), "메모") << extra;

    auto again = only(run(dir, {R"({"op":"state.get"})"}, extra), "reply");
    ASSERT_EQ(again.size(), 1u) << extra;
    // Beside the nine built-in apps, which come first.
    const auto& apps = again[0].at("snapshot").at("shared").at("apps");
    ASSERT_EQ(apps.size(), 10u) << extra;
    EXPECT_EQ(apps[0].at("id").as_string(), "profiler") << extra;
    EXPECT_EQ(apps[9].at("id").as_string(), "memo") << extra;
  }
}

TEST(QvCoreTool, RealtimeRequestsAnswerThroughTheirFeature) {
  TempDir tmp;
  fs::path dir = tmp.path / "data";
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "state.json");
    f << R"({"format":1,"apps":[{"id":"rt","name":"Live","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"rt","version":1,"created_at":"t","definition":{"id":"rt","name":"Live",
"requires":{"blocks":13,"modules":{"client":4}},"ui":{"type":"text","value":"x"},
"client":{"runtime":"javascript","entry":{"id":"main","version":1},"realtime_permissions":["live"]},
"permissions":[{"module":"connection","id":"live","connection":"feed","access":"readwrite","label":"L"}]}}],
"workspaces":[],"desktops":[],"windows":[]})";
  }
  auto out = run(dir, {R"({"op":"state.get"})"}, "--no-server");
  auto replies = only(out, "reply");
  ASSERT_EQ(replies.size(), 1u);
  const std::string desktop(replies[0].at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  out = run(dir, {R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"rt"})"}, "--no-server");
  replies = only(out, "reply");
  ASSERT_EQ(replies.size(), 1u);
  const std::string window(replies[0].at("window").at("id").as_string());
  const std::string open_stale = R"({"op":"connection.realtime.open","window_id":")" + window +
                                 R"(","session":"old","permission":"live","kind":"websocket","path":"/ws"})";
  out = run(dir,
            {R"({"op":"connection.realtime.session","window_id":")" + window + R"("})", open_stale,
             R"({"op":"connection.realtime.release","window_id":")" + window + R"(","session":"old"})",
             R"({"op":"connection.realtime.session","window_id":"nope"})"},
            "--no-server");
  replies = only(out, "reply");
  auto errors = only(out, "error");
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(replies[0].at("op").as_string(), "connection.realtime.session");
  EXPECT_EQ(replies[0].at("session").as_string().size(), 36u);
  EXPECT_EQ(replies[1].at("op").as_string(), "connection.realtime.release");
  EXPECT_EQ(errors[0].at("id").as_string(), "CONN_REALTIME_SESSION_STALE");
  EXPECT_EQ(errors[1].at("id").as_string(), "CONN_REALTIME_SESSION_STALE");
}
