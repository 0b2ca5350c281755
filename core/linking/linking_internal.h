#pragma once
// The linking feature's own state, shared by its source files.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "contract/registry/pairing_records.h"
#include "contract/registry/transfer_records.h"
#include "core/linking/linking_feature.h"
#include "core/registry/http_stream.h"

namespace qv::linking {

class LinkingFeature {
 public:
  LinkingFeature(core::Core& core, LinkSettings settings) : core(core), settings(std::move(settings)) {
    if (core.data_dir()) data_dir = *core.data_dir();
  }
  core::Core& core;
  LinkSettings settings;
  std::filesystem::path data_dir;

  // The pairing threads: each ends by itself once its generation is no longer current; the core's
  // shutdown wakes and joins them.
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::vector<std::thread> threads;
  // Ends the feature's exchanges with the servers still under way when the core stops.
  std::shared_ptr<core::StreamCancel> exchanges = std::make_shared<core::StreamCancel>();

  // Waits up to `wait`; false when the thread should end (shutdown, or another generation).
  bool pause(std::chrono::seconds wait, std::uint64_t generation) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, wait, [&] { return stop || generation != core.link_generation(); });
    return !stop && generation == core.link_generation();
  }
  void stop_threads() {
    std::vector<std::thread> taken;
    {
      std::lock_guard lock(mu);
      stop = true;
      taken.swap(threads);
    }
    exchanges->cancel();
    cv.notify_all();
    for (auto& t : taken)
      if (t.joinable()) t.join();
  }
  // Wakes sleeping pairing threads so they notice a new generation at once.
  void wake() { cv.notify_all(); }
};

// Moves the link generation on under the state lock and withdraws what was asked under the old link.
std::uint64_t begin_link_change(core::Core& core);

// Copies the local server's data into the linked account; the reply's `result`.
Result<registry::TransferResult, CoreError> link_sync_local_to_remote(LinkingFeature& f);

// Goes back to the shell's own server.
Result<void, CoreError> link_use_local(LinkingFeature& f);

}  // namespace qv::linking
