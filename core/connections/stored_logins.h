#pragma once
// The rules for using the stored logins of connections: which token a request gets, when a token has
// expired (now at or past `expires_at`, no margin), how a refused or expired token is refreshed once even
// when many requests notice it together, and when stored tokens are forgotten. The entries themselves are
// the core's ("logins.json", sealed at rest).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "core/connections/oauth_refresh.h"
#include "core/state_files/login_file.h"
#include "platform/base/result.h"

namespace qv::core {
class Core;
}

namespace qv::connections {

// Whether the granted scopes hold every required scope (words split at Unicode white space, compared byte
// for byte; order and repeats do not count). No required scopes are always covered; required ones are
// never covered when nothing was granted.
bool scopes_cover(const std::optional<std::string>& granted, const std::optional<std::string>& required);

class StoredLogins {
 public:
  using Refresher = std::function<Result<RefreshOutcome, CoreError>(const std::string&, const core::LoginEntry&)>;
  explicit StoredLogins(core::Core& core, Refresher refresher = oauth_refresh);

  std::optional<core::LoginEntry> find_login(const std::string& connection) const;
  Result<void, CoreError> store_login(const std::string& connection, core::LoginEntry entry);
  // An entry with a fresh registration and no tokens.
  Result<void, CoreError> store_registered_client(const std::string& connection, const std::string& issuer,
                                                  const std::string& client_id, std::uint16_t port,
                                                  const std::optional<std::string>& scopes);
  // Replaces the login by one that names only the issuer.
  void reset_login_client(const std::string& connection, const std::string& issuer);

  Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                   const std::optional<std::string>& scopes);
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection, const std::string& failed);
  void logins_invalidate(const std::string& connection, const std::string& token);

 private:
  std::shared_ptr<std::mutex> refresh_lock(const std::string& connection);
  // Removes the tokens and expiry (the registration stays) and rewrites the file; a failed write is not
  // reported. Called under `map_mu_`.
  void drop_tokens_locked(const std::string& connection, core::LoginEntry entry);

  core::Core& core_;
  Refresher refresher_;
  mutable std::mutex map_mu_;
  std::mutex locks_mu_;
  std::map<std::string, std::shared_ptr<std::mutex>> refresh_locks_;
};

// Whether the entry's access token has expired now.
bool login_expired(const core::LoginEntry& entry);

}  // namespace qv::connections
