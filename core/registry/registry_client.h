#pragma once
// The core's road to the device API of the registry server (the local server, or a remote one after
// linking). Each operation is one blocking HTTP exchange on the caller's thread: the server address
// and the device token come first (the link's), the reply record or a RegistryError comes back. No
// operation changes core state. Safe for concurrent use.

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "contract/registry/app_records.h"
#include "contract/registry/pairing_records.h"
#include "contract/registry/worker_reply.h"
#include "contract/storage/account_preferences.h"
#include "contract/validation/supported.h"
#include "core/registry/http_stream.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

enum class FailureKind : std::uint8_t { Request = 0, Status = 1, Read = 2 };

struct RegistryLimit {
  std::string host;
  std::uint64_t size = 0;
  std::uint16_t status = 413;
};

struct RegistryError {
  enum class Variant : std::uint8_t { Unauthorized, NotFound, Server, Failure } variant = Variant::Failure;
  CoreError server;     // Server
  std::string message;  // Failure
  FailureKind kind = FailureKind::Request;
  std::optional<RegistryLimit> limit;
};

// The HTTP exchange under the client; tests and other transports may stand in.
inline constexpr std::chrono::seconds kRegistryWait{15};

struct HttpExchange {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Each wait: for the reply's head, and for each later piece of its body (nothing moving for this
  // long ends the exchange).
  std::chrono::seconds timeout = kRegistryWait;
  // At most this many body bytes are kept; the exchange stops reading there (the body then holds
  // exactly this many, so a caller that allows one byte less sees the excess).
  std::size_t body_limit = SIZE_MAX;
  // When given and cancelled, the exchange ends at once as a send failure.
  std::shared_ptr<StreamCancel> cancel;
};
struct HttpReply {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // The HTTP layer's text when the body broke off after the head had come (the request reached the
  // server); the body is then empty.
  std::optional<std::string> body_failure;
  // The body reached the exchange's limit and the rest of it was not read.
  bool cut = false;
};

struct AppCommentRequest {
  std::string method = "GET";
  std::string app_id;
  std::optional<std::string> comment_id;
  std::optional<std::string> action;
  std::optional<std::string> cursor;
  std::optional<json::Value> body;
};

// An asset version as downloaded: at most 20 MiB, its SHA-256 confirmed by the reply's ETag.
struct AssetDownload {
  std::string bytes;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string content_type;
};
inline constexpr std::size_t kAssetDownloadLimit = 20 * 1024 * 1024;

// The longest reply body an operation reads (the same bound as one line of the event stream): far above
// anything the server sends, low enough that a server whose reply never ends cannot take all of the
// memory. A longer one is a reply that cannot be read.
inline constexpr std::size_t kReplyBodyLimit = 64 * 1024 * 1024;

inline constexpr std::string_view kRegistryProtocolRevision = "17";

class RegistryClient {
 public:
  RegistryClient();
  virtual ~RegistryClient();

  // 0: the raw reply body.
  Result<std::string, RegistryError> app_comment_request(std::string_view server, std::string_view token,
                                                         const AppCommentRequest& r);
  // 1: POST /api/device/app-installs; the installed app.
  Result<registry::DeviceInstallReply, RegistryError> install_app(std::string_view server, std::string_view token,
                                                                  const json::Value& request);
  // 2: DELETE /api/device/apps/{app_id} with the removal record as body.
  Result<void, RegistryError> remove_app(std::string_view server, std::string_view token, std::string_view app_id,
                                         const json::Value& request);
  // 3: POST /api/device/preferences/{action} ("default" or "answer"); the AccountPreferences.
  Result<storage::AccountPreferences, RegistryError> post_preferences(std::string_view server, std::string_view token,
                                                      std::string_view action, const json::Value& body);
  // 4, 5: answers to window-control and store-update requests ("request_id" taken from the record).
  // A given `cancel` ends the exchange at once when cancelled (a stop of the core).
  Result<void, RegistryError> send_window_control_response(std::string_view server, std::string_view token,
                                                           const json::Value& response,
                                                           std::shared_ptr<StreamCancel> cancel = {});
  Result<void, RegistryError> send_store_update_response(std::string_view server, std::string_view token,
                                                         const json::Value& response,
                                                         std::shared_ptr<StreamCancel> cancel = {});
  // 6: POST /api/device/apps/{app_id}/worker.
  Result<registry::WorkerInvokeReply, RegistryError> invoke_worker(std::string_view server, std::string_view token,
                                                   std::string_view app_id, const json::Value& request);
  // 7-14, 17-25: the app storage operations answer the reply body, which the caller reads as the
  // operation's record from its text (codec::from_text).
  // 7-14: app values; `workspace` is sent as "workspace_id" when given.
  Result<std::string, RegistryError> list_app_values(std::string_view server, std::string_view token,
                                                     std::string_view app_id);
  Result<std::string, RegistryError> get_app_value(std::string_view server, std::string_view token,
                                                   std::string_view app_id, std::string_view key,
                                                   const std::optional<std::string>& workspace);
  Result<std::string, RegistryError> put_app_value(std::string_view server, std::string_view token,
                                                   std::string_view app_id, std::string_view key, const json::Value& write);
  Result<std::string, RegistryError> delete_app_value(std::string_view server, std::string_view token,
                                                      std::string_view app_id, std::string_view key,
                                                      const std::optional<std::string>& workspace,
                                                      const json::Value& reset);
  Result<std::string, RegistryError> list_app_values_by_prefix(std::string_view server, std::string_view token,
                                                               std::string_view app_id, std::string_view prefix,
                                                               const std::optional<std::string>& workspace);
  Result<std::string, RegistryError> move_app_value(std::string_view server, std::string_view token,
                                                    std::string_view app_id, const json::Value& move,
                                                    const std::optional<std::string>& workspace);
  // 15: GET /api/device/assets/{asset_id}/{version}.
  Result<AssetDownload, RegistryError> download_asset(std::string_view server, std::string_view token,
                                                      std::string_view asset_id, std::uint64_t version);
  // 16: POST /api/device/assets, waiting at most 120 s; the stored version's metadata.
  Result<decl::AssetMeta, RegistryError> upload_asset(std::string_view server, std::string_view token,
                                                      const decl::AssetUpload& upload);
  // 17-25: app storage items and collections. `method`: GET, PUT, DELETE or POST; `route` the part
  // after /api/device/app-storage/{app_id}/ ("items", "items/{entry}", "collections/{entry}",
  // "collections/{entry}/document", "collections/{entry}/move"); `doc` the document name.
  Result<std::string, RegistryError> storage_request(std::string_view server, std::string_view token,
                                                     std::string_view method, std::string_view app_id,
                                                     std::string_view route, const std::optional<std::string>& workspace,
                                                     const std::optional<std::string>& doc,
                                                     const std::optional<json::Value>& body);
  // 26: the reply body, read by the caller as the relayed answer's record from its text.
  Result<std::string, RegistryError> connection_request(std::string_view server, std::string_view token,
                                                        std::string_view name, const json::Value& request);
  // 27-33.
  // A given `cancel` ends the exchange at once when cancelled (a stop of the core).
  Result<registry::PairStartReply, RegistryError> pair_start(std::string_view server,
                                                            const registry::PairStartRequest& request,
                                                            std::shared_ptr<StreamCancel> cancel = {});
  Result<registry::PairPollReply, RegistryError> pair_poll(std::string_view server,
                                                          const registry::PairPollRequest& request,
                                                          std::shared_ptr<StreamCancel> cancel = {});
  Result<registry::RegistryApp, RegistryError> upload_app(std::string_view server, std::string_view token,
                                                          const registry::DeviceUploadRequest& request);
  Result<void, RegistryError> put_layout(std::string_view server, std::string_view token, const json::Value& layout);
  Result<void, RegistryError> put_share(std::string_view server, std::string_view token, std::string_view window_id,
                                        const json::Value& share);
  Result<void, RegistryError> delete_share(std::string_view server, std::string_view token, std::string_view window_id);
  Result<layout::LayoutChanges, RegistryError> post_layout_changes(std::string_view server, std::string_view token,
                                                                   const layout::LayoutChanges& changes);

  // 34: POST /api/device/builtin-specs with `builtin_specs` (the built-in apps' runtime declarations;
  // a server without the route, or one that refuses them with 403, is passed by), then
  // GET /api/device/events naming this shell's registry revision and `supported`. The event stream's
  // lines; each read waits at most 45 s.
  // `cancel` ends both exchanges from another thread, also while they wait for their reply's head.
  Result<std::unique_ptr<LineReader>, RegistryError> open_device_events(std::string_view server, std::string_view token,
                                                                         const json::Value& builtin_specs,
                                                                         const validation::Supported& supported,
                                                                         std::shared_ptr<StreamCancel> cancel = {});

  // The exchange itself (libcurl: connection set-up at most 10 s, each later wait at most its time-out:
  // 15 s, 60 s for a relayed connection request, 65 s for a worker, 120 s for an asset upload).
  virtual Result<HttpReply, std::string> exchange(const HttpExchange& request);
  // A streamed exchange, for the event stream.
  virtual Result<StreamedReply, std::string> open_stream(const StreamRequest& request);

 private:
  // Idle transfer handles with their open connections, and the name look-ups and TLS sessions every
  // exchange shares, so that calls to the same server reuse a connection.
  struct Pool;
  std::unique_ptr<Pool> pool_;
  // How an operation reads a refused reply: one mapping of its own per operation family, named by the
  // operation itself.
  using Handling = RegistryError (*)(const HttpReply& reply, const std::string& host);
  Result<HttpReply, RegistryError> send(std::string_view method, std::string url, std::string_view token,
                                        const std::optional<json::Value>& body,
                                        std::vector<std::pair<std::string, std::string>> extra = {});
  Result<HttpReply, RegistryError> send_text(std::string_view method, std::string url, std::string_view token,
                                             std::optional<std::string> body,
                                             std::vector<std::pair<std::string, std::string>> extra = {},
                                             std::chrono::seconds timeout = kRegistryWait,
                                             std::size_t body_limit = kReplyBodyLimit,
                                             std::shared_ptr<StreamCancel> cancel = {});
  // The body of a successful answer, for the typed readers (anything else is the handling's error).
  Result<std::string, RegistryError> call_body(std::string_view method, std::string url, std::string_view token,
                                               std::optional<std::string> body, Handling handling,
                                               std::chrono::seconds timeout = kRegistryWait,
                                               std::shared_ptr<StreamCancel> cancel = {});
  // The reply handling of a status: nothing for a success, the operation's error otherwise.
  Result<void, RegistryError> handle(const HttpReply& reply, const std::string& host, Handling handling);
  Result<void, RegistryError> call_void(std::string_view method, std::string url, std::string_view token,
                                        const std::optional<json::Value>& body, Handling handling,
                                        std::shared_ptr<StreamCancel> cancel = {});
};

// The host of a URL for messages, or "알 수 없는 서버".
std::string registry_host(std::string_view url);
// The failure as one text (for callers' details), with the token replaced by "[가림]".
std::string registry_error_text(const RegistryError& e, std::string_view token);

}  // namespace qv::core
