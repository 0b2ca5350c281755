/*
 * Gives SIGXFSZ a handler that does nothing, process-wide, and has system calls it interrupts
 * restarted where the kernel can.
 */
#include "platform/process/file_size_limit.h"

#include <signal.h>

namespace qv::process {

namespace {

void ignore_file_size_signal(int) {}

}  // namespace

void fail_writes_past_the_file_size_limit() {
  struct sigaction action {};
  action.sa_handler = ignore_file_size_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace qv::process
