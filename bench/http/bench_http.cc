// bench_http: requests per second of GET /api/health on our HTTP server against nginx serving the same
// reply body from a file, both on loopback, measured by wrk in the same run.
//   bench_http [SECONDS] [CONNECTIONS]      (defaults: 5 seconds, 64 connections)
// Last line: "ratio: X" (ours / nginx).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/harness/harness.h"
#include "platform/http/server.h"

namespace {

constexpr const char* kBody = R"({"ok":true})";
constexpr unsigned kThreads = 4;

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool answers(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Runs wrk against the URL; gives requests per second, or nothing when wrk failed or saw errors.
std::optional<double> run_wrk(const std::string& url, int seconds, int connections) {
  std::string command = "wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s " + url +
                        " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  std::printf("%s", out.c_str());
  if (out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos) {
    std::printf("wrk saw errors\n");
  }
  auto at = out.find("Requests/sec:");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(out.c_str() + at + 13, nullptr);
}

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
  std::uint16_t nginx_port = free_port();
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
  for (int i = 0; i < 200 && !answers(nginx_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::printf("== ours: %s/api/health\n", (*server)->url().c_str());
  auto ours = run_wrk((*server)->url() + "/api/health", seconds, connections);
  std::printf("== nginx: http://127.0.0.1:%u/api/health\n", nginx_port);
  auto theirs = run_wrk("http://127.0.0.1:" + std::to_string(nginx_port) + "/api/health", seconds, connections);

  ::kill(nginx, SIGQUIT);
  ::waitpid(nginx, nullptr, 0);
  (*server)->stop();
  std::filesystem::remove_all(dir);

  if (!ours || !theirs || *theirs <= 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("ours: %.0f req/s\nnginx: %.0f req/s\n", *ours, *theirs);
  qv::bench::print_ratio(*ours / *theirs);
  return 0;
}
