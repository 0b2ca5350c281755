/*
 * Keeps, per normalized store address, the releases last seen, the time of the last read and a
 * mark while a check runs, all under one mutex. A check begins with take_due, reports through
 * record or failed, and then calls finished; until that call the store is not handed out again.
 * fetch_lock gives each store a mutex of its own, so a slow read need not hold the shared one.
 */
#include "core/store_client/store_latest.h"

#include "core/store_client/store_address.h"

namespace qv::store {

bool StoreLatestReleases::within_hour(Clock::time_point last, Clock::time_point now) {
  // A read stamped later than `now` counts as just done.
  const auto elapsed = last > now ? Clock::duration::zero() : now - last;
  // Fractions are cut off: 3599.9 seconds is still within the hour, 3600 is not.
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() <= 3599;
}

std::vector<std::string> StoreLatestReleases::take_due(const std::set<std::string>& candidates,
                                                       Clock::time_point now) {
  std::vector<std::string> due;
  if (std::chrono::duration_cast<std::chrono::seconds>(now - created_).count() < 10) return due;
  std::lock_guard lock(mu_);
  for (const std::string& store : candidates) {
    if (in_flight_.contains(store)) continue;
    auto last = last_read_.find(store);
    if (last != last_read_.end() && within_hour(last->second, now)) continue;
    in_flight_.insert(store);
    due.push_back(store);
  }
  return due;
}

bool StoreLatestReleases::read_since(const std::string& store, Clock::time_point start) const {
  std::lock_guard lock(mu_);
  auto last = last_read_.find(store);
  return last != last_read_.end() && within_hour(last->second, start);
}

bool StoreLatestReleases::record(const StoreIndexValue& index, Clock::time_point now) {
  auto store = normalize_store_url(index.server);
  if (!store) return false;
  std::map<std::string, decl::StoreLatest> releases;
  for (const StoreIndexItem& item : index.items) releases[item.id] = decl::StoreLatest{item.release, item.compatible};
  std::lock_guard lock(mu_);
  last_read_[store->url] = now;
  // A store seen for the first time starts with an empty map, so an empty first index reports no
  // change.
  auto& held = latest_[store->url];
  if (held == releases) return false;
  held = std::move(releases);
  return true;
}

void StoreLatestReleases::failed(const std::string& store, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // `store` is used as given, so it must already be normalized to match the keys that record
  // writes.
  last_read_[store] = now;
}

void StoreLatestReleases::finished(const std::string& store) {
  std::lock_guard lock(mu_);
  in_flight_.erase(store);
}

std::optional<decl::StoreLatest> StoreLatestReleases::latest(const std::string& store,
                                                             const std::string& app_id) const {
  std::lock_guard lock(mu_);
  auto s = latest_.find(store);
  if (s == latest_.end()) return std::nullopt;
  auto a = s->second.find(app_id);
  if (a == s->second.end()) return std::nullopt;
  return a->second;
}

std::optional<decl::StoreLatest> StoreLatestReleases::latest_for(const decl::StoreOrigin& origin) const {
  auto store = normalize_store_url(origin.store_url);
  if (!store) return std::nullopt;
  return latest(store->url, origin.store_app_id);
}

std::shared_ptr<std::mutex> StoreLatestReleases::fetch_lock(const std::string& store) {
  std::lock_guard lock(mu_);
  auto& slot = fetch_locks_[store];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace qv::store
