// bench_http: requests per second of GET /api/health on our HTTP server against nginx serving the same
// reply body from a file, both on loopback, measured by wrk in the same run.
//   bench_http [SECONDS] [CONNECTIONS]      (defaults: 5 seconds, 64 connections)
// The sides take turns, three wrk runs of SECONDS each. Last line: "ratio: X" (ours / nginx, medians).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "bench/harness/harness.h"
#include "bench/harness/loopback.h"
#include "platform/http/server.h"

namespace {

// Requests per second of wrk against the URL (its errors are printed, the rate kept).
std::optional<double> rate(const std::string& url, int seconds, int connections) {
  auto r = qv::bench::run_wrk({url, seconds, connections, 2, {}});
  if (!r) return std::nullopt;
  return r->requests_per_second;
}

constexpr const char* kBody = R"({"ok":true})";
constexpr unsigned kThreads = 4;
constexpr std::size_t kRounds = 3;

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  int connections = argc > 2 ? std::atoi(argv[2]) : 64;
  if (seconds <= 0 || seconds > 60 || connections <= 0 || connections > 1024) {
    std::fprintf(stderr, "usage: bench_http [SECONDS 1-60] [CONNECTIONS 1-1024]\n");
    return 2;
  }
  if (std::system("command -v wrk >/dev/null && command -v nginx >/dev/null") != 0) {
    std::fprintf(stderr, "bench_http needs wrk and nginx (scripts/setup.sh installs them)\n");
    return 2;
  }

  // Ours.
  using namespace qv::http;
  Runtime runtime(kThreads);
  auto router = std::make_shared<Router>();
  router->route("/api/health", "GET", [](Request&) -> Task<Response> { co_return Response::json(200, kBody); });
  auto server = Server::start(runtime, router);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }

  // nginx, with as many workers as we have threads, serving the same body from a file.
  auto dir = std::filesystem::temp_directory_path() / ("bench_http." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "root/api");
  std::ofstream(dir / "root/api/health") << kBody;
  std::uint16_t nginx_port = qv::bench::free_loopback_port();
  std::ofstream(dir / "nginx.conf") << "worker_processes " << kThreads << ";\n"
                                    << "daemon off;\npid " << (dir / "nginx.pid").string() << ";\n"
                                    << "error_log " << (dir / "error.log").string() << ";\n"
                                    << "events { worker_connections 4096; }\n"
                                    << "http {\n  access_log off;\n  keepalive_requests 1000000;\n"
                                    << "  client_body_temp_path " << dir.string() << ";\n"
                                    << "  proxy_temp_path " << dir.string() << ";\n"
                                    << "  fastcgi_temp_path " << dir.string() << ";\n"
                                    << "  uwsgi_temp_path " << dir.string() << ";\n"
                                    << "  scgi_temp_path " << dir.string() << ";\n"
                                    << "  server {\n    listen 127.0.0.1:" << nginx_port << ";\n"
                                    << "    root " << (dir / "root").string() << ";\n"
                                    << "    location = /api/health { default_type application/json; }\n  }\n}\n";
  pid_t nginx = ::fork();
  if (nginx == 0) {
    ::execlp("nginx", "nginx", "-c", (dir / "nginx.conf").c_str(), "-p", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  qv::bench::wait_for_loopback_port(nginx_port);

  // The sides take turns, three wrk runs each; the medians are compared.
  std::optional<double> ours, theirs;
  std::vector<double> ours_rates, nginx_rates;
  for (int round = 0; round < kRounds; ++round) {
    std::printf("== ours (round %d): %s/api/health\n", round + 1, (*server)->url().c_str());
    auto a = rate((*server)->url() + "/api/health", seconds, connections);
    std::printf("== nginx (round %d): http://127.0.0.1:%u/api/health\n", round + 1, nginx_port);
    auto b = rate("http://127.0.0.1:" + std::to_string(nginx_port) + "/api/health", seconds, connections);
    if (!a || !b) break;
    ours_rates.push_back(*a);
    nginx_rates.push_back(*b);
  }
  if (ours_rates.size() == kRounds) {
    ours = qv::bench::summarize(ours_rates).median;
    theirs = qv::bench::summarize(nginx_rates).median;
  }

  ::kill(nginx, SIGQUIT);
  ::waitpid(nginx, nullptr, 0);
  (*server)->stop();
  std::filesystem::remove_all(dir);

  if (!ours || !theirs || *theirs <= 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("ours: %.0f req/s\nnginx: %.0f req/s (medians of %zu runs each, taking turns)\n", *ours, *theirs, kRounds);
  qv::bench::print_ratio(*ours / *theirs);
  return 0;
}
