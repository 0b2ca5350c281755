#pragma once
// Requests through a window's connection permission: the checks of the permission and the connection
// (access, allowed paths, writable), the relay through the linked server, and the request to an OAuth
// connection's own server with the stored token, refreshed once and retried once after a 401.

#include <functional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/registry/connection_info.h"
#include "core/connections/stored_logins.h"
#include "core/state/connection_services.h"
#include "platform/base/result.h"

namespace qv::connections {

inline constexpr std::uint64_t kTextReplyCap = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kBytesReplyCap = 20ull * 1024 * 1024;

struct AuthorizedConnection {
  std::string app_id;
  registry::ConnectionInfo connection;
};
// `write` is true for every method but GET.
Result<AuthorizedConnection, CoreError> authorize_connection(core::Core& core, std::string_view window_id,
                                                             std::string_view permission, bool write,
                                                             std::string_view path);

// One request to an OAuth connection's server: base address followed by the path, the token as a bearer
// token, the query form-encoded in name order, 60 seconds, a JSON body when there is one. `stopped`, when
// given, ends the exchange at once once it says so (the core stopping).
Result<core::ConnectionCallReply, CoreError> oauth_connection_request(const registry::ConnectionInfo& connection,
                                                                      const std::string& token,
                                                                      const core::ConnectionCall& call,
                                                                      std::function<bool()> stopped = {});

// The whole road of a connection permission (relay or OAuth).
core::ConnectionCallResult connection_call(core::Core& core, StoredLogins& logins, const core::ConnectionCall& call);

}  // namespace qv::connections
