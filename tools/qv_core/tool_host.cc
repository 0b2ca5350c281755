#include "tools/qv_core/tool_host.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/thread_start.h"
#include "platform/url/url.h"

extern char** environ;

namespace qv::tool {

Result<void, core::ShellHost::OpenFailure> open_with_xdg_open(const std::string& url, std::chrono::milliseconds wait) {
  using Failure = core::ShellHost::OpenFailure;
  // The address is one argument of its own: nothing in it reaches a shell.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (spawned != 0) {
    return Err(Failure{spawned == ENOENT, std::string("xdg-open could not be started: ") + std::strerror(spawned)});
  }
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ok();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return Err(Failure{true, "no program opens this address"});
      return Err(Failure{false, "xdg-open ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                                 : 128 + WTERMSIG(status))});
    }
    if (done < 0 && errno != EINTR) return Err(Failure{false, std::string("xdg-open: ") + std::strerror(errno)});
    if (std::chrono::steady_clock::now() >= end) {
      // The handler runs on, in the foreground of xdg-open (a browser that stays open).
      // With no thread to spare for that wait the handler is left unreaped: its entry stays until
      // qv-core ends, and the address was opened all the same.
      if (auto reaper = qv::start_thread([pid] {
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
          }))
        reaper->detach();
      return Ok();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<void, core::ShellHost::OpenFailure> ToolHost::open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return Ok();
  const bool no_handler = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED;
  OpenFailure failure{no_handler, error ? error->message : "the address could not be opened"};
  if (error) g_error_free(error);
  if (!no_handler) return Err(std::move(failure));
  return open_with_xdg_open(url, std::chrono::seconds(10));
}

bool is_web_origin(const std::string& text) {
  auto parsed = url::parse(text);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  return parsed->origin() == text;
}

}  // namespace qv::tool
