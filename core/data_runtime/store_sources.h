#pragma once
// Store sources: one store server's index, several servers' indexes side by side, or one app's
// details, fetched through the core's store client. Index fetches of one server take turns under that
// server's lock (the store client's own when it has one); a server that answered HTTP 429 is not asked again before its gate opens.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "core/data_runtime/backoff_gates.h"
#include "core/data_runtime/source_kinds.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::store {
struct StoreAccess;
}  // namespace qv::store

namespace qv::runtime {

// What lets this device fetch from one store server for one app.
struct StoreAuthorization {
  std::string server;                 // the normalised address
  std::optional<std::string> invite;  // the invite the user accepted for it, when one is needed
  std::shared_ptr<const store::StoreAccess> access;  // the store client's own record of it
};

// A store server's index as the store client reads it.
struct StoreIndex {
  std::uint64_t format = 0;
  std::string generated_at;
  std::vector<json::Value> items;  // the index items, as the store client writes them
};

// A failed fetch: the error, and when the server answered, its status and retry-after seconds.
struct StoreFetchError {
  CoreError error;
  std::optional<std::uint16_t> status;
  std::optional<std::uint64_t> retry_after;
};

// What store sources need of the core's store client.
class StoreClient {
 public:
  virtual ~StoreClient() = default;
  // The authorisation to fetch from `server` for the app, or why there is none (for instance
  // "STORECLIENT_SERVER_PERMISSION_REQUIRED" while the user has not allowed the server here).
  virtual Result<StoreAuthorization, CoreError> authorize(std::string_view app_id, std::string_view server) = 0;
  virtual Result<std::string, CoreError> normalize(std::string_view server) = 0;
  virtual Result<StoreIndex, StoreFetchError> fetch_index(const StoreAuthorization& authorization,
                                                          std::string_view permission) = 0;
  // The app's details as the store client writes them (format, id, ..., server, ..., badges).
  virtual Result<json::Value, StoreFetchError> fetch_detail(const StoreAuthorization& authorization,
                                                            std::string_view id, std::string_view permission) = 0;
  // Keeps the latest index fetched from the server.
  virtual void record_index(std::string_view server, const StoreIndex& index) {}
  // The lock that keeps index reads of one server apart, shared with the client's own reads; none when
  // the client has none (the store sources then use one of their own).
  virtual std::shared_ptr<std::mutex> fetch_lock(std::string_view server) { return nullptr; }
};

// The store kinds of a source load, over one store client. Safe for concurrent use.
class StoreSources {
 public:
  // Runs the given lookups, possibly side by side, and returns once all of them have ended.
  using RunAll = std::function<void(std::vector<std::function<void()>>&)>;
  StoreSources(BackoffGates& gates, RunAll run_all);

  // `request` is a store_index, store_indexes or store_app request of the window's app.
  SourceLoadResult load(StoreClient& client, std::string_view app_id, const SourceRequest& request);

 private:
  std::shared_ptr<std::mutex> server_lock(StoreClient& client, const std::string& server);
  json::Value index_row(StoreClient& client, std::string_view app_id, std::string_view permission,
                        const std::string& written, const Result<std::string, CoreError>& normalized);

  BackoffGates& gates_;
  RunAll run_all_;
  std::mutex locks_mu_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// "2026-12-18 10:05:00 UTC", with the fractional seconds when they are not zero.
std::string store_retry_time_text(WallTime t);

}  // namespace qv::runtime
