#pragma once
// The choices that conversations applied to app storage entries which are not stored yet: a storage
// read of such an entry shows the remembered choice. Guarded by its own lock.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::core {

class AppliedChoices {
 public:
  void remember(std::string_view app_id, std::string_view entry_id, std::string choice) {
    std::lock_guard lock(mu_);
    choices_.insert_or_assign(Key(app_id, entry_id), std::move(choice));
  }
  void forget(std::string_view app_id, std::string_view entry_id) {
    std::lock_guard lock(mu_);
    choices_.erase(Key(app_id, entry_id));
  }
  std::optional<std::string> lookup(std::string_view app_id, std::string_view entry_id) const {
    std::lock_guard lock(mu_);
    auto it = choices_.find(Key(app_id, entry_id));
    if (it == choices_.end()) return std::nullopt;
    return it->second;
  }

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mu_;
  std::map<Key, std::string> choices_;
};

}  // namespace qv::core
