#pragma once
// The in-memory state of each feature of the server, one object per type, made on first use and kept
// until the server's state goes away. The database knows none of these types: a feature declares its
// own state struct beside its code and reaches it through the server's state with `get<T>()` (each
// feature offers a one-line accessor for it). A state type is default-constructible; its tables start
// empty, as after a restart.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::orch {

class FeatureStates {
 public:
  template <class T>
  T& get() {
    const std::size_t slot = slot_of<T>();
    std::lock_guard lock(mutex_);
    if (slot >= states_.size()) states_.resize(slot + 1);
    std::shared_ptr<void>& held = states_[slot];
    if (!held) held = std::make_shared<T>();
    return *static_cast<T*>(held.get());
  }

 private:
  static std::size_t next_slot() {
    static std::atomic<std::size_t> count{0};
    return count.fetch_add(1);
  }
  template <class T>
  static std::size_t slot_of() {
    static const std::size_t slot = next_slot();
    return slot;
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<void>> states_;
};

}  // namespace qv::orch
