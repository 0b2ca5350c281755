#pragma once
// Changes to the stored logins of connections: the core's copy and "logins.json" (written when the
// core has a data folder) change together, one change at a time.

#include <string>

#include "contract/error/core_error.h"
#include "core/state_files/login_file.h"
#include "platform/base/result.h"

namespace qv::core {

class Core;

// Replaces the login stored under `key` (or adds it) and rewrites "logins.json". The core keeps the
// new entry even when the file could not be written; that failure is returned.
Result<void, CoreError> store_login(Core& core, const std::string& key, LoginEntry entry);

// Replaces the login under `key` by a bare entry that names only `issuer`: no client, port, scopes,
// tokens or expiry. A failed write of the file is not reported.
void reset_login(Core& core, const std::string& key, std::string issuer);

// When the login under `key` still holds the access token `rejected`: removes its access token, refresh
// token and expiry and rewrites "logins.json" (a failed write is not reported); the issuer, client,
// redirect port and scopes stay for the next login. Otherwise nothing changes.
void drop_login_tokens(Core& core, const std::string& key, const std::string& rejected);

}  // namespace qv::core
