#include "core/state_files/login_store.h"

#include <mutex>

#include "core/state/core.h"

namespace qv::core {

namespace {
// Read, change and write back as one step, so two changes never lose one another.
std::mutex& change_mutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

Result<void, CoreError> store_login(Core& core, const std::string& key, LoginEntry entry) {
  std::lock_guard lock(change_mutex());
  Logins logins = core.logins();
  logins.insert_or_assign(key, std::move(entry));
  core.set_logins(logins);
  if (!core.data_dir()) return Ok();
  return save_logins(*core.data_dir(), logins);
}

void reset_login(Core& core, const std::string& key, std::string issuer) {
  LoginEntry bare;
  bare.issuer = std::move(issuer);
  (void)store_login(core, key, std::move(bare));
}

}  // namespace qv::core
