#pragma once
// The stored OAuth 2.0 login of each connection, by connection name (ascending), as the core holds it
// (stored as "logins.json", core/state_files/login_file.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

struct LoginEntry {
  std::string issuer;
  std::optional<std::string> client_id;
  std::optional<std::uint16_t> redirect_port;  // the loopback redirect listener on 127.0.0.1
  std::optional<std::string> scopes;           // scope words separated by white space
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;  // whole seconds since 1970-01-01T00:00:00Z
  friend bool operator==(const LoginEntry&, const LoginEntry&) = default;
};
const codec::TypeDesc& qv_describe(const LoginEntry*);

using Logins = std::map<std::string, LoginEntry>;

}  // namespace qv::core
