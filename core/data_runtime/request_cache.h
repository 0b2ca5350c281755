#pragma once
// The cache of request-source responses (at most 256 entries, the oldest stored giving way) and the
// requests in flight, through which loads of the same request take turns.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/data_runtime/backoff_gates.h"
#include "core/data_runtime/source_kinds.h"
#include "platform/json/value.h"

namespace qv::runtime {

using SteadyTime = std::chrono::steady_clock::time_point;

struct CacheKey {
  std::string app_id;
  std::string permission;
  std::string path;
  std::map<std::string, std::string> query;
  bool text = false;
  bool operator==(const CacheKey&) const = default;
};

// The key of a request source's load; none for every other kind.
std::optional<CacheKey> response_cache_key(std::string_view app_id, const SourceRequest& request, bool text);

struct CachedResponse {
  json::Value value;
  std::optional<std::string> updated_at;
  SteadyTime stored{};
  WallTime response_time{};
  bool stale = false;
};

class RequestCache {
 public:
  static constexpr std::size_t kMaxEntries = 256;

  std::optional<CachedResponse> lookup(const CacheKey& key) const;
  // Replaces an entry with an equal key in place; otherwise appends, removing the entry stored longest
  // ago (the first of equals) when the cache was full.
  void put(const CacheKey& key, CachedResponse response);
  // Removes the entries made through `permission` (of `app_id` when given).
  void forget(std::string_view permission, std::optional<std::string_view> app_id = std::nullopt);
  // Marks the entries made through `permission` stale.
  void mark_stale(std::string_view permission);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<CacheKey, CachedResponse>> entries_;
};

// Loads of equal keys run one after another: `acquire` waits for the key's turn, `release` passes it on.
class RequestsInFlight {
 public:
  struct Entry;
  using Turn = std::shared_ptr<Entry>;

  Turn acquire(const CacheKey& key);
  void release(const Turn& turn);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<Turn> entries_;
};

}  // namespace qv::runtime
