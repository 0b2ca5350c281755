#pragma once
// Store addresses: the one normalized form that names a store everywhere (allowed servers, invites,
// installed apps' origins, messages), the request paths of files inside a store (every path that could
// leave the store is refused), and whether a store may be used on this device without the user's grant.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::store {

struct StoreUrl {
  std::string url;        // origin + base_path: the store's identity, compared byte for byte
  std::string origin;     // "https://store.example", ":port" only when not the scheme's default
  std::string base_path;  // "" at the root of the host, else "/..." without a trailing "/"
  bool operator==(const StoreUrl&) const = default;
};

// STORECLIENT_URL_COMPONENT_INVALID for anything that is not a plain http(s) base address: blanks,
// "\", credentials (even an empty "@"), a query or fragment (even empty), no "://", no host, or an
// unsafe path.
Result<StoreUrl, CoreError> normalize_store_url(std::string_view text);

// base_path + "/" + path; STORECLIENT_PATH_OUTSIDE_STORE for an empty path, an unsafe one, one with ":"
// or one holding a control byte.
Result<std::string, CoreError> store_join_path(const StoreUrl& store, std::string_view path);

// "apps/{id}/{release}/"; STORECLIENT_PATH_OUTSIDE_STORE naming the whole id (control bytes escaped)
// for an empty or unsafe id, one holding "/", ":", "%" or a control byte, or the release 0.
Result<std::string, CoreError> store_release_dir(std::string_view id, std::uint32_t release);

// STORECLIENT_PATH_OUTSIDE_STORE showing the path up to its first "?" or "#" (control bytes written as
// "\x" and two hex digits), or "외부 주소" for a path that names another host.
CoreError store_path_outside_error(std::string_view path);

// The store is granted (true), may be used without a grant (false: https on the default port to a host
// that is neither local nor a non-public address), or needs a grant it does not have
// (STORECLIENT_SERVER_PERMISSION_REQUIRED).
Result<bool, CoreError> check_store_server_allowed(const StoreUrl& store, const std::vector<std::string>& granted);

// Adds to `out` the normalized address of every given address that normalizes and may be used
// (granted, or needing no grant); absent addresses and the others are skipped.
void permitted_store_urls(const std::vector<std::optional<std::string>>& addresses,
                          const std::vector<std::string>& granted, std::set<std::string>& out);

}  // namespace qv::store
