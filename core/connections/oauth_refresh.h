#pragma once
// Renewing an access token with the refresh-token grant. It stores nothing: the stored logins decide
// when to refresh and what to keep; every failure leaves the stored login as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "contract/error/core_error.h"
#include "core/state_files/login_file.h"
#include "platform/base/result.h"

namespace qv::connections {

struct Refreshed {
  std::string access_token;  // never empty
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_at;
};
// The login cannot be refreshed: no refresh token or client, or the server refused the refresh token.
struct NotRefreshable {};
using RefreshOutcome = std::variant<Refreshed, NotRefreshable>;

// At most two exchanges: the server's metadata, then its token endpoint.
Result<RefreshOutcome, CoreError> oauth_refresh(const std::string& connection, const core::LoginEntry& login);

}  // namespace qv::connections
