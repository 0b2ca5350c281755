// bench_page_host: requests per second of the page files that qv-shell serves from the program, and of
// state.get through its core route, at CONNECTIONS connections (wrk), against nginx serving the same page
// files from disk in the same run; then the delay from a commit (its request sent) to its "state.changed"
// reaching an event-stream client, p50 and p99.
//   bench_page_host [SECONDS] [CONNECTIONS]      (defaults: 5 seconds, 64 connections)
// The page files are served in turns, three wrk runs per side. Last line: "ratio: X" = ours / nginx on the
// page files (medians).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness/harness.h"
#include "bench/harness/loopback.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"
#include "shell/tests/shell_process.h"

namespace {

namespace fs = std::filesystem;
using qv::http::testing::fetch;

// Requests per second of wrk against the URL with its script; nothing when wrk saw errors.
std::optional<double> rate(const std::string& url, int seconds, int connections, const fs::path& script) {
  // Errors seen by wrk discard the whole run, so a rate that counts failed answers can't enter a
  // median; main takes the empty result as a failed round.
  auto r = qv::bench::run_wrk({url, seconds, connections, 4, script});
  if (!r || r->saw_errors) return std::nullopt;
  return r->requests_per_second;
}

// The page's file paths, from index.html and the style sheet it names (what a browser asks for).
std::vector<std::string> page_paths(const std::string& origin) {
  std::vector<std::string> paths = {"/index.html"};
  auto index = fetch("GET", origin + "/index.html").body;
  std::vector<std::string> sheets;
  // Takes the text after each marker up to the next quote or closing parenthesis and adds it to
  // paths once. With dir "/", src="./assets/a.js" becomes "/assets/a.js". The dir is the folder of
  // the text being scanned, since relative references count from there.
  auto collect = [&](const std::string& text, const std::string& dir) {
    for (const char* attr : {"src=\"", "href=\"", "url("}) {
      std::size_t at = 0;
      while ((at = text.find(attr, at)) != std::string::npos) {
        at += std::strlen(attr);
        // Without a closing character end is npos: substr then takes the rest of the text, and the
        // next find from npos fails, which ends the loop for this marker.
        std::size_t end = text.find_first_of("\")", at);
        std::string ref = text.substr(at, end - at);
        at = end;
        // Inline data and absolute URLs name no file below origin, so there is nothing to fetch or
        // copy for them.
        if (ref.starts_with("data:") || ref.starts_with("http")) continue;
        if (ref.starts_with("./")) ref = ref.substr(2);
        std::string path = ref.starts_with("/") ? ref : dir + ref;
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
        if (path.ends_with(".css")) sheets.push_back(path);
      }
    }
  };
  collect(index, "/");
  // collect can append to sheets during this loop, so it goes by index and reads the size again on
  // each pass; an iterator would not survive the vector growing.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Keeps the slash: "/assets/main.css" gives "/assets/", to which a reference such as "f.woff2"
    // is appended. It is a copy, so it stays valid when sheets grows.
    const std::string dir = sheets[i].substr(0, sheets[i].rfind('/') + 1);
    collect(fetch("GET", origin + sheets[i]).body, dir);
  }
  return paths;
}

}  // namespace

// Copies the shell's page files to disk, measures both servers in turns, stops nginx and only then
// measures the commit delays. Bad arguments or missing tools exit with 2, a shell that does not
// start or a failed page-file run with 1.
int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  int connections = argc > 2 ? std::atoi(argv[2]) : 64;
  // atoi gives 0 for text that is not a number, so the lower bounds reject such arguments too.
  if (seconds <= 0 || seconds > 60 || connections <= 0 || connections > 1024) {
    std::fprintf(stderr, "usage: bench_page_host [SECONDS 1-60] [CONNECTIONS 1-1024]\n");
    return 2;
  }
  if (std::system("command -v wrk >/dev/null && command -v nginx >/dev/null") != 0) {
    std::fprintf(stderr, "bench_page_host needs wrk and nginx (scripts/setup.sh installs them)\n");
    return 2;
  }
  // Declared before shell, so it is destroyed after it: the folder outlives the process that keeps
  // its data there.
  qv::test_support::TempDir dir("bench_page_host");
  qv::shell::testing::ShellProcess shell;
  if (!shell.start({QV_SHELL_BIN, "--headless", "--data-dir", (dir.path / "data").string()})) {
    std::fprintf(stderr, "qv-shell did not start: %s\n", shell.line.c_str());
    return 1;
  }

  // The same files on disk for nginx.
  auto paths = page_paths(shell.origin);
  fs::create_directories(dir.path / "root");
  std::size_t total = 0;
  for (const auto& p : paths) {
    auto r = fetch("GET", shell.origin + p);
    // Without this check an error body would be written to disk and nginx would serve it as if it
    // were the page file.
    qv::bench::require(r.status == 200, "GET %s answered %ld", p.c_str(), r.status);
    // substr(1) drops the leading slash because path's operator/ lets an absolute right side
    // replace the left one: "root" / "/index.html" would be "/index.html" and not a file below the
    // temporary folder.
    fs::create_directories((dir.path / "root" / p.substr(1)).parent_path());
    std::ofstream(dir.path / "root" / p.substr(1), std::ios::binary) << r.body;
    total += r.body.size();
  }
  std::printf("page files: %zu (%zu bytes)\n", paths.size(), total);
  std::ofstream lua(dir.path / "paths.lua");
  lua << "local paths = {";
  for (const auto& p : paths) lua << "\"" << p << "\",";
  // The index runs from 1 to the number of paths and starts over: with three paths 1, 2, 3, 1.
  // Each wrk thread has its own Lua state and so its own counter.
  lua << "}\nlocal i = 0\nrequest = function()\n  i = i % #paths + 1\n  return wrk.format(\"GET\", paths[i])\nend\n";
  // The script must be closed here: its text may still sit in the stream's buffer, and wrk opens
  // the file long before main ends.
  lua.close();
  std::ofstream post(dir.path / "state.lua");
  post << "wrk.method = \"POST\"\nwrk.body = '{\"op\":\"state.get\"}'\nwrk.headers[\"Content-Type\"] = \"application/json\"\n";
  post.close();

  const unsigned workers = 4;
  std::uint16_t nginx_port = qv::bench::free_loopback_port();
  const fs::path d = dir.path;
  // "daemon off" keeps the nginx master in the forked child, so the pid from fork is the one that
  // kill and waitpid need. The pid file, error log and temporary paths lie in the test folder, so
  // nginx needs no write access to its system folders. The high keepalive_requests keeps it from
  // closing connections often during a run.
  std::ofstream(d / "nginx.conf") << "worker_processes " << workers << ";\n"
                                  << "daemon off;\npid " << (d / "nginx.pid").string() << ";\n"
                                  << "error_log " << (d / "error.log").string() << ";\n"
                                  << "events { worker_connections 4096; }\n"
                                  << "http {\n  access_log off;\n  keepalive_requests 1000000;\n  sendfile on;\n"
                                  << "  include /etc/nginx/mime.types;\n"
                                  << "  client_body_temp_path " << d.string() << ";\n"
                                  << "  proxy_temp_path " << d.string() << ";\n"
                                  << "  fastcgi_temp_path " << d.string() << ";\n"
                                  << "  uwsgi_temp_path " << d.string() << ";\n"
                                  << "  scgi_temp_path " << d.string() << ";\n"
                                  << "  server {\n    listen 127.0.0.1:" << nginx_port << ";\n"
                                  << "    root " << (d / "root").string() << ";\n  }\n}\n";
  pid_t nginx = ::fork();
  if (nginx == 0) {
    ::execlp("nginx", "nginx", "-c", (d / "nginx.conf").c_str(), "-p", d.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stdio flush, so output
    // buffered before the fork is not printed a second time by the child.
    _exit(127);
  }
  qv::bench::wait_for_loopback_port(nginx_port);

  // The sides take turns on the page files, three wrk runs each; the medians are compared.
  constexpr std::size_t kRounds = 3;
  // Both stay empty unless every round succeeded, and the end of main turns empty values into
  // ratio 0 and exit status 1.
  std::optional<double> ours, theirs;
  std::vector<double> ours_rates, nginx_rates;
  for (std::size_t round = 0; round < kRounds; ++round) {
    std::printf("== ours, page files (round %zu): %s\n", round + 1, shell.origin.c_str());
    auto a = rate(shell.origin, seconds, connections, d / "paths.lua");
    std::printf("== nginx, page files (round %zu): http://127.0.0.1:%u\n", round + 1, nginx_port);
    auto b = rate("http://127.0.0.1:" + std::to_string(nginx_port), seconds, connections, d / "paths.lua");
    // Leaves before either rate is stored, so the two vectors keep the same length and the size
    // check on ours_rates covers both. A failure in round 2 leaves one value in each, not three.
    if (!a || !b) break;
    ours_rates.push_back(*a);
    nginx_rates.push_back(*b);
  }
  if (ours_rates.size() == kRounds) {
    ours = qv::bench::summarize(ours_rates).median;
    theirs = qv::bench::summarize(nginx_rates).median;
  }
  std::printf("== ours, state.get through the core route\n");
  // A failed run here only drops its own output line; the ratio does not depend on it.
  auto state = rate(shell.base + "/core", seconds, connections, d / "state.lua");
  ::kill(nginx, SIGQUIT);
  ::waitpid(nginx, nullptr, 0);

  // Commit to event: one stream client; each round sends a commit and waits for its snapshot.
  std::vector<double> delays, replies;
  {
    std::mutex mu;
    std::condition_variable cv;
    // The highest sequence number read from the stream, guarded by mu. The reader thread raises
    // it, and the commit loop waits for it to pass an earlier value.
    std::uint64_t seen = 0;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      qv::http::testing::fetch_until(shell.base + "/events", {}, [&](const std::string& body) {
        // Offset of the first byte not handled yet, kept between calls because body holds the
        // whole stream so far. Each message is thus parsed once, and an unfinished one waits for a
        // later call.
        static std::size_t parsed = 0;
        std::size_t at;
        // A blank line ends an event on the stream, so the two newlines are searched for and then
        // skipped.
        while ((at = body.find("\n\n", parsed)) != std::string::npos) {
          std::string message = body.substr(parsed, at - parsed);
          parsed = at + 2;
          auto data = message.find("data: ");
          if (data == std::string::npos) continue;
          auto v = qv::json::parse(message.substr(data + 6));
          if (!v || !v->is_object()) continue;
          const qv::json::Value* seq = v->find("sequence");
          if (!seq || !seq->is_uint()) continue;
          std::lock_guard lock(mu);
          seen = std::max(seen, seq->as_uint());
          cv.notify_all();
        }
        // stop is looked at only when this callback runs, so setting it is not enough: something
        // must still arrive on the stream.
        return stop.load();
      });
    });
    // Gives the reader time to open the stream before the first commit is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 200; ++i) {
      std::uint64_t before;
      {
        std::lock_guard lock(mu);
        // Read before the commit is sent. Taken later, it could already include this commit's
        // event, and the wait below would run into its timeout.
        before = seen;
      }
      auto t0 = std::chrono::steady_clock::now();
      // The request runs in its own thread so that the event can be timed even when it arrives
      // before the reply. The captured locals stay valid because the thread is joined within the
      // same pass.
      std::thread commit([&] {
        auto r = fetch("POST", shell.base + "/core", {"content-type: application/json"},
                       "{\"op\":\"workspace.create\",\"name\":\"bench " + std::to_string(i) + "\"}");
        // Needs no lock: only one commit thread exists at a time, and main reads replies after the
        // last join.
        replies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        qv::bench::require(r.status == 200, "commit %d failed: %s", i, r.body.c_str());
      });
      {
        std::unique_lock lock(mu);
        // The predicate also covers an event that came before the wait began, and wakeups without
        // a newer sequence number.
        bool got = cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen > before; });
        qv::bench::require(got, "the event of commit %d did not arrive", i);
      }
      delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      commit.join();
    }
    stop = true;
    // One more commit makes an event arrive, so the reader's callback runs, sees stop and returns
    // true. It must follow the store to stop, or join could wait forever.
    fetch("POST", shell.base + "/core", {"content-type: application/json"}, "{\"op\":\"workspace.create\",\"name\":\"end\"}");
    reader.join();
  }
  auto t = qv::bench::summarize(delays);
  auto tr = qv::bench::summarize(replies);
  shell.stop(SIGTERM);
  // The zero check also protects the division in the ratio below.
  if (!ours || !theirs || *theirs <= 0) {
    std::fprintf(stderr, "a run failed\n");
    qv::bench::print_ratio(0);
    return 1;
  }
  std::printf("page files: ours %.0f req/s, nginx %.0f req/s\n", *ours, *theirs);
  if (state) std::printf("state.get through the core route: %.0f req/s\n", *state);
  std::printf("commit to event (request sent to its snapshot on the stream): p50 %.2f ms, p99 %.2f ms\n", t.median, t.p99);
  std::printf("the same commit's reply (the core's own work, state file written): p50 %.2f ms, p99 %.2f ms\n",
              tr.median, tr.p99);
  qv::bench::print_ratio(*ours / *theirs);
  return 0;
}
