#pragma once
// The newest release of each app in the stores that installed apps came from, as last read from each
// store's index, and when each store is due to be read again (at most once an hour, none in the first
// 10 seconds after the core starts, one check per store at a time).

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "core/store_client/store_records.h"

namespace qv::store {

class StoreLatestReleases {
 public:
  using Clock = std::chrono::steady_clock;
  explicit StoreLatestReleases(Clock::time_point created) : created_(created) {}

  // The candidates (normalized store addresses) that are due now, each marked as being checked.
  std::vector<std::string> take_due(const std::set<std::string>& candidates, Clock::time_point now);
  // The store was read or failed less than an hour before `start`.
  bool read_since(const std::string& store, Clock::time_point start) const;
  // Remembers the index's releases (the last item of an id wins); true when they differ from the
  // remembered ones. An index whose server does not normalize changes nothing.
  bool record(const StoreIndexValue& index, Clock::time_point now);
  // A failed check: not tried again for an hour.
  void failed(const std::string& store, Clock::time_point now);
  void finished(const std::string& store);

  std::optional<decl::StoreLatest> latest(const std::string& store, const std::string& app_id) const;
  // The newest release remembered for an installed app's origin (its store address normalized first);
  // none when the address does not normalize or nothing is remembered for the app.
  std::optional<decl::StoreLatest> latest_for(const decl::StoreOrigin& origin) const;
  // Keeps index reads of one store apart.
  std::shared_ptr<std::mutex> fetch_lock(const std::string& store);

 private:
  static bool within_hour(Clock::time_point last, Clock::time_point now);

  const Clock::time_point created_;
  mutable std::mutex mu_;
  std::set<std::string> in_flight_;
  std::map<std::string, Clock::time_point> last_read_;
  std::map<std::string, std::shared_ptr<std::mutex>> fetch_locks_;
  std::map<std::string, std::map<std::string, decl::StoreLatest>> latest_;
};

}  // namespace qv::store
