// A test program serving the sample tools over MCP on a loopback port chosen by the system.
// Prints {"url":"http://127.0.0.1:PORT/mcp"} when ready; serves until SIGTERM or SIGINT.
//   qv-mcp-test-server [--idle-ms N]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/http/server.h"
#include "platform/mcp/tests/sample_tools.h"

int main(int argc, char** argv) {
  using namespace qv;
  mcp::ServiceOptions options;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--idle-ms") == 0) {
      options.idle_timeout = std::chrono::milliseconds(std::atoi(argv[i + 1]));
      options.sweep_every = std::chrono::milliseconds(std::max(1, std::atoi(argv[i + 1]) / 4));
    }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  http::Runtime runtime(2);
  mcp::McpService service(runtime, mcp::testing::sample_info(), mcp::testing::make_sample_tools, options);
  auto router = std::make_shared<http::Router>(mcp::testing::sample_router(service));
  auto server = http::Server::start(runtime, router);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("{\"url\":\"%s/mcp\"}\n", (*server)->url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  (*server)->stop();
  return 0;
}
