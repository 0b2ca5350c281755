/*
 * Wraps the shell's loop with the page's close hooks and the updater: both are set up before the
 * loop, which blocks, and taken down in reverse need before the app stops.
 */
#include "shell/shell_run.h"

#include <cstdio>
#include <string>

#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "shell/updater.h"

namespace qv::shell {

namespace {

void print_ready(const std::string& url, std::string_view mode) {
  json::Value line = json::Value::object();
  line.append_member("page", json::Value(url));
  line.append_member("mode", json::Value(std::string(mode)));
  std::string text = json::to_string(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Standard output is block-buffered on a pipe, so without the flush a waiting reader would not
  // see the line.
  std::fflush(stdout);
}

}  // namespace

void run_shell(ShellApp& app, LinuxHost& host, std::string_view mode, std::function<void()> exit,
               const std::function<void(const std::function<void()>& ready)>& loop) {
  PageHostHooks hooks;
  ShellApp* a = &app;
  hooks.close_ready = [a](bool ready) { a->close_ready().store(ready); };
  hooks.finish_close = [a]() { return a->flush_state_now(); };
  hooks.exit = std::move(exit);
  app.page().set_hooks(std::move(hooks));
  auto updater = start_updater(app, host);
  loop([&] { print_ready(app.page().page_url(), mode); });
  app.page().set_hooks({});
  // The host lets go of its updater before the updater is destroyed on the next step.
  host.set_updater(nullptr);
  updater.reset();
  app.shut_down();
}

}  // namespace qv::shell
