/*
 * Changes one connection's login in the core and then, when the core has a data folder, in its
 * file. Each change holds one process-wide mutex while it copies the whole login map, edits the
 * copy and passes it to store_changed, which relies on its caller for that lock.
 */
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

Result<void, CoreError> store_changed(Core& core, const Logins& logins) {
  core.set_logins(logins);
  if (!core.data_dir()) return Ok();
  return save_logins(*core.data_dir(), logins);
}
}  // namespace

Result<void, CoreError> store_login(Core& core, const std::string& key, LoginEntry entry) {
  std::lock_guard lock(change_mutex());
  Logins logins = core.logins();
  logins.insert_or_assign(key, std::move(entry));
  return store_changed(core, logins);
}

// Takes no lock here: store_login locks the same mutex, which is not recursive, so locking twice
// would hang.
void reset_login(Core& core, const std::string& key, std::string issuer) {
  LoginEntry bare;
  bare.issuer = std::move(issuer);
  (void)store_login(core, key, std::move(bare));
}

void drop_login_tokens(Core& core, const std::string& key, const std::string& rejected) {
  std::lock_guard lock(change_mutex());
  Logins logins = core.logins();
  auto it = logins.find(key);
  // An entry without an access token also differs from `rejected`. A late refusal of an old token
  // thus leaves a newer login alone.
  if (it == logins.end() || it->second.access_token != rejected) return;
  it->second.access_token.reset();
  it->second.refresh_token.reset();
  it->second.expires_at.reset();
  (void)store_changed(core, logins);
}

}  // namespace qv::core
