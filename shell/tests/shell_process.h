#pragma once
// Starts qv-shell as a child for tests and reads its ready line.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.h"

extern char** environ;

namespace qv::shell::testing {

struct ShellProcess {
  pid_t pid = -1;
  FILE* out = nullptr;
  std::string line;  // the ready line
  std::string page;  // its "page"
  std::string mode;
  std::string origin;  // "http://127.0.0.1:PORT"
  std::string base;    // the core's address (the page's ?core=)
  std::uint16_t port = 0;

  // `env` entries ("K=V") are added to this process's environment.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Given entries replace inherited ones of the same name.
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& g : env) replaced = replaced || g.starts_with(name);
      if (!replaced) envs.push_back(std::move(entry));
    }
    for (const auto& e : env) envs.push_back(e);
    // The updater asks loopback only (a closed port), unless the test sets its endpoints itself.
    bool endpoints_given = false;
    for (const auto& e : env) endpoints_given = endpoints_given || e.starts_with("QUORVELLANTA_UPDATE_ENDPOINTS=");
    if (!endpoints_given) envs.push_back("QUORVELLANTA_UPDATE_ENDPOINTS=http://127.0.0.1:9/latest.json");
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return false;
    }
    out = fdopen(fds[0], "r");
    char buf[4096];
    if (!fgets(buf, sizeof buf, out)) return false;
    line = buf;
    auto v = json::parse(line);
    if (!v || !v->is_object()) return false;
    if (auto* p = v->find("page"); p && p->is_string()) page = std::string(p->as_string());
    if (auto* m = v->find("mode"); m && m->is_string()) mode = std::string(m->as_string());
    auto q = page.find("?core=");
    if (q == std::string::npos) return false;
    base = page.substr(q + 6);
    auto slash = page.find('/', 7);
    origin = page.substr(0, slash);
    port = static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    return true;
  }

  // Sends `sig` and waits for the exit; the exit status (or -1 when it died of a signal or timed out).
  int stop(int sig = SIGTERM, std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (pid <= 0) return -1;
    if (sig) kill(pid, sig);
    return wait(limit);
  }
  int wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    if (out) fclose(out), out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~ShellProcess() {
    if (pid > 0) stop(SIGKILL);
    if (out) fclose(out);
  }
};

}  // namespace qv::shell::testing
