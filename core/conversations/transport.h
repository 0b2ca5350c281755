#pragma once
// Calls to a conversation provider: the provider connection of an app (an OAuth connection of the
// account) with the base path of its agent section, request paths checked against the connection's
// allowed paths, the bearer token of the stored login (renewed once when the provider answers 401),
// statuses and the provider's error bodies turned into the catalogue's errors, "pending" answers
// waited out, replies read as their records, and one profiler sample per answer whose body was read.
// Every call blocks the calling thread; replies are read whole, at most 4 MiB.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/error/core_error.h"
#include "contract/registry/connection_info.h"
#include "core/data_runtime/login_jobs.h"
#include "core/profiler/profiler_store.h"
#include "platform/base/result.h"
#include "platform/https/transfer_pool.h"
#include "platform/json/value.h"

namespace qv::core {
class Core;
}  // namespace qv::core

namespace qv::conv {

// Replies are held whole; the bound only stops a body that does not end (a full page of items of the
// longest messages stays well within it).
inline constexpr std::size_t kReplyLimit = 64 * 1024 * 1024;
inline constexpr std::size_t kAttachmentLimit = 20 * 1024 * 1024;

using Query = std::map<std::string, std::string>;

// One HTTP exchange, read whole.
struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as application/json
  std::chrono::seconds timeout{120};
  std::size_t body_limit = kReplyLimit;  // bytes kept; one more than this marks the body as too long
};
struct HttpAnswer {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool too_long = false;                 // more than `body_limit` bytes came
  std::optional<std::string> read_error; // the body could not be read to its end
};
// A failure before an answer's head arrived: the client's text without the URL.
using HttpFailure = std::string;

// The client of one run: libcurl with 10 seconds to connect, no redirects, and a stop flag that ends
// every exchange in flight (the core's shutdown). Built once, on its first exchange: its idle transfer
// handles with their kept-alive connections, and its name look-ups and TLS sessions, serve every later
// exchange, from any thread.
class HttpDoor {
 public:
  virtual ~HttpDoor() = default;
  virtual Result<HttpAnswer, HttpFailure> exchange(const HttpCall& call);
  // Why the client could not be built, once its first use tried; none while it is usable. A failed
  // build stays for the whole run.
  virtual std::optional<std::string> build_failure();
  void stop() { stopped_.store(true); }
  bool stopped() const { return stopped_.load(); }

 private:
  https::TransferPool* client();
  std::atomic<bool> stopped_{false};
  std::once_flag built_;
  std::shared_ptr<https::TransferPool> pool_;
  std::string failure_;
};

// The resolved provider connection; copied freely, the handles shared.
struct ConversationTransport {
  registry::ConnectionInfo connection;
  std::string label;
  std::string base_path;
  std::shared_ptr<runtime::LoginsStore> logins;
  std::shared_ptr<core::ProfilerStore> profiler;
  std::shared_ptr<HttpDoor> http;
};

// What a transport is built from besides the connection.
struct TransportParts {
  std::shared_ptr<runtime::LoginsStore> logins;
  std::shared_ptr<core::ProfilerStore> profiler;
  std::shared_ptr<HttpDoor> http;
};

// The connection of that name from the core's connection list, or none.
std::optional<registry::ConnectionInfo> find_connection(core::Core& core, std::string_view name);

// For a window: the app's connection permission `permission` (any access) for the path base_path +
// "/models"; the connection must be an OAuth one.
Result<ConversationTransport, CoreError> open_conversation_transport(core::Core& core, const TransportParts& parts,
                                                                     std::string_view window_id,
                                                                     std::string_view connection_name,
                                                                     std::string_view base_path);
// Without a window (pending sends, reconciliation): found by name, OAuth and writable.
Result<ConversationTransport, CoreError> restore_conversation_transport(core::Core& core, const TransportParts& parts,
                                                                        std::string_view connection_name,
                                                                        std::string_view base_path);
ConversationTransport with_transport_label(ConversationTransport t, std::string label);

Result<void, CoreError> ensure_provider_login(const ConversationTransport& t);
// The base path without trailing "/", then each segment encoded; checked like every request path.
Result<std::string, CoreError> conversation_request_url(const ConversationTransport& t,
                                                        const std::vector<std::string>& segments);
// Encodes one path segment: letters, digits and "*-._" kept, space as %20, every other byte %XX.
std::string encode_segment(std::string_view segment);
// Safe path (the definition check's rule) under one of the connection's prefixes (none: any).
bool provider_path_allowed(const registry::ConnectionInfo& c, std::string_view path);

std::string provider_host_label(std::string_view base_url);
std::string provider_call_label(const ConversationTransport& t, std::string_view method, std::string_view path);
void record_provider_sample(const ConversationTransport& t, std::string_view label, std::uint16_t status,
                            std::size_t bytes, std::chrono::steady_clock::time_point start);

// One authorized exchange: the path check, write access for every method but GET, the token, one
// renewal after a 401. The answer of any status comes back; the body is held whole (`body_limit`).
Result<HttpAnswer, CoreError> provider_request(const ConversationTransport& t, std::string_view method,
                                               const std::string& path, const Query& query,
                                               const std::optional<json::Value>& body,
                                               std::size_t body_limit = kReplyLimit);
// The answer when its status is 2xx, else the status error.
Result<HttpAnswer, CoreError> require_provider_success(const ConversationTransport& t, HttpAnswer answer);
CoreError provider_status_error(const ConversationTransport& t, std::string_view body, std::uint16_t status);
// The body of a read answer, or the read error (a body cut short or longer than the limit).
Result<void, CoreError> check_body_read(const ConversationTransport& t, const HttpAnswer& answer);

// A JSON call: none for 404, the record for 2xx, an error otherwise. `waiting` repeats while the
// provider answers 504 "pending", once a second, for up to 120 seconds.
Result<std::optional<json::Value>, CoreError> provider_call_value(const ConversationTransport& t,
                                                                   std::string_view method, const std::string& path,
                                                                   const Query& query,
                                                                   const std::optional<json::Value>& body,
                                                                   bool waiting);

CoreError response_invalid(const ConversationTransport& t, const codec::ReadError& e);

template <class Reply>
Result<std::optional<Reply>, CoreError> provider_call(const ConversationTransport& t, std::string_view method,
                                                      const std::string& path, const Query& query = {},
                                                      const std::optional<json::Value>& body = std::nullopt,
                                                      bool waiting = false) {
  QV_TRY_ASSIGN(auto value, provider_call_value(t, method, path, query, body, waiting));
  if (!value) return std::optional<Reply>();
  auto reply = codec::from_value<Reply>(*value);
  if (!reply) return Err(response_invalid(t, reply.error()));
  return std::optional<Reply>(std::move(*reply));
}

// How long a waiting call keeps asking and how long it pauses (tests shorten them).
struct PendingWait {
  std::chrono::milliseconds limit{120000};
  std::chrono::milliseconds pause{1000};
};
void set_pending_wait_for_tests(PendingWait wait);

}  // namespace qv::conv
