// qv-core and its local server talking over the device event stream while requests come in: the link
// turns connected once the stream's app list arrives, a window's storage read is answered (it waits
// for the connection, not for ever), and a write made through the server comes back to the page as a
// "storage.update" of that window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// qv-core as a child process over the state folder `dir`: request lines in, output lines out, read as
// they come; every output line must be JSON.
class Child : public qv::test_support::LineProgram {
 public:
  explicit Child(const fs::path& dir) : LineProgram(qv::test_support::qv_core_command(dir), json_only()) {}
  void send(const std::string& line) { ASSERT_TRUE(LineProgram::send(line)); }
  // The first output line that `match` accepts from the ones not yet taken, or from the first with
  // `from_start`, waiting at most `wait`.
  std::optional<Value> wait_for(const Match& match, bool from_start = false,
                                std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    if (from_start) rewind();
    return LineProgram::wait_for(match, wait);
  }

 private:
  static qv::test_support::ProgramOptions json_only() {
    qv::test_support::ProgramOptions options;
    options.on_unread = [](std::string_view line) { ADD_FAILURE() << "not JSON: " << line; };
    return options;
  }
};

bool is_event(const Value& v, std::string_view kind) {
  return v.contains("event") && v.at("event").is_object() && v.at("event").at("event").as_string() == kind;
}
bool is_reply(const Value& v, std::string_view op) {
  return v.contains("reply") && v.at("reply").at("op").as_string() == op;
}
bool is_failure(const Value& v) { return v.contains("error"); }

using qv::test_support::TempDir;

TEST(QvCoreEvents, StorageOfAWindowThroughTheLocalServersEventStream) {
  TempDir tmp;
  Child core(tmp.path / "data");
  // The stream's app list turns the link connected.
  auto connected = core.wait_for([](const Value& v) {
    return is_event(v, "state.changed") && v.at("event").at("snapshot").at("link").at("state").as_string() == "connected";
  });
  ASSERT_TRUE(connected) << "the link never turned connected";
  EXPECT_EQ(connected->at("event").at("snapshot").at("link").at("mode").as_string(), "embedded");

  core.send(R"({"op":"app.import","definition_json":"{\"id\":\"memo\",\"name\":\"메모\",\"requires\":{\"blocks\":40,\"modules\":{\"storage\":1}},\"storage\":{\"entries\":[{\"id\":\"prefs\",\"key\":\"prefs\",\"collection\":false,\"kind\":\"json\",\"label\":\"설정\",\"presentation\":\"hidden\",\"schema\":{\"type\":\"object\",\"properties\":{\"theme\":{\"type\":\"string\"}}},\"default\":{\"theme\":\"light\"}}]},\"ui\":{\"type\":\"text\",\"value\":\"x\"}}"})");
  auto imported = core.wait_for([](const Value& v) { return is_reply(v, "app.import") || is_failure(v); });
  ASSERT_TRUE(imported && imported->contains("reply")) << (imported ? qv::json::to_string(*imported) : "no answer");

  core.send(R"({"op":"state.get"})");
  auto state = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  ASSERT_TRUE(state);
  const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  core.send(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"memo"})");
  auto opened = core.wait_for([](const Value& v) { return is_reply(v, "window.open") || is_failure(v); });
  ASSERT_TRUE(opened && opened->contains("reply")) << (opened ? qv::json::to_string(*opened) : "no answer");
  const std::string window(opened->at("reply").at("window").at("id").as_string());

  // Nothing stored yet: the declared default, answered once the layout reached the server.
  core.send(R"({"op":"storage.get","window_id":")" + window + R"(","entry":"prefs"})");
  auto read = core.wait_for([](const Value& v) { return is_reply(v, "storage.get") || is_failure(v); });
  ASSERT_TRUE(read) << "the storage read was not answered";
  ASSERT_TRUE(read->contains("reply")) << qv::json::to_string(*read);

  core.send(R"({"op":"storage.write","window_id":")" + window + R"(","entry":"prefs","content":{"theme":"dark"}})");
  auto written = core.wait_for([](const Value& v) { return is_reply(v, "storage.write") || is_failure(v); });
  ASSERT_TRUE(written && written->contains("reply")) << (written ? qv::json::to_string(*written) : "no answer");
  // The server's broadcast of the write may come before or after the write's reply.
  auto update = core.wait_for(
      [&](const Value& v) {
        return is_event(v, "storage.update") && v.at("event").at("window_id").as_string() == window &&
               v.at("event").at("update").at("kind").as_string() == "changed";
      },
      true);
  ASSERT_TRUE(update) << "no storage.update for the window";
  const Value& item = update->at("event").at("update").at("changed").at("item");
  EXPECT_EQ(item.at("entry_id").as_string(), "prefs");
  EXPECT_TRUE(item.at("exists").as_bool());

  const int status = core.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A desktop's wallpaper through the local server: the picture is stored there as an asset (the server
// checks it against its format) and the desktop's record points at it; a text that is no PNG is refused
// by the server with its own error and nothing is stored.
TEST(QvCoreEvents, WallpaperStoredOnTheLocalServer) {
  TempDir tmp;
  Child core(tmp.path / "data");
  ASSERT_TRUE(core.wait_for([](const Value& v) {
    return is_event(v, "state.changed") && v.at("event").at("snapshot").at("link").at("state").as_string() == "connected";
  })) << "the link never turned connected";
  core.send(R"({"op":"state.get"})");
  auto state = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  ASSERT_TRUE(state);
  const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());

  core.send(R"({"op":"desktop.wallpaper.upload","desktop_id":")" + desktop + R"(","format":"png","data_base64":"aGk="})");
  auto refused = core.wait_for([](const Value& v) { return is_reply(v, "desktop.wallpaper.upload") || is_failure(v); });
  ASSERT_TRUE(refused && is_failure(*refused)) << (refused ? qv::json::to_string(*refused) : "no answer");
  EXPECT_EQ(refused->at("error").at("id").as_string().substr(0, 6), "ASSET_") << qv::json::to_string(*refused);

  // A 1×1 PNG.
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  core.send(R"({"op":"desktop.wallpaper.upload","desktop_id":")" + desktop + R"(","format":"png","data_base64":")" + png + R"("})");
  auto uploaded = core.wait_for([](const Value& v) { return is_reply(v, "desktop.wallpaper.upload") || is_failure(v); });
  ASSERT_TRUE(uploaded && uploaded->contains("reply")) << (uploaded ? qv::json::to_string(*uploaded) : "no answer");
  const Value& wallpaper = uploaded->at("reply").at("wallpaper");
  EXPECT_EQ(wallpaper.at("desktop_id").as_string(), desktop);
  EXPECT_EQ(wallpaper.at("asset").at("id").as_string().substr(0, 10), "wallpaper-");
  EXPECT_EQ(wallpaper.at("asset").at("version").as_uint(), 1u);

  core.send(R"({"op":"state.get"})");
  auto after = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  ASSERT_TRUE(after);
  const Value& stored = after->at("reply").at("snapshot").at("shared").at("desktop_wallpapers");
  ASSERT_EQ(stored.items().size(), 1u);
  EXPECT_EQ(stored[0].at("asset"), wallpaper.at("asset"));

  const int status = core.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Keeps only the records of `list` in the state file's member `key` whose `field` is not `id`.
void drop_from_state_file(const fs::path& file, std::string_view key, std::string_view field, std::string_view id) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto state = qv::json::parse(text);
  ASSERT_TRUE(state) << text;
  Value kept = Value::array();
  for (const auto& v : state->at(key).items())
    if (v.at(field).as_string() != id) kept.push_back(v);
  state->set(key, std::move(kept));
  std::ofstream(file, std::ios::trunc) << qv::json::to_string(*state);
}

const char* kMemoImport =
    R"({"op":"app.import","definition_json":"{\"id\":\"memo\",\"name\":\"메모\",\"requires\":{\"blocks\":40,\"modules\":{\"storage\":1}},\"storage\":{\"entries\":[{\"id\":\"prefs\",\"key\":\"prefs\",\"collection\":false,\"kind\":\"json\",\"label\":\"설정\",\"presentation\":\"hidden\",\"schema\":{\"type\":\"object\"},\"default\":{}}]},\"ui\":{\"type\":\"text\",\"value\":\"x\"}}"})";

bool connected(const Value& v) {
  return is_event(v, "state.changed") && v.at("event").at("snapshot").at("link").at("state").as_string() == "connected";
}

// A workspace made by a request reaches the local server; when the local files later lack it, the
// server's layout brings it back with its desktop at the next start. (The window may still have been
// pending when the program ended; its absence is then a local removal, so it is not checked.)
TEST(QvCoreEvents, TheServersLayoutIsMergedAtTheNextStart) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  std::string workspace, desktop, window;
  {
    Child core(dir);
    ASSERT_TRUE(core.wait_for(connected)) << "the link never turned connected";
    core.send(kMemoImport);
    auto imported = core.wait_for([](const Value& v) { return is_reply(v, "app.import") || is_failure(v); });
    ASSERT_TRUE(imported && imported->contains("reply")) << (imported ? qv::json::to_string(*imported) : "no answer");
    core.send(R"({"op":"workspace.create","name":"서버에 남는 작업"})");
    auto created = core.wait_for([](const Value& v) { return is_reply(v, "workspace.create") || is_failure(v); });
    ASSERT_TRUE(created && created->contains("reply")) << (created ? qv::json::to_string(*created) : "no answer");
    workspace = std::string(created->at("reply").at("workspace").at("id").as_string());
    desktop = std::string(created->at("reply").at("desktop").at("id").as_string());
    core.send(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"memo"})");
    auto opened = core.wait_for([](const Value& v) { return is_reply(v, "window.open") || is_failure(v); });
    ASSERT_TRUE(opened && opened->contains("reply")) << (opened ? qv::json::to_string(*opened) : "no answer");
    window = std::string(opened->at("reply").at("window").at("id").as_string());
    // A storage read goes ahead once the window's workspace is no longer pending: the server holds it.
    core.send(R"({"op":"storage.get","window_id":")" + window + R"(","entry":"prefs"})");
    auto read = core.wait_for([](const Value& v) { return is_reply(v, "storage.get") || is_failure(v); });
    ASSERT_TRUE(read && read->contains("reply")) << (read ? qv::json::to_string(*read) : "no answer");
    const int status = core.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The local state file loses the workspace, its desktop and its window; nothing is pending for them.
  drop_from_state_file(dir / "state.json", "workspaces", "id", workspace);
  drop_from_state_file(dir / "state.json", "desktops", "id", desktop);
  drop_from_state_file(dir / "state.json", "windows", "id", window);
  {
    std::ifstream in(dir / "state.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(text.find(workspace), std::string::npos) << text;
    ASSERT_EQ(text.find(desktop), std::string::npos) << text;
  }

  Child core(dir);
  auto holds_all = [&](const Value& shared) {
    bool ws = false, d = false;
    for (const auto& x : shared.at("workspaces").items())
      ws |= x.at("id").as_string() == workspace && x.at("name").as_string() == "서버에 남는 작업";
    for (const auto& x : shared.at("desktops").items()) d |= x.at("id").as_string() == desktop;
    return ws && d;
  };
  ASSERT_TRUE(core.wait_for([&](const Value& v) {
    return is_event(v, "state.changed") && holds_all(v.at("event").at("snapshot").at("shared"));
  })) << "the server's layout did not bring the workspace back";
  core.send(R"({"op":"state.get"})");
  auto state = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  ASSERT_TRUE(state);
  EXPECT_TRUE(holds_all(state->at("reply").at("snapshot").at("shared")));
  const int status = core.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A request answered is on disk: killed at once after the answers, the next start has what they made.
TEST(QvCoreEvents, AnAnsweredChangeSurvivesAKill) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) names.push_back("작업 " + std::to_string(i + 2));
  {
    Child core(dir);
    for (const auto& name : names) core.send(R"({"op":"workspace.create","name":")" + name + R"("})");
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_TRUE(core.wait_for([](const Value& v) { return is_reply(v, "workspace.create") || is_failure(v); }));
    // ~Child kills the process with SIGKILL: no shutdown, no last flush.
  }
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".broken-"), std::string::npos) << e.path();
  Child core(dir);
  core.send(R"({"op":"state.get"})");
  auto state = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  ASSERT_TRUE(state);
  std::vector<std::string> found;
  for (const auto& w : state->at("reply").at("snapshot").at("shared").at("workspaces").items())
    found.emplace_back(w.at("name").as_string());
  for (const auto& name : names) EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
  const int status = core.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The built-in profiler app: its source reads the report of what this core did (never leaving the
// process), and its benchmark button runs the benchmark app in a throw-away core whose samples show in
// the report that follows.
TEST(QvCoreEvents, TheProfilerAppReadsTheReportAndRunsTheBenchmark) {
  TempDir tmp;
  Child core(tmp.path / "data");
  core.send(R"({"op":"state.get"})");
  auto state = core.wait_for([](const Value& v) { return is_reply(v, "state.get"); });
  ASSERT_TRUE(state);
  const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  core.send(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"profiler"})");
  auto opened = core.wait_for([](const Value& v) { return is_reply(v, "window.open") || is_failure(v); });
  ASSERT_TRUE(opened && opened->contains("reply")) << (opened ? qv::json::to_string(*opened) : "no answer");
  const std::string window(opened->at("reply").at("window").at("id").as_string());

  // The rows of a table of the app's view, from the attach reply or a later update of the window.
  auto rows_of = [&](const Value& view, std::string_view pointer) -> std::optional<Value> {
    if (!view.contains("values")) return std::nullopt;
    const Value& values = view.at("values");
    if (!values.contains(pointer)) return std::nullopt;
    const Value& v = values.at(pointer);
    const Value& rows = v.is_object() && v.contains("value") ? v.at("value") : v;
    if (!rows.is_array()) return std::nullopt;
    return rows;
  };
  auto app_keys = [&](const Value& rows) {
    std::vector<std::string> keys;
    for (const auto& r : rows.items()) keys.emplace_back(r.at("key").as_string());
    return keys;
  };
  const std::string metrics = "/ui/children/1/items";
  const std::string apps = "/ui/children/3/tabs/1/child/rows";
  // The first view that carries the report's app rows.
  auto next_report = [&](bool from_start) {
    return core.wait_for(
        [&](const Value& v) {
          const Value* view = nullptr;
          if (is_reply(v, "data.attach")) view = &v.at("reply").at("view");
          if (is_event(v, "data.update") && v.at("event").at("window_id").as_string() == window)
            view = &v.at("event").at("view");
          return view && rows_of(*view, apps).has_value();
        },
        from_start);
  };

  core.send(R"({"op":"data.attach","window_id":")" + window + R"("})");
  auto first = next_report(false);
  ASSERT_TRUE(first) << "the profiler's source gave no report";
  const Value& first_view = first->contains("reply") ? first->at("reply").at("view") : first->at("event").at("view");
  auto cards = rows_of(first_view, metrics);
  ASSERT_TRUE(cards) << qv::json::to_string(first_view);
  EXPECT_EQ(cards->size(), 4u);
  // The requests of this session are there (grouped under the core); the profiler's own are left out.
  auto before = app_keys(*rows_of(first_view, apps));
  EXPECT_NE(std::find(before.begin(), before.end(), "core"), before.end()) << qv::json::to_string(first_view);
  EXPECT_EQ(std::find(before.begin(), before.end(), "profiler-benchmark"), before.end());

  core.send(R"({"op":"data.act","window_id":")" + window + R"(","pointer":"/ui/children/0/end/0/on_click"})");
  auto acted = core.wait_for([](const Value& v) { return is_reply(v, "data.act") || is_failure(v); }, false,
                             std::chrono::seconds(120));
  ASSERT_TRUE(acted && acted->contains("reply")) << (acted ? qv::json::to_string(*acted) : "no answer");
  // The refresh after the benchmark: the benchmark app's work and the closing span of the run.
  auto after = core.wait_for(
      [&](const Value& v) {
        if (!is_event(v, "data.update") || v.at("event").at("window_id").as_string() != window) return false;
        auto rows = rows_of(v.at("event").at("view"), apps);
        if (!rows) return false;
        auto keys = app_keys(*rows);
        return std::find(keys.begin(), keys.end(), "profiler-benchmark") != keys.end() &&
               std::find(keys.begin(), keys.end(), "profiler") != keys.end();
      },
      true, std::chrono::seconds(60));
  EXPECT_TRUE(after) << "no report with the benchmark's samples";
  const int status = core.finish();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
