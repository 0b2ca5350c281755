/*
 * Keeps media entries under one mutex together with a running byte total, so the size bound is
 * checked without summing the map.
 */
#include "core/media/media_cache.h"

namespace qv::media {

std::optional<MediaEntry> MediaCache::get(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  it->second.last_use = std::chrono::steady_clock::now();
  return it->second;
}

void MediaCache::insert(const std::string& key, MediaEntry entry) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    // The old size leaves the total before the move discards it: with a total of 100, replacing 30
    // bytes by 50 gives 70, then 120.
    total_ -= it->second.bytes->size();
    it->second = std::move(entry);
  } else {
    it = entries_.emplace(key, std::move(entry)).first;
  }
  total_ += it->second.bytes->size();
  // An entry larger than the bound by itself is evicted too, after those used longer ago.
  while (total_ > max_ && !entries_.empty()) {
    auto oldest = entries_.begin();
    for (auto e = entries_.begin(); e != entries_.end(); ++e)
      if (e->second.last_use < oldest->second.last_use) oldest = e;
    total_ -= oldest->second.bytes->size();
    entries_.erase(oldest);
  }
}

std::uint64_t MediaCache::total_bytes() const {
  std::lock_guard lock(mu_);
  return total_;
}

bool MediaCache::contains(const std::string& key) const {
  std::lock_guard lock(mu_);
  return entries_.count(key) != 0;
}

}  // namespace qv::media
