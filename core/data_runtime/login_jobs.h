#pragma once
// Threads that run one blocking operation of the stored logins each and send its result on a one-shot
// channel. A receiver that has gone away does not matter: the thread ends all the same.

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::runtime {

// The stored logins of connections; guards itself.
class LoginsStore {
 public:
  virtual ~LoginsStore() = default;
  // The access token of the connection's login (refreshed first when expired); none without a usable one.
  virtual Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                           const std::optional<std::string>& scopes) = 0;
  // A new token after the server rejected `rejected`; none when no refresh is possible.
  virtual Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                                      const std::string& rejected) = 0;
  // Drops the login's stored tokens after a refreshed token was rejected too.
  virtual void logins_invalidate(const std::string& connection, const std::string& rejected) = 0;
};

using LoginTokenReply = Result<std::optional<std::string>, CoreError>;

struct LoginTokenJob {
  std::string connection;
  std::optional<std::string> scopes;
  std::shared_ptr<LoginsStore> logins;
  std::promise<LoginTokenReply> reply;
};
struct LoginRefreshJob {
  std::string connection;
  std::string rejected;
  std::shared_ptr<LoginsStore> logins;
  std::promise<LoginTokenReply> reply;
};
struct LoginInvalidateJob {
  std::string connection;
  std::string rejected;
  std::shared_ptr<LoginsStore> logins;
  std::promise<void> done;
};

void login_token_thread(LoginTokenJob job);
void login_refresh_thread(LoginRefreshJob job);
void login_invalidate_thread(LoginInvalidateJob job);

}  // namespace qv::runtime
