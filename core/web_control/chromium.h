#pragma once
// A headless chromium of our own, spoken to through its DevTools protocol over a pair of pipes: the
// browser reads messages on its descriptor 3 and writes them on 4, each a JSON text ended by a NUL
// byte. Pages are targets of the browser, each reached through a session of its own.
//
// The browser runs in a process group of its own with a fresh profile folder; it ends with the object
// (closed politely, then killed with its group), and dies with this process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/web_control/devtools.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::web_control {

class ChromiumPage;

class Chromium {
 public:
  struct Options {
    std::string program = "/usr/bin/chromium";
    int width = 1280;
    int height = 800;
  };
  static Result<std::unique_ptr<Chromium>, std::string> start(const Options& options);
  static Result<std::unique_ptr<Chromium>, std::string> start() { return start(Options{}); }
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // A new page showing "about:blank".
  Result<std::unique_ptr<ChromiumPage>, std::string> open_page();

  // One call in the session (empty: the browser itself); the answer's "result" or its error text.
  Result<json::Value, std::string> call(const std::string& session, std::string_view method, const json::Value& params,
                                        std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Calls in the session written at once, then their answers awaited in turn (each within `wait`).
  std::vector<Result<json::Value, std::string>> call_all(const std::string& session, std::span<const DevToolsCall> calls,
                                                         std::chrono::milliseconds wait = std::chrono::seconds(5));

 private:
  Result<json::Value, std::string> answer_of(std::string_view method, std::uint64_t id, bool sent,
                                             std::chrono::steady_clock::time_point deadline);
  Chromium() = default;
  void read_loop();

  int pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  Options options_;
  std::filesystem::path profile_;
  std::thread reader_;
  std::mutex write_mu_;
  std::mutex mu_;
  std::condition_variable answered_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::optional<json::Value>> waiting_;
  bool closed_ = false;
};

// One page of the browser: the DevTools channel of the web control, and what tests and benchmarks do
// around it (open an address and wait for it to load, take a picture).
class ChromiumPage : public DevTools {
 public:
  ChromiumPage(Chromium& browser, std::string target, std::string session)
      : browser_(browser), target_(std::move(target)), session_(std::move(session)) {}
  ~ChromiumPage() override;
  Result<json::Value, std::string> call(std::string_view method, const json::Value& params) override;
  std::vector<Result<json::Value, std::string>> call_all(std::span<const DevToolsCall> calls) override;
  // Opens the address and waits (at most `wait`) until the document has loaded.
  Result<void, std::string> navigate(const std::string& url, std::chrono::milliseconds wait = std::chrono::seconds(10));
  // The value of an expression in the page.
  Result<json::Value, std::string> evaluate(const std::string& expression);
  // A PNG of the viewport.
  Result<std::string, std::string> screenshot();

 private:
  Chromium& browser_;
  std::string target_;
  std::string session_;
};

}  // namespace qv::web_control
