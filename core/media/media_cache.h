#pragma once
// The media cache: entries by text key, bytes shared by reference, bounded by their total size with the
// least recently used entries evicted first.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv::media {

inline constexpr std::uint64_t kMediaCacheMaxBytes = 134217728;

struct MediaEntry {
  std::string mime;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::chrono::steady_clock::time_point last_use{};
  std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
};

class MediaCache {
 public:
  explicit MediaCache(std::uint64_t max_bytes = kMediaCacheMaxBytes) : max_(max_bytes) {}
  // A copy sharing the bytes; a hit marks the entry as used now.
  std::optional<MediaEntry> get(const std::string& key);
  // Stores (replacing an entry under the key), then evicts the least recently used entries (the first
  // in key order on a tie) while the total is above the bound.
  void insert(const std::string& key, MediaEntry entry);
  std::uint64_t total_bytes() const;
  bool contains(const std::string& key) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, MediaEntry> entries_;
  std::uint64_t total_ = 0;
  std::uint64_t max_;
};

}  // namespace qv::media
