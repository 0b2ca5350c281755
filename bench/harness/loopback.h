// Peers on loopback for the benchmarks that load an HTTP server: a free port, waiting for a port to answer, and
// wrk's requests per second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::bench {

// A port of 127.0.0.1 that was free a moment ago (for a peer that is told its port, such as nginx).
std::uint16_t free_loopback_port();

// Waits up to two seconds for something to accept connections on the port; false when nothing did.
bool wait_for_loopback_port(std::uint16_t port);

struct WrkRun {
  std::string url;
  int seconds = 5;
  int connections = 64;
  int threads = 2;
  std::filesystem::path script;  // a Lua script for wrk, or empty
};

struct WrkResult {
  double requests_per_second = 0;
  bool saw_errors = false;  // non-2xx replies or socket errors
};

// Runs wrk and prints its output; nothing when wrk did not run or printed no rate.
std::optional<WrkResult> run_wrk(const WrkRun& run);

}  // namespace qv::bench
