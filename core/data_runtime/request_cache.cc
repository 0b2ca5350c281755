#include "core/data_runtime/request_cache.h"

#include <algorithm>

namespace qv::runtime {

std::optional<CacheKey> response_cache_key(std::string_view app_id, const SourceRequest& request, bool text) {
  const auto* r = std::get_if<data::RequestFetch>(&request);
  if (r == nullptr) return std::nullopt;
  return CacheKey{std::string(app_id), r->permission, r->path, r->query, text};
}

std::optional<CachedResponse> RequestCache::lookup(const CacheKey& key) const {
  std::lock_guard lock(mu_);
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void RequestCache::put(const CacheKey& key, CachedResponse response) {
  std::lock_guard lock(mu_);
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(response);
      return;
    }
  }
  if (entries_.size() >= kMaxEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
    entries_.erase(oldest);
  }
  entries_.emplace_back(key, std::move(response));
}

void RequestCache::forget(std::string_view permission, std::optional<std::string_view> app_id) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& e) {
    return e.first.permission == permission && (!app_id || e.first.app_id == *app_id);
  });
}

void RequestCache::mark_stale(std::string_view permission) {
  std::lock_guard lock(mu_);
  for (auto& [k, v] : entries_) {
    if (k.permission == permission) v.stale = true;
  }
}

void RequestCache::clear() {
  std::vector<std::pair<CacheKey, CachedResponse>> dropped;
  std::lock_guard lock(mu_);
  dropped.swap(entries_);
}

std::size_t RequestCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

struct RequestsInFlight::Entry {
  CacheKey key;
  std::mutex turn;
  std::size_t users = 0;  // under the list's lock: tasks holding or waiting for the turn
};

RequestsInFlight::Turn RequestsInFlight::acquire(const CacheKey& key) {
  Turn entry;
  {
    std::lock_guard lock(mu_);
    for (const auto& e : entries_) {
      if (e->key == key) {
        entry = e;
        break;
      }
    }
    if (!entry) {
      entry = std::make_shared<Entry>();
      entry->key = key;
      entries_.push_back(entry);
    }
    ++entry->users;
  }
  entry->turn.lock();
  return entry;
}

void RequestsInFlight::release(const Turn& turn) {
  if (!turn) return;
  turn->turn.unlock();
  std::lock_guard lock(mu_);
  if (--turn->users == 0) std::erase(entries_, turn);
}

std::size_t RequestsInFlight::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace qv::runtime
