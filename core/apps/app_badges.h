#pragma once
// App badges: the number an app's definition declares for its icon, computed from the definition
// alone (no window, no state, no sources, no storage) and kept in memory as the snapshot's
// "app_badges". Only counts of 1 or more are kept; a badge that is not a whole number from 0 to
// 4,294,967,295 is reported once per app version on standard error and leaves the app without one.

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "core/state/core.h"

namespace qv::core {

// The newest store release known for an app's origin; none when unknown.
using StoreLatestLookup = std::function<std::optional<decl::StoreLatest>(const decl::StoreOrigin&)>;

// One entry per app of the state, in stored order, as expressions see "$apps". An app with an origin
// carries as `latest` what `latest` knows for that origin (nothing when no lookup is given).
std::vector<decl::InstalledAppValue> installed_app_values(const SharedState& state,
                                                          const StoreLatestLookup& latest = nullptr);

// The count a badge result stands for, or nothing when the result does not count.
std::optional<std::uint32_t> badge_count(const json::Value& result);

// Evaluates every app's badge; publishes a new snapshot only when the badges changed. Failures go to
// `err` (the standard error stream when none is given).
class AppBadges {
 public:
  explicit AppBadges(std::ostream* err = nullptr);
  ~AppBadges();
  void evaluate(Core& core);

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::ostream* err_;
};

// With the core's own evaluator (its cache lives as long as the core).
void evaluate_app_badges(Core& core);

}  // namespace qv::core
