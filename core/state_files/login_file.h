#pragma once
// "logins.json": the stored OAuth 2.0 login of each connection, by connection name (ascending). The
// whole file is kept protected at rest under the core's key: its bytes are the protected form
// ("qvprot1:...") of the JSON text. A file of plain JSON text is still read (tokens in it may be
// protected one by one, as earlier versions wrote them); the next write protects the whole file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "core/state_files/state_files.h"
#include "platform/base/result.h"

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

// The JSON text of the file: pretty, names ascending, `scopes` left out when none, the other absent
// members null (protected as a whole when written).
std::string logins_file_text(const Logins& logins);
// The reader's failure text.
Result<Logins, std::string> logins_from_file_text(std::string_view text);

// A missing file is no logins; a file whose content neither opens nor reads (or whose tokens do not
// open) is set aside and reported, and no logins are kept; a file that cannot be read at all is an error.
Result<Loaded<Logins>, CoreError> load_logins(const std::filesystem::path& folder);
Result<void, CoreError> save_logins(const std::filesystem::path& folder, const Logins& logins);

}  // namespace qv::core
