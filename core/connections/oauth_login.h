#pragma once
// The OAuth 2.0 login of one connection: the server's metadata, a public client registered once (kept
// for later logins), the authorization page in the user's browser with PKCE (S256) and a loopback
// redirect, the code exchanged for tokens, and the login stored.

#include <functional>
#include <string>

#include "contract/error/core_error.h"
#include "contract/registry/connection_info.h"
#include "core/connections/stored_logins.h"
#include "platform/base/result.h"

namespace qv::connections {

// Opens an address in the default browser; `not_supported` when this device cannot open addresses at all.
struct OpenFailure {
  bool not_supported = false;
  std::string text;
};
using OpenAddress = std::function<Result<void, OpenFailure>(const std::string& address)>;

struct LoginOptions {
  std::chrono::seconds browser_wait{300};
  // True once the wait for the browser should end at once (the core stopping); none: only the deadline.
  std::function<bool()> stopped;
};

Result<void, CoreError> oauth_login(const registry::ConnectionInfo& connection, const std::string& device_name,
                                    const OpenAddress& open, StoredLogins& logins, LoginOptions options = {});

// PKCE and state values, made from the system's secure random source.
struct Pkce {
  std::string verifier;   // 43 characters, base64url of 32 random bytes
  std::string challenge;  // base64url of the verifier's SHA-256
  std::string state;      // a version-4 UUID
};
Pkce new_pkce();

// The login's issuer: the connection's without trailing "/", else the origin of its base address.
Result<std::string, CoreError> login_issuer(const registry::ConnectionInfo& connection);

}  // namespace qv::connections
