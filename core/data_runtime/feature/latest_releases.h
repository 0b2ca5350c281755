#pragma once
// The background checks of the newest releases of installed store apps: once a second the ticker asks
// which stores are due (at most once an hour each, none in the first 10 seconds after the core started)
// and one thread per due store reads its index. A change of what is remembered tells the data runtime
// and the app badges that apps changed. Threads are kept until the core shuts down.

#include <atomic>
#include <iosfwd>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/state/core.h"
#include "core/store_client/store_latest.h"
#include "core/store_client/store_transport.h"

namespace qv::runtime {

class LatestReleaseChecks {
 public:
  // Failures are written to `errors` (the standard error stream when none is given).
  LatestReleaseChecks(core::Core& core, std::shared_ptr<store::StoreLatestReleases> latest,
                      std::ostream* errors = nullptr, std::shared_ptr<const store::TransportSeam> seam = nullptr);
  ~LatestReleaseChecks();
  LatestReleaseChecks(const LatestReleaseChecks&) = delete;
  LatestReleaseChecks& operator=(const LatestReleaseChecks&) = delete;

  // Starts one check thread per store that is due at `now`; gives how many were started.
  std::size_t spawn_due(store::StoreLatestReleases::Clock::time_point now);
  // Waits for every check thread started; none starts afterwards.
  void join_all();

 private:
  struct Check {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  core::Core& core_;
  std::shared_ptr<store::StoreLatestReleases> latest_;
  std::ostream* errors_;
  std::shared_ptr<const store::TransportSeam> seam_;
  std::mutex mu_;
  std::list<Check> checks_;
  bool closed_ = false;
};

}  // namespace qv::runtime
