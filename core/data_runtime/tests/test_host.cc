/*
 * Lets the data runtime's tests run against real HTTP replies while the windows and apps stay in
 * memory. The loopback server looks each path up in a table of answer functions; the host sends
 * connection requests to the base address it was built with and turns the replies into the
 * runtime's answer types. Each class has one mutex for its tables, and test callbacks for answers
 * and commits run with it released. Raised views are appended under the host's mutex and wake
 * wait_update, which is how a test follows work done on other threads.
 */
#include "core/data_runtime/tests/test_host.h"

#include <stdexcept>

#include "platform/http/router.h"
#include "platform/json/writer.h"
#include "platform/http/tests/http_client.h"

namespace qv::runtime::testing {

// Shared between the server object and the request handler, so the table stays alive for as long
// as a handler can still run.
struct LoopbackServer::State {
  mutable std::mutex mu;
  std::map<std::string, AnswerFn> answers;
  std::map<std::string, int> hits;
};

LoopbackServer::LoopbackServer() : state_(std::make_shared<State>()) {
  runtime_ = std::make_unique<http::Runtime>(4);
  http::Router router;
  // The lambda captures this copy of the pointer and not `this`, so it depends on the state alone.
  auto state = state_;
  http::Handler handler = [state](http::Request& req) -> http::Task<http::Response> {
    AnswerFn fn;
    {
      std::lock_guard lock(state->mu);
      // Counted before the lookup, so a path without an answer raises its count as well as giving
      // 404.
      ++state->hits[req.path];
      auto it = state->answers.find(req.path);
      // The function is copied out under the lock and called after it is released. It may then
      // call on() or hits() itself, and a slow answer does not hold up other requests at the
      // mutex.
      if (it != state->answers.end()) fn = it->second;
    }
    if (!fn) co_return http::Response::json(404, R"({"error":"no such path"})");
    Answer a = fn(req.path, req.query);
    // Blocks the thread that runs this handler for the whole delay.
    if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
    // A 204 reply carries no content, so any body set in the answer is dropped.
    http::Response r = a.status == 204 ? http::Response::empty(204) : http::Response::json(a.status, a.body);
    for (const auto& [k, v] : a.headers) r.headers.set(k, v);
    co_return r;
  };
  // All five methods share one handler, so answers and hit counts go by path alone: a GET and a
  // POST to one path add up to 2 hits.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) router.route("/{*rest}", method, handler);
  auto started = http::Server::start(*runtime_, std::make_shared<const http::Router>(std::move(router)));
  if (!started) throw std::runtime_error(started.error());
  server_ = std::move(*started);
}

LoopbackServer::~LoopbackServer() {
  // The server runs on runtime_, so it is stopped and destroyed before the runtime goes.
  server_->stop();
  server_.reset();
  runtime_.reset();
}

void LoopbackServer::on(const std::string& path, AnswerFn fn) {
  std::lock_guard lock(state_->mu);
  // Replaces an earlier answer for the path. A request that has already copied the old function
  // still finishes with it.
  state_->answers[path] = std::move(fn);
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->hits.find(path);
  return it == state_->hits.end() ? 0 : it->second;
}

std::string LoopbackServer::url() const { return server_->url(); }

TestHost::TestHost(std::string base_url, std::filesystem::path files_root)
    : base_url_(std::move(base_url)), files_root_(std::move(files_root)) {}

std::shared_ptr<const def::AppDefinition> TestHost::add_app(const std::string& definition_json, std::uint32_t version) {
  auto parsed = def::parse_app_definition(definition_json);
  // A definition that does not parse throws, which ends the test at its setup with the message and
  // the first detail, if there is one.
  if (!parsed) throw std::runtime_error("definition: " + parsed.error().message + " " +
                                        (parsed.error().details.empty() ? "" : parsed.error().details[0]));
  auto app = std::make_shared<const def::AppDefinition>(std::move(*parsed));
  std::lock_guard lock(mu_);
  // The id comes from the definition, the version from the caller, so one text can be registered
  // under several versions. The same pair again replaces the entry, while holders of the old
  // pointer keep their definition.
  apps_[{app->id, version}] = app;
  return app;
}

void TestHost::open_window(const std::string& window_id, const std::string& app_id, std::uint32_t version,
                           data::JsonMap state) {
  std::lock_guard lock(mu_);
  // Opening an id again replaces its window, state included, and makes it visible. The app is not
  // looked up here.
  windows_[window_id] = HostWindow{app_id, version, std::move(state), true};
}

void TestHost::close_window(const std::string& window_id) {
  std::lock_guard lock(mu_);
  windows_.erase(window_id);
}

void TestHost::set_state(const std::string& window_id, const std::string& key, json::Value value) {
  std::lock_guard lock(mu_);
  // An unknown window throws std::out_of_range from at(). Only the stored state changes: commits
  // and on_commit are left alone, unlike in commit_window_state.
  windows_.at(window_id).state[key] = std::move(value);
}

void TestHost::set_visible(const std::string& window_id, bool visible) {
  std::lock_guard lock(mu_);
  windows_.at(window_id).visible = visible;
}

std::optional<HostWindow> TestHost::find_window(std::string_view window_id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(window_id);
  if (it == windows_.end()) return std::nullopt;
  // Gives a copy, so the caller can read it without the lock while another thread changes the
  // window.
  return it->second;
}

std::shared_ptr<const def::AppDefinition> TestHost::find_definition(std::string_view app_id, std::uint32_t version) {
  std::lock_guard lock(mu_);
  auto it = apps_.find({std::string(app_id), version});
  return it == apps_.end() ? nullptr : it->second;
}

ConnectionAnswer TestHost::connection_request(std::string_view, std::string_view, std::string_view path,
                                              const std::map<std::string, std::string>& query, bool) {
  // Counted before sending, so requests that fail in transport are included.
  ++requests;
  std::string url = base_url_ + std::string(path);
  char sep = '?';
  // The map yields its keys in sorted order, so the address is predictable: b=2 and a=1 become
  // ?a=1&b=2.
  for (const auto& [k, v] : query) {
    url += sep;
    url += k + "=" + v;
    sep = '&';
  }
  auto reply = http::testing::fetch("GET", url);
  if (!reply.error.empty()) {
    return core_error_new("TEST_TRANSPORT", ErrorCode::Server, reply.error);
  }
  // Only 429 gets its own answer type; other statuses, 404 and 500 included, go back as plain
  // responses.
  if (reply.status == 429) {
    ConnectionRateLimited limited;
    // The header has to be a number of seconds: stoull throws on text that does not start with
    // one.
    if (auto after = reply.header("retry-after")) limited.retry_after = std::stoull(*after);
    return limited;
  }
  ConnectionResponse r;
  r.status = static_cast<std::uint16_t>(reply.status);
  r.headers = reply.headers;
  if (!reply.body.empty()) r.body = reply.body;
  return r;
}

Result<std::filesystem::path, CoreError> TestHost::resolve_files_root(std::string_view, std::string_view) {
  return files_root_;
}

Result<std::filesystem::path, CoreError> TestHost::resolve_path_under_root(const std::filesystem::path& root,
                                                                           std::string_view relative, bool allow_empty) {
  if (relative.empty() && !allow_empty) return Err(core_error_new("FILE_PATH_IO", ErrorCode::Io, "empty path"));
  // Joining an absolute path drops the root, so such input reaches the prefix test below as it
  // stands.
  std::filesystem::path full = relative.empty() ? root : root / std::string(relative);
  std::error_code ec;
  // weakly_canonical follows links and resolves ".." but accepts a tail that does not exist, so a
  // file yet to be created can be resolved as well.
  auto real_root = std::filesystem::weakly_canonical(root, ec);
  auto real = std::filesystem::weakly_canonical(full, ec);
  auto r = real_root.string();
  auto p = real.string();
  // The added slash keeps out siblings that share a prefix: with root /t/files, /t/files/a passes
  // and /t/files2/a is refused. The root itself passes by equality.
  if (p != r && p.rfind(r + "/", 0) != 0) {
    return Err(core_error_new("FILE_PATH_OUTSIDE_ROOT", ErrorCode::PathOutsideRoot, "outside the folder"));
  }
  // As the core's resolver: the path with its links followed.
  return real;
}

void TestHost::raise_data_update(const std::string& window_id, json::Value view) {
  {
    std::lock_guard lock(mu_);
    updates_.push_back(Update{window_id, std::move(view)});
  }
  // Notified after the lock is released, so the woken thread does not at once block on mu_.
  cv_.notify_all();
}

Result<std::filesystem::path, CoreError> TestHost::client_file_path(std::string_view window_id,
                                                                    std::string_view file_id) {
  std::lock_guard lock(mu_);
  // Window and file id form the key together, so an id given to one window is refused for another
  // exactly as an unknown id is.
  auto it = client_files_.find({std::string(window_id), std::string(file_id)});
  if (it == client_files_.end()) {
    return Err(core_error_new("FILE_CLIENT_INPUT_NOT_OWNED", ErrorCode::PermissionDenied, "not this window's file"));
  }
  return it->second;
}

Result<core_request::ClientFile, CoreError> TestHost::register_client_file(std::string_view,
                                                                          const std::filesystem::path& path) {
  // Only the name is filled in and nothing is stored, so client_file_path does not find this file
  // afterwards.
  core_request::ClientFile record;
  record.name = path.filename().string();
  return record;
}

void TestHost::give_client_file(const std::string& window_id, const std::string& file_id, std::filesystem::path path) {
  std::lock_guard lock(mu_);
  client_files_[{window_id, file_id}] = std::move(path);
}

ConnectionAnswer TestHost::connection_call(std::string_view, std::string_view, def::HttpMethod method,
                                           std::string_view path, const std::map<std::string, std::string>&,
                                           const std::optional<json::Value>& body) {
  // Indexed by the enum's number, so the order has to match def::HttpMethod.
  static const char* names[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  std::string m = names[static_cast<int>(method)];
  std::optional<std::string> text;
  if (body) text = json::to_string(*body);
  {
    std::lock_guard lock(mu_);
    // Recorded before the request leaves, so calls() also shows calls that fail in transport. A
    // missing body is recorded as an empty string. The lock ends here and is not held during the
    // request.
    calls_.push_back(Call{m, std::string(path), text.value_or("")});
  }
  auto reply = http::testing::fetch(m, base_url_ + std::string(path), {"content-type: application/json"}, text);
  if (!reply.error.empty()) return core_error_new("TEST_TRANSPORT", ErrorCode::Server, reply.error);
  // A 429 is passed on here as an ordinary response with its status, unlike in connection_request.
  ConnectionResponse r;
  r.status = static_cast<std::uint16_t>(reply.status);
  if (!reply.body.empty()) r.body = reply.body;
  return r;
}

Result<void, CoreError> TestHost::commit_window_state(std::string_view window_id, const data::JsonMap& patch) {
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(window_id);
    if (it == windows_.end()) return Err(core_error_new("TEST_WINDOW", ErrorCode::NotFound, "no window"));
    // Merges the patch: keys it does not name keep their values.
    for (const auto& [k, v] : patch) it->second.state[k] = v;
  }
  // Reached only for a known window. The callback runs without mu_, so it may call back into the
  // host, for example through find_window.
  ++commits;
  if (on_commit) on_commit();
  return Ok();
}

std::vector<TestHost::Call> TestHost::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<TestHost::Update> TestHost::updates() const {
  std::lock_guard lock(mu_);
  return updates_;
}

std::size_t TestHost::update_count() const {
  std::lock_guard lock(mu_);
  return updates_.size();
}

std::optional<json::Value> TestHost::wait_update(const std::string& window_id,
                                                 const std::function<bool(const json::Value&)>& pred) {
  std::unique_lock lock(mu_);
  // Starts from the first update ever raised, so a view that arrived before the call counts too.
  // The index survives wakeups, so no update is tested twice.
  std::size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    for (; seen < updates_.size(); ++seen) {
      // pred runs with mu_ held and must not call host methods that lock it.
      if (updates_[seen].window_id == window_id && pred(updates_[seen].view)) return updates_[seen].view;
    }
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Views can be appended between the deadline and the lock being taken again, so the rest is
      // checked once more before giving up.
      for (; seen < updates_.size(); ++seen) {
        if (updates_[seen].window_id == window_id && pred(updates_[seen].view)) return updates_[seen].view;
      }
      return std::nullopt;
    }
  }
}

// Each key is one whole member name, so "/ui/0" is looked up as it is and not split. No keys give
// `v` itself. The result points into `v` and is valid only as long as it is.
const json::Value* member(const json::Value& v, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &v;
  for (auto k : keys) {
    if (!at->is_object()) return nullptr;
    at = at->find(k);
    if (at == nullptr) return nullptr;
  }
  return at;
}

}  // namespace qv::runtime::testing
