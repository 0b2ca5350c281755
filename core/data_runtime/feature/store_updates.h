#pragma once
// The store updates the server asks this core for ("store.update_requested"), over the core: its link
// generation, the registry client of the current link for the replies, and threads kept until the core
// shuts down. The update itself belongs to the store client.

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/state/core.h"
#include "core/data_runtime/store_update_jobs.h"
#include "core/store_client/store_feature.h"

namespace qv::runtime {

class CoreStoreUpdater : public StoreUpdater, public std::enable_shared_from_this<CoreStoreUpdater> {
 public:
  // A stop of `core` ends the replies under way to the server at once.
  CoreStoreUpdater(core::Core& core, std::shared_ptr<store::StoreFeature> store);
  ~CoreStoreUpdater() override;

  // Starts the update thread for one request that arrived while the link generation was `generation`.
  void request_update(std::uint64_t generation, decl::StoreUpdateRequest request);
  // Waits for every thread started (an install thread ends once its consent is answered or cleared).
  void join_all();

  std::uint64_t link_generation() const override { return core_.link_generation(); }
  UpdateOutcome update_app_from_store(std::uint64_t generation, const decl::StoreUpdateRequest& request) override;
  InstallOutcome write_install(const PreparedInstall& prepared) override;
  Result<void, std::string> send_store_update_reply(const decl::StoreUpdateResponse& reply) override;
  void start_thread(std::function<void()> body) override;
  void write_error(const std::string& line) override;

 private:
  // Starts and keeps a thread for `body`; false (the reason written, `body` dropped unrun) when none starts.
  bool track(std::function<void()> body);

  core::Core& core_;
  std::shared_ptr<store::StoreFeature> store_;
  // The replies under way to the server, ended by a stop.
  std::shared_ptr<core::StreamCancel> exchanges_ = std::make_shared<core::StreamCancel>();
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

}  // namespace qv::runtime
