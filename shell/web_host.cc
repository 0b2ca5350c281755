#include "shell/web_host.h"

#include <mutex>

namespace qv::shell {

namespace {
std::mutex runner_mu;
WebControlRunner& runner_slot() {
  static WebControlRunner runner;
  return runner;
}
}  // namespace

void set_web_control_runner(WebControlRunner runner) {
  std::lock_guard lock(runner_mu);
  runner_slot() = std::move(runner);
}

WebControlRunner web_control_runner() {
  std::lock_guard lock(runner_mu);
  return runner_slot();
}

}  // namespace qv::shell
