// qv-shell told to stop (SIGTERM) while something waits that may never come: a person's consent, a release
// server that sends nothing, a page whose request body stalls. The stop ends whatever waits and the program
// exits 0 within a few seconds. The bound below catches a stop that hangs; it measures no speed.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::json::Value;
using qv::http::testing::fetch;
using qv::http::testing::fetch_until;
using namespace qv::test_support;

// Long enough for any stop that does not wait for a peer or a person.
constexpr auto kStopBound = 5s;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// qv-shell in browser mode on `dir`, its ready line read.
class Shell {
 public:
  Shell(const fs::path& dir, const std::string& update_endpoints = "http://127.0.0.1:9/latest.json")
      : errors_(dir.string() + ".errors"),
        program_({QV_SHELL_BIN, "--headless", "--data-dir", dir.string(), "--device-name", "t"}, options(update_endpoints)) {
    auto ready = program_.wait_for([](const Value& v) { return v.contains("page"); }, 60s);
    if (!ready) return;
    const std::string page(ready->at("page").as_string());
    base_ = page.substr(page.find("?core=") + 6);
    const std::string origin = page.substr(0, page.find('/', 7));
    port_ = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
  }
  bool ready() const { return !base_.empty(); }
  pid_t pid() const { return program_.pid(); }
  const std::string& base() const { return base_; }
  std::uint16_t port() const { return port_; }
  qv::http::testing::Reply core(const std::string& body) const {
    return fetch("POST", base_ + "/core", {"content-type: application/json"}, body);
  }
  // SIGTERM, then the exit code; -1 when it did not end within the bound (it is killed then) or died of a signal.
  int term() {
    ::kill(program_.pid(), SIGTERM);
    const int status = program_.finish(kStopBound);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string errors() const { return read_text(errors_); }

 private:
  ProgramOptions options(const std::string& update_endpoints) {
    ProgramOptions o;
    o.errors_to = errors_;
    o.env = {{"QUORVELLANTA_UPDATE_ENDPOINTS", update_endpoints}};
    return o;
  }
  std::string errors_;
  LineProgram program_;
  std::string base_;
  std::uint16_t port_ = 0;
};

// A data folder holding one open window of an app that may run `tr` in a granted folder; the window's id.
std::string folder_with_a_program_window(const fs::path& dir, const fs::path& work) {
  fs::create_directories(dir);
  fs::create_directories(work);
  std::ofstream(dir / "state.json") << R"json({"format":1,"apps":[{"id":"term","name":"Term","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"term","version":1,"created_at":"t","definition":{"id":"term","name":"터미널",
  "requires":{"blocks":18,"modules":{"files":2,"client":4}},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"process_permissions":["tr"]},
  "permissions":[{"module":"files","id":"work","access":"read","label":"W"},{"module":"process","id":"tr","label":"Tr","command":"tr"}],
  "ui":{"type":"text","value":"x"}}}],
"workspaces":[],"desktops":[],"windows":[]})json";
  ProgramOptions quiet;
  quiet.quiet = true;
  auto reply = [&](const std::string& line) -> std::optional<Value> {
    auto run = run_program(qv_core_command(dir, {"--no-server"}), {line}, quiet);
    for (const auto& v : run.lines)
      if (v.contains("reply")) return v.at("reply");
    return std::nullopt;
  };
  auto state = reply(R"({"op":"state.get"})");
  if (!state) return {};
  const std::string desktop(state->at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = reply(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"term"})");
  if (!opened) return {};
  const std::string window(opened->at("window").at("id").as_string());
  auto device = qv::json::parse(read_text(dir / "device.json"));
  if (!device) return {};
  device->find("grants")->push_back(Value::object({{"window_id", Value(window)},
                                                   {"permission", Value("work")},
                                                   {"root_path", Value(fs::canonical(work).string())},
                                                   {"root_name", Value("work")},
                                                   {"granted_at", Value("2026-01-01T00:00:00Z")}}));
  std::ofstream(dir / "device.json") << qv::json::to_string(*device);
  return window;
}

// A page's program start waits for the person's consent, which never comes: the stop answers it as
// cancelled, and the program ends.
TEST(QvShellStops, AStopEndsAConsentThePersonNeverGives) {
  TempDir tmp{"qv-shell-stops"};
  const fs::path dir = tmp.path / "data";
  const std::string window = folder_with_a_program_window(dir, tmp.path / "work");
  ASSERT_FALSE(window.empty());
  Shell shell(dir);
  ASSERT_TRUE(shell.ready()) << shell.errors();

  // The page's event stream is open (its first snapshot came) before the start asks the person.
  std::promise<void> listening;
  bool told = false;
  auto events = std::async(std::launch::async, [&] {
    auto reply = fetch_until(shell.base() + "/events", {}, [&](const std::string& body) {
      if (!told && !body.empty()) {
        told = true;
        listening.set_value();
      }
      return body.find("process.permission") != std::string::npos;
    });
    if (!told) listening.set_value();
    return reply;
  });
  listening.get_future().wait();
  auto start = std::async(std::launch::async, [&] {
    return shell.core(R"({"op":"process.start","window_id":")" + window +
                      R"(","key":"up","permission":"tr","spec":{"name":"upper","command":"tr","args":["a-z","A-Z"],)"
                      R"("env":{"PATH":"/usr/bin:/bin"}},"cwd_permission":"work","services":[]})");
  });
  auto asked = events.get();
  ASSERT_NE(asked.body.find("process.permission"), std::string::npos) << "the person was never asked";
  EXPECT_EQ(shell.term(), 0) << "the stop waited for the person's answer: " << shell.errors();
  auto answered = start.get();
  EXPECT_NE(answered.body.find("PROCESS_START_PERMISSION_CANCELLED"), std::string::npos)
      << answered.status << " " << answered.body;
}

// With no thread to spare, program starts that wait for the person's consent are more than the page host
// has network threads: none of them holds one (each waits on a thread of its own, or is refused at once),
// so the host answers the page's other requests, under the limit and after it, and a stop still ends it.
TEST(QvShellStops, UnderAThreadLimitRequestsThatWaitForAPersonHoldNoNetworkThread) {
  if (kSanitizedBuild) GTEST_SKIP() << "runs out of threads in the plain build only";
  TempDir tmp{"qv-shell-stops"};
  const fs::path dir = tmp.path / "data";
  const std::string window = folder_with_a_program_window(dir, tmp.path / "work");
  ASSERT_FALSE(window.empty());
  Shell shell(dir);
  ASSERT_TRUE(shell.ready()) << shell.errors();

  std::atomic<int> asked{0};
  std::promise<void> listening;
  bool told = false;
  auto events = std::async(std::launch::async, [&] {
    return fetch_until(shell.base() + "/events", {}, [&](const std::string& body) {
      if (!told && !body.empty()) {
        told = true;
        listening.set_value();
      }
      int n = 0;
      for (std::size_t at = 0; (at = body.find("\"process.permission\"", at)) != std::string::npos; ++at) ++n;
      asked = n;
      return false;  // read until the program ends
    });
  });
  listening.get_future().wait();

  auto limit = ThreadLimit::set(shell.pid(), 0);
  if (!limit) GTEST_SKIP() << limit.error();
  constexpr int kStarts = 8;  // twice the page host's network threads
  std::atomic<int> answered{0};
  std::vector<std::future<qv::http::testing::Reply>> starts;
  for (int i = 0; i < kStarts; ++i)
    starts.push_back(std::async(std::launch::async, [&, i] {
      auto r = shell.core(R"({"op":"process.start","window_id":")" + window + R"(","key":"k)" + std::to_string(i) +
                          R"(","permission":"tr","spec":{"name":"upper","command":"tr","args":["a-z","A-Z"],)"
                          R"("env":{"PATH":"/usr/bin:/bin"}},"cwd_permission":"work","services":[]})");
      ++answered;
      return r;
    }));
  // Each start either asks the person or is refused.
  EXPECT_TRUE(eventually([&] { return asked.load() + answered.load() >= kStarts; }, 30s))
      << asked.load() << " asked, " << answered.load() << " answered";
  auto under = shell.core(R"({"op":"state.get"})");
  EXPECT_EQ(under.status, 200) << "under the limit: " << under.error;
  limit->lift();
  auto after = shell.core(R"({"op":"state.get"})");
  EXPECT_EQ(after.status, 200) << "after the limit: " << after.error;
  EXPECT_EQ(shell.term(), 0) << "the stop waited: " << shell.errors();
  for (auto& f : starts) {
    auto r = f.get();
    const bool cancelled = r.body.find("PROCESS_START_PERMISSION_CANCELLED") != std::string::npos;
    const bool refused = r.body.find("SHELL_IPC_CORE_TASK_INTERRUPTED") != std::string::npos;
    EXPECT_TRUE(cancelled || refused) << r.status << " " << r.body << r.error;
  }
  events.get();
}

std::string ok_json(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The update check asks a release server that takes the request and sends nothing, or whose installer
// download stalls: the stop ends the transfer instead of waiting out its time-out.
TEST(QvShellStops, AStopEndsAStalledUpdateCheckOrDownload) {
  struct Case {
    const char* name;
    bool manifest_answers;
  } cases[] = {{"the check stalls", false}, {"the installer's download stalls", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp{"qv-shell-stops"};
    CannedPeer installer(std::nullopt);
    const std::string manifest = R"({"version":"999.0.0","url":")" + installer.url() +
                                 R"(/installer.bin","signature":"c2lnbmVk"})";
    CannedPeer releases(c.manifest_answers ? std::optional<std::string>(ok_json(manifest)) : std::nullopt);
    Shell shell(tmp.path / "data", releases.url() + "/latest.json");
    ASSERT_TRUE(shell.ready()) << shell.errors();
    CannedPeer& stalled = c.manifest_answers ? installer : releases;
    // The first check comes a few seconds after the start.
    ASSERT_TRUE(eventually([&] { return stalled.requests() > 0; }, 60s)) << "the stalled server was never asked";
    EXPECT_EQ(shell.term(), 0) << "the stop waited for the release server: " << shell.errors();
  }
}

// A page request whose body stops coming after its first bytes: the stop fails the body's reading
// instead of waiting out its time-out.
TEST(QvShellStops, AStopEndsAPageRequestWhoseBodyStalls) {
  TempDir tmp{"qv-shell-stops"};
  Shell shell(tmp.path / "data");
  ASSERT_TRUE(shell.ready()) << shell.errors();
  const std::string path = shell.base().substr(shell.base().find('/', std::strlen("http://"))) + "/core";
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(shell.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string sent = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell.port()) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"op\":";
  ASSERT_EQ(::write(client, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // Another request answered after it: the stalled one's head has been read by then.
  EXPECT_EQ(shell.core(R"({"op":"state.get"})").status, 200);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shell.term(), 0) << "the stop waited for the rest of the body: " << shell.errors();
  ::close(client);
}

}  // namespace
