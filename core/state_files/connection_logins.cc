/*
 * Answers token calls from the core's connection services when there are any, and from the stored
 * logins otherwise. The choice is made anew on each call, so an object handed out early switches
 * over once services appear. It holds only a reference to the core, which must outlive it.
 */
#include "core/state_files/connection_logins.h"

#include <ctime>

#include "core/state/core.h"
#include "core/state_files/login_store.h"

namespace qv::core {

namespace {

class ConnectionLogins final : public runtime::LoginsStore {
 public:
  explicit ConnectionLogins(Core& core) : core_(core) {}

  Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                   const std::optional<std::string>& scopes) override {
    if (auto services = core_.connection_services()) return services->login_access_token(connection, scopes);
    Logins logins = core_.logins();
    auto it = logins.find(connection);
    // An unknown connection, a missing token and an empty one give the same answer: no token, not
    // an error.
    if (it == logins.end() || !it->second.access_token || it->second.access_token->empty())
      return std::optional<std::string>();
    // A token whose expiry equals the current second already counts as expired; one without an
    // expiry is returned.
    if (it->second.expires_at && *it->second.expires_at <= std::time(nullptr)) return std::optional<std::string>();
    return it->second.access_token;
  }

  Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                              const std::string& rejected) override {
    if (auto services = core_.connection_services()) return services->refresh_login(connection, rejected);
    return std::optional<std::string>();
  }

  void logins_invalidate(const std::string& connection, const std::string& rejected) override {
    if (auto services = core_.connection_services()) return services->logins_invalidate(connection, rejected);
    drop_login_tokens(core_, connection, rejected);
  }

 private:
  Core& core_;
};

}  // namespace

std::shared_ptr<runtime::LoginsStore> connection_logins(Core& core) { return std::make_shared<ConnectionLogins>(core); }

}  // namespace qv::core
