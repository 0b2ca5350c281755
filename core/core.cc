/*
 * Ties the state store, its storage worker and the registered handlers into one object that starts
 * storage on construction and flushes state on shutdown.
 */
#include "core/core.h"

#include <iostream>

#include "core/snapshot.h"

namespace qv::core {

Core::Core(CoreState initial, std::unique_ptr<StateWriter> writer, std::uint64_t first_sequence)
    : writer_(std::move(writer)),
      store_(std::move(initial), *writer_, &build_state_snapshot, first_sequence),
      storage_(store_) {
  storage_.start();
}

Core::~Core() { shut_down(); }

void Core::attach(CoreHandler family, OperationHandler handler) {
  std::unique_lock lock(handlers_mu_);
  handlers_.at(static_cast<std::size_t>(family)) = std::move(handler);
}

OperationHandler Core::handler(CoreHandler family) const {
  std::shared_lock lock(handlers_mu_);
  return handlers_.at(static_cast<std::size_t>(family));
}

void Core::set_profiler(std::function<void(const RequestSample&)> record) {
  std::unique_lock lock(handlers_mu_);
  profiler_ = std::move(record);
}

// The function is copied under the lock and called after its release, so a slow profiler, or one
// that calls set_profiler, does not block on handlers_mu_.
void Core::record_sample(const RequestSample& s) const {
  std::function<void(const RequestSample&)> p;
  {
    std::shared_lock lock(handlers_mu_);
    p = profiler_;
  }
  if (p) p(s);
}

// A repeated call returns at once, so the destructor may follow an explicit shutdown. A failed
// flush is only logged, and storage is stopped regardless.
void Core::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  if (auto r = store_.flush_pending(); !r) std::cerr << "상태를 저장할 수 없습니다: " << r.error().message << '\n';
  storage_.stop();
}

}  // namespace qv::core
