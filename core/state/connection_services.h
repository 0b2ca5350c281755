#pragma once
// What the connections feature lends the rest of the core: the stored logins' three token operations and
// requests through a window's connection permission (relayed through the linked server, or sent to an
// OAuth connection's own server with the stored token, refreshed once and retried once after a 401).
// The core holds none until the feature attaches (`Core::connection_services`).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "contract/registry/connection_info.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

class Core;

// One request through a connection permission of a window.
struct ConnectionCall {
  std::string window_id;
  std::string permission;
  def::HttpMethod method = def::HttpMethod::Get;
  std::string path;                          // begins with "/"
  std::map<std::string, std::string> query;  // sent in ascending name order
  std::optional<json::Value> body;           // sent as JSON when present
  bool bytes = false;                        // binary body wanted: the larger size cap
  bool text = false;                         // text wanted: a body that is not UTF-8 is refused
  // With `bytes`: a body the relay sends as Base64 text is handed over undecoded (`body_base64`), so the
  // caller reports a body that does not decode as its own error.
  bool base64_body = false;
};

// The server's answer as received: any status is an answer; the body raw.
struct ConnectionCallReply {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::optional<std::string> mime;                           // Content-Type when it is visible text
  std::string body;
  std::optional<std::string> body_base64;  // the relayed body's Base64 text, when asked for (body empty)
};

// The connection is of the OAuth kind and has no usable login: the page offers one for `permission`.
struct LoginRequired {
  std::string permission;
};

using ConnectionCallResult = std::variant<ConnectionCallReply, LoginRequired, CoreError>;

class ConnectionServices {
 public:
  virtual ~ConnectionServices() = default;
  // The access token of the connection's stored login for the wanted scopes (refreshed first when it
  // has expired); none without a usable login.
  virtual Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                           const std::optional<std::string>& scopes) = 0;
  // A token to use after the server refused (or the caller found expired) `rejected`: one refresh per
  // login at a time, and a token another caller renewed meanwhile is handed out as it is. None: log in.
  virtual Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                                      const std::string& rejected) = 0;
  // Forgets the login's tokens when `rejected` is still the stored one (a refreshed token refused too);
  // the client registration stays for the next login.
  virtual void logins_invalidate(const std::string& connection, const std::string& rejected) = 0;
  // A request through the window's connection permission (checked: access, allowed paths, writable).
  virtual ConnectionCallResult connection_call(const ConnectionCall& call) = 0;
};

// The connection of that name from the server's list the core holds, read as its record; none when the
// list has no readable entry of that name.
std::optional<registry::ConnectionInfo> find_connection_info(const Core& core, std::string_view name);

}  // namespace qv::core
