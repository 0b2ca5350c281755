#include "core/data_runtime/feature/store_updates.h"

#include <iostream>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/registry/registry_error_form.h"
#include "core/store_client/store_update.h"
#include "platform/base/thread_start.h"

namespace qv::runtime {

CoreStoreUpdater::CoreStoreUpdater(core::Core& core, std::shared_ptr<store::StoreFeature> store)
    : core_(core), store_(std::move(store)) {
  // Without this a stop waits for a server that took the reply and never answers, up to the exchange's
  // own time-out, before the shutdown step's join ends.
  core_.add_stop_reaction([cancel = exchanges_] { cancel->cancel(); });
}

CoreStoreUpdater::~CoreStoreUpdater() { join_all(); }

void CoreStoreUpdater::request_update(std::uint64_t generation, decl::StoreUpdateRequest request) {
  auto job = std::make_shared<StoreUpdateJob>(StoreUpdateJob{std::move(request), shared_from_this(), generation});
  // With no thread to spare the update runs here, on the event stream's thread, so that the server still
  // gets its answer.
  if (!track([job] { store_update_thread(std::move(*job)); })) store_update_thread(std::move(*job));
}

void CoreStoreUpdater::join_all() {
  // Threads may start others meanwhile (the install thread): until none is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& t : threads) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // the last owner let go from one of the threads: it is ending anyway
      } else {
        t.join();
      }
    }
  }
}

StoreUpdater::UpdateOutcome CoreStoreUpdater::update_app_from_store(std::uint64_t generation,
                                                                     const decl::StoreUpdateRequest& request) {
  return store::update_app_from_store(core_, *store_, generation, request);
}

InstallOutcome CoreStoreUpdater::write_install(const PreparedInstall& prepared) {
  return store::install_planned_update(core_, static_cast<const store::PlannedInstall&>(prepared));
}

Result<void, std::string> CoreStoreUpdater::send_store_update_reply(const decl::StoreUpdateResponse& reply) {
  const std::optional<core::LinkFile> link = core_.current_link();
  if (!link) return Ok();  // no server to answer: nothing is sent, nothing is written
  json::Value body;
  codec::to_value(reply, body);
  auto sent = core_.registry().send_store_update_response(link->server_url, link->token, body, exchanges_);
  if (!sent) return Err(core::registry_error_form(sent.error(), link->token));
  return Ok();
}

void CoreStoreUpdater::start_thread(std::function<void()> body) {
  // The one thread started this way waits for a consent: without it the wait is dropped, and the consent's
  // answer is told that the installation is no longer waiting.
  (void)track(std::move(body));
}

bool CoreStoreUpdater::track(std::function<void()> body) {
  std::lock_guard lock(mu_);
  auto started = qv::start_thread(std::move(body));
  if (!started) {
    write_error("failed to spawn thread: " + started.error());
    return false;
  }
  threads_.push_back(std::move(*started));
  return true;
}

void CoreStoreUpdater::write_error(const std::string& line) { std::cerr << line << '\n'; }

}  // namespace qv::runtime
