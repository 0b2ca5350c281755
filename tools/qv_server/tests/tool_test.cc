/*
 * Runs the real qv-server binary as a child process and judges it from outside: its ready line,
 * its HTTP answers, the files it leaves, its error output and its exit code. A test builds a
 * Child, blocks in first_line until the server prints its JSON ready line, takes the URL from that
 * line and the token from the data folder, and then sends requests. The ready line has to come
 * first, since the URL is known only from it. Finally finish sends a signal, or none when the
 * server is expected to exit by itself, and hands back the code and the remaining output.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/temp_dir.h"

namespace {

using qv::http::testing::fetch;

using qv::test_support::TempDir;

// qv-server as a child process with its standard output and error read by the test.
struct Child {
  // Above zero only while there is a process still to be reaped; whoever collects the exit status
  // sets it back to -1.
  pid_t pid = -1;
  int out = -1, err = -1;

  // `args` leaves out the program name, which is put in front here. `env` is the child's whole
  // environment: nothing is inherited from the test runner, so a HOME or XDG_DATA_HOME set there
  // cannot change a result. Returns without waiting for the server to be ready.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int o[2], e[2];
    EXPECT_EQ(::pipe(o), 0);
    EXPECT_EQ(::pipe(e), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(o[1], 1);
      ::dup2(e[1], 2);
      ::close(o[0]);
      ::close(e[0]);
      // The pointers borrow from the strings in `args` and `env`, which stay alive until execve
      // replaces this process; both arrays must end in a null pointer.
      std::vector<char*> argv{const_cast<char*>(QV_SERVER_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
      envp.push_back(nullptr);
      ::execve(QV_SERVER_BIN, argv.data(), envp.data());
      // Reached only when execve failed. _exit skips the exit handlers and the stdio buffers
      // copied from the test process, and finish then reports 127.
      _exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    // The parent has closed its copies of the write ends; while it held them, reading these pipes
    // would never come to an end of file.
    out = o[0];
    err = e[0];
  }
  // Also covers a test that an ASSERT left early: a server still running is killed, and the wait
  // keeps it from staying behind as a zombie.
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(out);
    ::close(err);
  }
  // The first line of standard output (without its line end), or what came before the output closed.
  std::string first_line() {
    // Read byte by byte so that nothing beyond the line end is taken; what follows stays in the
    // pipe for finish to return.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Blocks until every holder of the pipe's write end has closed it, or until a read fails.
  static std::string drain(int fd) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  // Sends `sig` (0: none), waits for the exit, and gives (exit status, rest of stdout, stderr).
  std::tuple<int, std::string, std::string> finish(int sig) {
    if (sig) ::kill(pid, sig);
    // Draining standard output lasts until the server closes it, so most of the waiting for the
    // exit happens here, without a time limit.
    std::string rest = drain(out), errors = drain(err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A reaped process number may be given to another process, so the destructor must not signal
    // it.
    pid = -1;
    // An end by signal is told apart from a normal exit: SIGKILL, number 9, gives 137, while exit
    // 1 gives 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), rest, errors};
  }
};

// A file that cannot be opened reads as an empty string, so a missing file shows up in the checks
// on the content.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(QvServer, StartsServesAndStopsOnASignal) {
  TempDir dir;
  // Both rounds use the same data folder, so the second start also has to cope with what the first
  // one left.
  for (int sig : {SIGTERM, SIGINT}) {
    Child server({"--data-dir", (dir.path / "data").string(), "--device-name", "test-pc"}, {"PATH=/usr/bin:/bin"});
    std::string line = server.first_line();
    auto ready = qv::json::parse(line);
    ASSERT_TRUE(ready) << line;
    ASSERT_TRUE(ready->is_object());
    EXPECT_EQ(ready->members().size(), 2u);
    std::string url(ready->find("url")->as_string());
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << line;
    EXPECT_EQ(ready->find("device_id")->as_string(), "local-device");

    auto health = fetch("GET", url + "/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"ok":true})");
    std::string token = read_file(dir.path / "data/local-orchestrator.token");
    // The file is read untrimmed: a line end would count here and would also end up in the
    // Authorization header below.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "data/local-orchestrator.db"));
    auto mcp = fetch("POST", url + "/mcp",
                     {"Authorization: Bearer " + token, "Content-Type: application/json",
                      "Accept: application/json, text/event-stream"},
                     R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    EXPECT_EQ(mcp.status, 200);

    auto [code, rest, errors] = server.finish(sig);
    EXPECT_EQ(code, 0) << errors;
    EXPECT_EQ(rest, "");
    EXPECT_EQ(line.find(token), std::string::npos);
    EXPECT_EQ(errors.find(token), std::string::npos);
  }
}

// An agent's request whose body stops coming after its first bytes: a stop fails the body's reading and
// the server exits 0 within a few seconds (a bound that catches a stop waiting out the body's time-out).
TEST(QvServer, AStopEndsAnMcpRequestWhoseBodyStalls) {
  TempDir dir;
  Child server({"--data-dir", (dir.path / "data").string(), "--device-name", "test-pc"}, {"PATH=/usr/bin:/bin"});
  auto ready = qv::json::parse(server.first_line());
  ASSERT_TRUE(ready && ready->is_object());
  const std::string url(ready->find("url")->as_string());
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const std::string token = read_file(dir.path / "data/local-orchestrator.token");
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The head promises 300 bytes of body but only 17 follow, so the server is left waiting for
  // another 283.
  const std::string sent = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nAuthorization: Bearer " + token +
                           "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream"
                           "\r\nContent-Length: 300\r\n\r\n{\"jsonrpc\":\"2.0\",";
  ASSERT_EQ(::write(client, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // Another request answered after it: the stalled one's head has been read by then.
  EXPECT_EQ(fetch("GET", url + "/api/health").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(server.pid, SIGTERM);
  int status = 0;
  bool ended = false;
  // Polls instead of calling finish, whose reads would block for as long as the server hangs. On a
  // time-out pid stays set, and the destructor kills the server.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < until;) {
    if (::waitpid(server.pid, &status, WNOHANG) == server.pid) {
      ended = true;
      server.pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(client);
  ASSERT_TRUE(ended) << "the stop waited for the rest of the body";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(QvServer, DataFolderDefaultsAndFailures) {
  TempDir dir;
  {
    // With both variables set, XDG_DATA_HOME must win: the HOME given here does not exist.
    Child server({}, {"XDG_DATA_HOME=" + dir.path.string(), "HOME=/nonexistent"});
    EXPECT_NE(server.first_line().find("local-device"), std::string::npos);
    EXPECT_EQ(std::get<0>(server.finish(SIGTERM)), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "quorvellanta/local-orchestrator.token"));
  }
  {
    Child server({}, {"HOME=" + dir.path.string()});
    EXPECT_NE(server.first_line().find("local-device"), std::string::npos);
    EXPECT_EQ(std::get<0>(server.finish(SIGTERM)), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path / ".local/share/quorvellanta/local-orchestrator.db"));
  }
  {
    std::filesystem::create_directories(dir.path / "empty");
    // A space and a line end: the file has a size, yet must count as empty. The temporary stream
    // closes at the end of this statement, before the server starts.
    std::ofstream(dir.path / "empty/local-orchestrator.token") << " \n";
    Child server({"--data-dir", (dir.path / "empty").string()}, {});
    // No signal is sent, so this returns only if the server gives up by itself.
    auto [code, out, errors] = server.finish(0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors, "토큰 파일이 비어 있습니다\n");
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--data-dir"}, {"--port", "1"}, {"--data-dir", ""}, {"extra"}}) {
    // HOME is usable here, so exit code 2 comes from the arguments and not from a missing data
    // folder.
    Child server(args, {"HOME=" + dir.path.string()});
    EXPECT_EQ(std::get<0>(server.finish(0)), 2);
  }
}

// The server's data folder when the machine runs short (a file system of its own, in a child process).
// On a full disk a write is refused with an error that says what ran short, while what is stored still
// reads and a signal still stops the server; on a data folder that became read-only the server does not
// start, says why, and leaves the database as it was.
TEST(QvServer, AFullDiskOrAReadOnlyDataFolderLosesNothing) {
  TempDir dir;
  const std::filesystem::path data = dir.path / "data";
  // The body runs in another process, so it reports through the text it returns. Each step adds a
  // fixed phrase when it went well and otherwise the raw reply, which the comparison at the end
  // then shows.
  auto run = qv::test_support::run_on_small_disk(dir.path, 16 * 1024 * 1024, [&]() -> std::string {
    std::string lines;
    {
      Child server({"--data-dir", data.string()}, {"PATH=/usr/bin:/bin"});
      auto ready = qv::json::parse(server.first_line());
      if (!ready || !ready->is_object()) return "no ready line";
      const std::string url(ready->find("url")->as_string());
      const std::string token = read_file(data / "local-orchestrator.token");
      std::vector<std::string> headers{"Authorization: Bearer " + token, "Content-Type: application/json",
                                       "Accept: application/json, text/event-stream"};
      auto init = fetch("POST", url + "/mcp", headers,
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
      auto session = init.header("mcp-session-id");
      if (init.status != 200 || !session) return "no session";
      headers.push_back("Mcp-Session-Id: " + *session);
      // `arguments` is pasted in as JSON text, so it must already be a complete object.
      auto call = [&](const std::string& tool, const std::string& arguments) {
        return fetch("POST", url + "/mcp", headers,
                     R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + tool +
                         R"(","arguments":)" + arguments + "}}")
            .body;
      };
      const std::string stored = call("set_connection", R"({"name":"kept","kind":"relay","base_url":"https://kept.example"})");
      lines += std::string(stored.find("kept.example") != std::string::npos ? "stored" : stored) + "\n";
      if (!qv::test_support::fill_disk(dir.path / "filler")) return "the disk did not fill";
      const std::string refused = call("set_connection", R"({"name":"late","kind":"relay","base_url":"https://late.example"})");
      lines += std::string(refused.find("CONN_SETTING_SAVE_DATABASE_FAILED") != std::string::npos &&
                                   refused.find("full") != std::string::npos
                               ? "refused, saying the disk is full"
                               : refused) +
               "\n";
      // Checks both sides of the refusal: the connection stored earlier is still listed, and the
      // refused one left no trace.
      const std::string listed = call("list_connections", "{}");
      lines += std::string(listed.find("kept.example") != std::string::npos &&
                                   listed.find("late.example") == std::string::npos
                               ? "listed"
                               : listed) +
               "\n";
      lines += "stopped " + std::to_string(std::get<0>(server.finish(SIGTERM))) + "\n";
    }
    // Has to go before the remount, after which nothing can be deleted. The first server has
    // exited by now, so the database bytes read next are its final ones.
    std::filesystem::remove(dir.path / "filler");
    const std::string before = read_file(data / "local-orchestrator.db");
    // Changes the existing mount to read-only in place; the kernel refuses this while a file on it
    // is open for writing.
    if (::mount(nullptr, dir.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return lines + "no remount";
    Child server({"--data-dir", data.string()}, {"PATH=/usr/bin:/bin"});
    auto [code, out, errors] = server.finish(0);
    lines += "read-only start " + std::to_string(code) + (errors.empty() ? " without a reason" : "") + "\n";
    lines += read_file(data / "local-orchestrator.db") == before ? "database as it was\n" : "database changed\n";
    return lines;
  });
  if (!run.started) GTEST_SKIP() << "no file system of its own could be mounted here";
  ASSERT_TRUE(run.ok()) << run.status;
  EXPECT_EQ(run.text,
            "stored\nrefused, saying the disk is full\nlisted\nstopped 0\nread-only start 1\ndatabase as it was\n");
}

}  // namespace
