#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"

namespace {

using qv::http::testing::fetch;

using qv::test_support::TempDir;

// qv-server as a child process with its standard output and error read by the test.
struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;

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
      std::vector<char*> argv{const_cast<char*>(QV_SERVER_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
      envp.push_back(nullptr);
      ::execve(QV_SERVER_BIN, argv.data(), envp.data());
      _exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    out = o[0];
    err = e[0];
  }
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
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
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
    std::string rest = drain(out), errors = drain(err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), rest, errors};
  }
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(QvServer, StartsServesAndStopsOnASignal) {
  TempDir dir;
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

TEST(QvServer, DataFolderDefaultsAndFailures) {
  TempDir dir;
  {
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
    std::ofstream(dir.path / "empty/local-orchestrator.token") << " \n";
    Child server({"--data-dir", (dir.path / "empty").string()}, {});
    auto [code, out, errors] = server.finish(0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors, "토큰 파일이 비어 있습니다\n");
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--data-dir"}, {"--port", "1"}, {"--data-dir", ""}, {"extra"}}) {
    Child server(args, {"HOME=" + dir.path.string()});
    EXPECT_EQ(std::get<0>(server.finish(0)), 2);
  }
}

}  // namespace
