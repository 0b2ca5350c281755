#include "core/data_runtime/feature/latest_releases.h"

#include <iostream>
#include <sstream>

#include "core/link/device_events.h"
#include "core/store_client/core_store_client.h"
#include "platform/base/thread_start.h"

namespace qv::runtime {

LatestReleaseChecks::LatestReleaseChecks(core::Core& core, std::shared_ptr<store::StoreLatestReleases> latest,
                                         std::ostream* errors, std::shared_ptr<const store::TransportSeam> seam)
    : core_(core), latest_(std::move(latest)), errors_(errors ? errors : &std::cerr), seam_(std::move(seam)) {}

LatestReleaseChecks::~LatestReleaseChecks() { join_all(); }

std::size_t LatestReleaseChecks::spawn_due(store::StoreLatestReleases::Clock::time_point now) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return 0;
    // Threads that have ended are joined here, so the list holds only running ones.
    for (auto it = checks_.begin(); it != checks_.end();) {
      if (!it->done->load()) {
        ++it;
        continue;
      }
      it->thread.join();
      it = checks_.erase(it);
    }
  }
  // The candidates are read under the state lock, the due ones taken under the releases' own lock:
  // never both at once.
  std::vector<std::string> due = latest_->take_due(store::latest_release_candidates(core_), now);
  std::lock_guard lock(mu_);
  std::size_t started = 0;
  for (const std::string& store : due) {
    if (closed_) {
      latest_->finished(store);
      continue;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [this, store, now, done] {
      std::ostringstream line;
      const bool changed = store::latest_release_check(core_, *latest_, store, now, line, seam_);
      if (!line.str().empty()) {
        std::lock_guard lock(mu_);
        *errors_ << line.str() << std::flush;
      }
      if (changed) core::data_apps_changed(core_);
      done->store(true);
    };
    auto thread = qv::start_thread(std::move(body));
    if (!thread) {
      // No thread to read on: the check fails like a store that did not answer (tried again in an hour),
      // and the core keeps running.
      latest_->failed(store, now);
      latest_->finished(store);
      *errors_ << "스토어 최신 판을 확인하지 못했습니다: failed to spawn thread: " << thread.error() << "\n"
               << std::flush;
      continue;
    }
    checks_.push_back(Check{std::move(*thread), std::move(done)});
    ++started;
  }
  return started;
}

void LatestReleaseChecks::join_all() {
  std::list<Check> checks;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    checks.swap(checks_);
  }
  for (auto& c : checks) c.thread.join();
}

}  // namespace qv::runtime
