#pragma once
// The stored logins as the features that send a connection's bearer token use them (agent conversations,
// realtime connections, data source streams): the three token operations through the connections
// feature once it is attached (scopes, refresh, one refresh per login at a time). Before it attaches, the
// entries as they are: the access token while it has not expired, no refresh (none: log in again), and
// an invalidation that removes the refused token, its refresh token and expiry and rewrites
// "logins.json" (`drop_login_tokens`); the client registration stays for the next login.

#include <memory>

#include "core/data_runtime/login_jobs.h"

namespace qv::core {

class Core;

std::shared_ptr<runtime::LoginsStore> connection_logins(Core& core);

}  // namespace qv::core
