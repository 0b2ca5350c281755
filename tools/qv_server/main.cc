// qv-server: starts the local server and serves until SIGTERM or SIGINT.
//   qv-server [--data-dir DIR] [--device-name NAME]
// DIR defaults to $XDG_DATA_HOME/quorvellanta (else ~/.local/share/quorvellanta); it holds the database
// "local-orchestrator.db" and the token "local-orchestrator.token". NAME defaults to $COMPUTERNAME, else
// $HOSTNAME, else "quorvellanta". When ready, prints {"url":"http://127.0.0.1:PORT","device_id":"local-device"}.
// On a stop signal it finishes what it accepted and exits 0; a failed start prints the reason on standard
// error and exits 1; bad arguments exit 2.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "orchestrator/server/embedded.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/process/file_size_limit.h"
#include "platform/process/folder_lock.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qv-server [--data-dir DIR] [--device-name NAME]\n");
  return 2;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  qv::process::fail_writes_past_the_file_size_limit();
  std::string data_dir, device_name;
  bool have_dir = false, have_name = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--data-dir" || arg == "--device-name") && i + 1 < argc) {
      std::string value = argv[++i];
      if (value.empty()) return usage();
      if (arg == "--data-dir") data_dir = value, have_dir = true;
      else device_name = value, have_name = true;
    } else {
      return usage();
    }
  }
  if (!have_dir) {
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty()) {
      data_dir = (std::filesystem::path(xdg) / "quorvellanta").string();
    } else {
      std::string home = env("HOME");
      if (home.empty()) {
        std::fprintf(stderr, "qv-server: neither XDG_DATA_HOME nor HOME is set; pass --data-dir\n");
        return 1;
      }
      data_dir = (std::filesystem::path(home) / ".local/share/quorvellanta").string();
    }
  }
  if (!have_name) {
    device_name = env("COMPUTERNAME");
    if (device_name.empty()) device_name = env("HOSTNAME");
    if (device_name.empty()) device_name = "quorvellanta";
  }

  // Signals are taken by sigwait below; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::filesystem::path dir(data_dir);
  // One program at a time on a data folder: a second one would overwrite what the first one answered.
  auto lock = qv::process::FolderLock::take(dir);
  if (!lock) {
    std::fprintf(stderr, "qv-server: %s\n", lock.error().c_str());
    return 1;
  }
  auto started = qv::orch::start_embedded_orchestrator(dir / "local-orchestrator.db", dir / "local-orchestrator.token",
                                                       device_name);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  auto& server = *started;
  qv::json::Value ready = qv::json::Value::object({{"url", server->url}, {"device_id", server->device_id}});
  std::string line = qv::json::to_string(ready) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  server->stop();
  return 0;
}
