// qv-shell [--data-dir DIR] [--device-name NAME] [--headless]
// Starts the local server, the core and the page host. With a display (and without --headless) it opens
// the main window; otherwise it serves the page to browsers only. When ready it prints one line:
//   {"page":URL,"mode":"window"}   or   {"page":URL,"mode":"headless"}
// where URL shows this desktop in a browser. SIGTERM or SIGINT (and closing the window) writes the state
// and exits 0; a failed start prints the reason on standard error and exits 1; bad arguments exit 2.

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/process/file_size_limit.h"
#include "shell/linux_host.h"
#include "shell/shell_app.h"
#include "shell/shell_run.h"
#include "shell/window.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qv-shell [--data-dir DIR] [--device-name NAME] [--headless]\n");
  return 2;
}

pthread_t g_main_thread;

// A thread that a library started before main() (the JavaScript engine's heap scavenger is one) does not
// block the stop signals; one delivered there would end the process at once. Its handler hands the signal
// on to the main thread, where it stays pending until sigwait takes it.
extern "C" void forward_stop_signal(int sig) {
  const int saved = errno;
  if (!pthread_equal(pthread_self(), g_main_thread)) pthread_kill(g_main_thread, sig);
  errno = saved;
}

int run_headless(qv::shell::ShellOptions options) {
  // The signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_main_thread = pthread_self();
  struct sigaction forward {};
  forward.sa_handler = forward_stop_signal;
  forward.sa_flags = SA_RESTART;
  sigfillset(&forward.sa_mask);
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);

  auto host = std::make_shared<qv::shell::LinuxHost>();
  auto started = qv::shell::ShellApp::start(std::move(options), host);
  if (!started) {
    std::fprintf(stderr, "qv-shell: %s\n", started.error().text.c_str());
    if (started.error().core)
      for (const auto& d : started.error().core->details) std::fprintf(stderr, "  %s\n", d.c_str());
    return 1;
  }
  auto app = std::move(*started);
  qv::shell::run_shell(*app, *host, "headless", [] { ::kill(::getpid(), SIGTERM); },
                       [&set](const std::function<void()>& ready) {
                         ready();
                         int sig = 0;
                         sigwait(&set, &sig);
                       });
  app.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qv::process::fail_writes_past_the_file_size_limit();
  qv::shell::ShellOptions options;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--data-dir" || arg == "--device-name") && i + 1 < argc) {
      std::string value = argv[++i];
      if (value.empty()) return usage();
      if (arg == "--data-dir") options.data_dir = value;
      else options.device_name = value;
    } else if (arg == "--headless") {
      headless = true;
    } else {
      return usage();
    }
  }
  if (!headless && qv::shell::window_available()) return qv::shell::run_window(std::move(options));
  return run_headless(std::move(options));
}
