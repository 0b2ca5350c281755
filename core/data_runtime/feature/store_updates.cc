#include "core/data_runtime/feature/store_updates.h"

#include <iostream>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/registry/registry_error_form.h"
#include "core/store_client/store_update.h"

namespace qv::runtime {

CoreStoreUpdater::~CoreStoreUpdater() { join_all(); }

void CoreStoreUpdater::request_update(std::uint64_t generation, decl::StoreUpdateRequest request) {
  auto self = shared_from_this();
  start_thread([self, generation, request = std::move(request)]() mutable {
    store_update_thread(StoreUpdateJob{std::move(request), self, generation});
  });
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
  auto sent = core_.registry().send_store_update_response(link->server_url, link->token, body);
  if (!sent) return Err(core::registry_error_form(sent.error(), link->token));
  return Ok();
}

void CoreStoreUpdater::start_thread(std::function<void()> body) {
  std::lock_guard lock(mu_);
  threads_.emplace_back(std::move(body));
}

void CoreStoreUpdater::write_error(const std::string& line) { std::cerr << line << '\n'; }

}  // namespace qv::runtime
