#pragma once
// A host for the data runtime's tests: windows and definitions in memory, requests sent to a loopback
// HTTP server, files under a temporary folder, and the raised view changes kept in order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/definition/definition_parse.h"
#include "core/data_runtime/runtime_host.h"
#include "platform/http/server.h"
#include "platform/json/value.h"

namespace qv::runtime::testing {

// A loopback server that answers GET requests by path from a table the test fills, counting hits.
class LoopbackServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
  };
  using AnswerFn = std::function<Answer(const std::string& path, const std::string& query)>;

  LoopbackServer();
  ~LoopbackServer();
  void on(const std::string& path, AnswerFn fn);
  void on(const std::string& path, std::string json_body) {
    on(path, [json_body](const std::string&, const std::string&) { return Answer{200, json_body, {}, {}}; });
  }
  int hits(const std::string& path) const;
  std::string url() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<http::Runtime> runtime_;
  std::unique_ptr<http::Server> server_;
};

class TestHost : public RuntimeHost {
 public:
  explicit TestHost(std::string base_url = {}, std::filesystem::path files_root = {});

  // Adds the app version from definition text and opens a window on it.
  std::shared_ptr<const def::AppDefinition> add_app(const std::string& definition_json, std::uint32_t version = 1);
  void open_window(const std::string& window_id, const std::string& app_id, std::uint32_t version = 1,
                   data::JsonMap state = {});
  void close_window(const std::string& window_id);
  void set_state(const std::string& window_id, const std::string& key, json::Value value);
  void set_visible(const std::string& window_id, bool visible);

  std::optional<HostWindow> find_window(std::string_view window_id) override;
  std::shared_ptr<const def::AppDefinition> find_definition(std::string_view app_id, std::uint32_t version) override;
  ConnectionAnswer connection_request(std::string_view window_id, std::string_view permission, std::string_view path,
                                      const std::map<std::string, std::string>& query, bool text) override;
  Result<std::filesystem::path, CoreError> resolve_files_root(std::string_view window_id,
                                                              std::string_view permission) override;
  Result<std::filesystem::path, CoreError> resolve_path_under_root(const std::filesystem::path& root,
                                                                   std::string_view relative, bool allow_empty) override;
  void raise_data_update(const std::string& window_id, json::Value view) override;
  std::filesystem::path server_state_dir() override { return files_root_ / "state"; }
  Result<std::filesystem::path, CoreError> client_file_path(std::string_view window_id,
                                                            std::string_view file_id) override;
  Result<core_request::ClientFile, CoreError> register_client_file(std::string_view window_id,
                                                      const std::filesystem::path& path) override;
  ConnectionAnswer connection_call(std::string_view window_id, std::string_view permission, def::HttpMethod method,
                                   std::string_view path, const std::map<std::string, std::string>& query,
                                   const std::optional<json::Value>& body) override;
  Result<void, CoreError> commit_window_state(std::string_view window_id, const data::JsonMap& patch) override;
  std::uint64_t event_sequence() override { return commits.load(); }
  void add_batched_steps(std::uint64_t n) override { batched_steps += n; }
  // Called after every committed state patch (tests hand the change to the runtime here).
  std::function<void()> on_commit;
  std::atomic<std::uint64_t> commits{0};
  std::atomic<std::uint64_t> batched_steps{0};  // the profiler's total of batched action steps
  struct Call {
    std::string method, path, body;
  };
  std::vector<Call> calls() const;
  // Hands `path` to the window's client code under `file_id`.
  void give_client_file(const std::string& window_id, const std::string& file_id, std::filesystem::path path);

  struct Update {
    std::string window_id;
    json::Value view;
  };
  std::vector<Update> updates() const;
  std::size_t update_count() const;
  // Waits (up to 10 s) until some raised view of the window satisfies `pred`; gives that view.
  std::optional<json::Value> wait_update(const std::string& window_id, const std::function<bool(const json::Value&)>& pred);

  std::atomic<int> requests{0};

 private:
  std::string base_url_;
  std::filesystem::path files_root_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, HostWindow, std::less<>> windows_;
  std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const def::AppDefinition>> apps_;
  std::vector<Update> updates_;
  std::map<std::pair<std::string, std::string>, std::filesystem::path> client_files_;
  std::vector<Call> calls_;
};

// The value at a JSON Pointer-like path of member names ("values", "/ui/0") or null.
const json::Value* member(const json::Value& v, std::initializer_list<std::string_view> keys);

}  // namespace qv::runtime::testing
