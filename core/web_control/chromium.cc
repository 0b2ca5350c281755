/*
 * Runs a headless Chromium as a child process and drives it over a pair of pipes with DevTools
 * messages, JSON texts that each end in a NUL byte. Callers register ids in waiting_, write their
 * requests and sleep on answered_; one reader thread parses what comes back, files replies by id
 * and wakes them. mu_ guards the ids, the waiting answers and closed_, while write_mu_ only keeps
 * writes whole. A page is a session on the same pipes, so its calls take the same path with a
 * session id added, and the browser must outlive its pages.
 */
#include "core/web_control/chromium.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/thread_start.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "data/asset_validation.h"

namespace qv::web_control {

namespace {

// Reads errno, so it has to run before another system call can change it.
std::string os_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// A pipe may take only part of the data, so the rest is offered again until nothing is left. An
// interrupted write is retried; any other failure returns false, possibly with part of the data
// already sent.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Chromium>, std::string> Chromium::start(const Options& options) {
  // Checked up front so that a missing program gives a clear reason before a folder or process is
  // made.
  if (::access(options.program.c_str(), X_OK) != 0) return Err(os_text(options.program));
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-chromium-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
  if (!::mkdtemp(pattern.data())) return Err(os_text("profile folder"));
  std::unique_ptr<Chromium> browser(new Chromium());
  browser->options_ = options;
  // From here on the destructor removes the folder, also when a later step returns an error.
  browser->profile_ = pattern;

  int to_child[2], from_child[2];
  // Close-on-exec keeps these ends out of other programs the process may start. The browser gets
  // its two ends through dup2, whose copies do not carry the flag.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return Err(os_text("pipe"));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return Err(os_text("pipe"));
  }
  std::vector<std::string> args = {options.program,
                                   "--headless",
                                   "--remote-debugging-pipe",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-extensions",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--mute-audio",
                                   "--hide-scrollbars",
                                   "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
                                   "--user-data-dir=" + pattern,
                                   "about:blank"};
  // Points into the strings of args, which must not change before execv. Built before the fork
  // because the child of a threaded process should not allocate memory.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before the fork so that the child can notice a parent that died before the death signal
  // was set up; that signal would then never come.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, since the closes below may overwrite errno.
    const std::string reason = os_text("fork");
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    return Err(reason);
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // Move the pipe ends out of the way of 3 and 4 before placing them there.
    const int in = ::fcntl(to_child[0], F_DUPFD, 10);
    const int out = ::fcntl(from_child[1], F_DUPFD, 10);
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes replies
    // to 4.
    if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
    // Keeps the browser's own output off our terminal. If it cannot be opened the inherited
    // streams stay, which does not stop the start.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Handing over the pid and both pipe ends makes the destructor responsible for them, so the
  // error returns below need no cleanup of their own.
  browser->pid_ = pid;
  browser->to_browser_ = to_child[1];
  browser->from_browser_ = from_child[0];
  // The raw pointer stays good when the unique_ptr is moved to the caller, and the destructor
  // joins the thread before the object goes away.
  auto reader = start_thread([raw = browser.get()] { raw->read_loop(); });
  if (!reader) return Err("chromium's reader cannot be started: " + reader.error());  // the browser is ended
  browser->reader_ = std::move(*reader);
  // The browser answers once it is up.
  if (auto version = browser->call("", "Browser.getVersion", json::Value::object(), std::chrono::seconds(20)); !version)
    return Err("chromium did not start: " + version.error());
  return browser;
}

// Ends things in a fixed order: ask the browser to close, wait, kill its process group, close the
// command pipe, join the reader, and only then close the pipe the reader reads from. The profile
// folder goes last, when the browser no longer writes to it.
Chromium::~Chromium() {
  if (pid_ > 0) {
    (void)call("", "Browser.close", json::Value::object(), std::chrono::seconds(2));
    bool gone = false;
    // Up to 40 looks 50 ms apart, about two seconds for an orderly exit. ECHILD means there is no
    // child left to wait for, so it counts as gone.
    for (int i = 0; i < 40 && !gone; ++i) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      gone = r == pid_ || (r < 0 && errno == ECHILD);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    // Collects the killed process so that it does not stay as a zombie.
    if (!gone) ::waitpid(pid_, nullptr, 0);
  }
  if (to_browser_ >= 0) ::close(to_browser_);
  // The reader ends when the browser's end of the pipe closes.
  if (reader_.joinable()) reader_.join();
  if (from_browser_ >= 0) ::close(from_browser_);
  std::error_code ec;
  // The error code form does not throw, and a folder that cannot be removed is ignored.
  if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
}

// Runs on the reader thread until the pipe ends or fails. A read may stop in the middle of a
// message or hold several: from "A", NUL, "B" it handles A, start becomes 2, and B stays in the
// buffer until its own NUL arrives.
void Chromium::read_loop() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(from_browser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\0', start)) != std::string::npos; start = end + 1) {
      auto message = json::parse(std::string_view(buffer).substr(start, end - start));
      if (!message || !message->is_object()) continue;
      const json::Value* id = message->find("id");
      if (!id || !id->is_uint()) continue;  // an event
      std::lock_guard lock(mu_);
      auto it = waiting_.find(id->as_uint());
      if (it == waiting_.end()) continue;  // its caller gave up
      it->second = std::move(*message);
      // Callers share one condition variable, so all are woken and each checks its own id.
      answered_.notify_all();
    }
    buffer.erase(0, start);
  }
  std::lock_guard lock(mu_);
  // Set under the lock, so a caller either sees it before registering its ids or is woken by the
  // notification below.
  closed_ = true;
  answered_.notify_all();
}

Result<json::Value, std::string> Chromium::call(const std::string& session, std::string_view method,
                                                const json::Value& params, std::chrono::milliseconds wait) {
  const DevToolsCall one{method, params};
  // One request gives exactly one answer, so front() is there on every path.
  return std::move(call_all(session, std::span(&one, 1), wait).front());
}

// Sends the requests in one write and returns one result per request in the same order, so one
// failure does not hide the other answers. An empty session addresses the browser itself.
std::vector<Result<json::Value, std::string>> Chromium::call_all(const std::string& session,
                                                                 std::span<const DevToolsCall> calls,
                                                                 std::chrono::milliseconds wait) {
  std::vector<Result<json::Value, std::string>> answers;
  answers.reserve(calls.size());
  std::uint64_t first;
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      for (const DevToolsCall& c : calls) answers.push_back(Err(std::string(c.method) + ": the browser has closed"));
      return answers;
    }
    // Reserves a run of ids in one step: with next_id_ at 7 and three calls they are 7, 8 and 9,
    // and next_id_ becomes 10. They are registered before anything is written, because the reader
    // drops a reply whose id is not waiting.
    first = next_id_;
    next_id_ += calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) waiting_.emplace(first + i, std::nullopt);
  }
  std::string text;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    json::Value message = json::Value::object({{"id", first + i}, {"method", calls[i].method}, {"params", calls[i].params}});
    if (!session.empty()) message["sessionId"] = session;
    text += json::to_string(message);
    text.push_back('\0');
  }
  bool sent;
  {
    // A separate lock keeps two batches from mixing their bytes. mu_ is not held here, so the
    // reader can go on taking replies while a full pipe blocks this write.
    std::lock_guard lock(write_mu_);
    sent = write_all(to_browser_, text.data(), text.size());
  }
  // The answers come in their order: the wait is for the batch as a whole.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (std::size_t i = 0; i < calls.size(); ++i) answers.push_back(answer_of(calls[i].method, first + i, sent, deadline));
  return answers;
}

// Waits for one id and removes its entry on every path, so a reply that comes after the caller
// gave up is dropped by the reader.
Result<json::Value, std::string> Chromium::answer_of(std::string_view method, std::uint64_t id, bool sent,
                                                     std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!sent) {
    waiting_.erase(id);
    return Err(std::string(method) + ": the browser's pipe is closed");
  }
  // The condition is tested even when the deadline has passed, so a reply already filed is still
  // returned after an earlier one in the batch timed out.
  const bool arrived = answered_.wait_until(lock, deadline, [&] { return closed_ || waiting_[id].has_value(); });
  std::optional<json::Value> answer = std::move(waiting_[id]);
  waiting_.erase(id);
  // closed_ alone is not a failure: an answer that arrived before the pipe ended is still used.
  if (!arrived || !answer) return Err(std::string(method) + " 완료 대기: " + (closed_ ? "closed" : "timed out"));
  if (const json::Value* error = answer->find("error")) {
    const json::Value* text_value = error->is_object() ? error->find("message") : nullptr;
    return Err(std::string(method) + ": " + (text_value && text_value->is_string() ? std::string(text_value->as_string()) : json::to_string(*error)));
  }
  const json::Value* result = answer->find("result");
  // A reply without a result member counts as success with an empty object.
  return result ? *result : json::Value::object();
}

Result<std::unique_ptr<ChromiumPage>, std::string> Chromium::open_page() {
  QV_TRY_ASSIGN(auto created, call("", "Target.createTarget",
                                   json::Value::object({{"url", "about:blank"}})));
  const json::Value* target = created.find("targetId");
  if (!target || !target->is_string()) return Err(std::string("Target.createTarget: no target id"));
  const std::string target_id(target->as_string());
  // With flatten, messages of the session travel on the same pipe marked by a top-level sessionId,
  // which is what call_all adds.
  QV_TRY_ASSIGN(auto attached, call("", "Target.attachToTarget",
                                    json::Value::object({{"targetId", target_id}, {"flatten", true}})));
  const json::Value* session = attached.find("sessionId");
  if (!session || !session->is_string()) return Err(std::string("Target.attachToTarget: no session id"));
  // From here the page's destructor closes the target, also when one of the setup calls below
  // fails.
  auto page = std::make_unique<ChromiumPage>(*this, target_id, std::string(session->as_string()));
  QV_TRY(page->call("Page.enable", json::Value::object()));
  // A scale factor of 1 makes one CSS pixel one image pixel, so screenshots have the size given in
  // the options.
  QV_TRY(page->call("Emulation.setDeviceMetricsOverride",
                    json::Value::object({{"width", options_.width},
                                         {"height", options_.height},
                                         {"deviceScaleFactor", 1},
                                         {"mobile", false}})));
  return page;
}

// Calls into the browser, so pages must be destroyed before it. The result is dropped, since the
// browser may already have closed.
ChromiumPage::~ChromiumPage() {
  (void)browser_.call("", "Target.closeTarget", json::Value::object({{"targetId", target_}}), std::chrono::seconds(2));
}

Result<json::Value, std::string> ChromiumPage::call(std::string_view method, const json::Value& params) {
  return browser_.call(session_, method, params);
}

std::vector<Result<json::Value, std::string>> ChromiumPage::call_all(std::span<const DevToolsCall> calls) {
  return browser_.call_all(session_, calls);
}

// returnByValue asks for the value itself as JSON instead of a handle to an object in the page. A
// thrown exception becomes an error; an expression that gives undefined has no value member and
// returns a default Value.
Result<json::Value, std::string> ChromiumPage::evaluate(const std::string& expression) {
  QV_TRY_ASSIGN(auto answer, call("Runtime.evaluate", json::Value::object({{"expression", expression}, {"returnByValue", true}})));
  if (const json::Value* ex = answer.find("exceptionDetails"); ex && !ex->is_null()) return Err(json::to_string(*ex));
  const json::Value* result = answer.find("result");
  const json::Value* value = result && result->is_object() ? result->find("value") : nullptr;
  return value ? *value : json::Value();
}

Result<void, std::string> ChromiumPage::navigate(const std::string& url, std::chrono::milliseconds wait) {
  // A mark on the old document tells it apart from the new one, also when both have the same address.
  (void)evaluate("window.__qvLeaving = true");
  QV_TRY(call("Page.navigate", json::Value::object({{"url", url}})));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // While the marked document is still there the text begins with "old " and cannot match the
    // address. The new document has a fresh window without the mark.
    auto state = evaluate("(window.__qvLeaving ? 'old ' : '') + location.href + ' ' + document.readyState");
    if (state && state->is_string()) {
      const std::string_view s = state->as_string();
      if (s.starts_with(url.substr(0, url.find('#'))) && s.ends_with(" complete")) return Ok();
    }
    // Tested after the look at the page, so even a wait of zero looks once.
    if (std::chrono::steady_clock::now() > deadline) return Err("navigation to " + url + " did not finish");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<std::string, std::string> ChromiumPage::screenshot() {
  QV_TRY_ASSIGN(auto answer, call("Page.captureScreenshot", json::Value::object({{"format", "png"}})));
  const json::Value* shot = answer.find("data");
  if (!shot || !shot->is_string()) return Err(std::string("Page.captureScreenshot: no data"));
  auto bytes = qv::data::decode_base64_strict(shot->as_string());
  if (!bytes) return Err(std::string("Page.captureScreenshot: bad Base64"));
  // The string holds raw PNG bytes, which may include NULs, so its length counts and not a
  // terminator.
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace qv::web_control
