#pragma once
// "logins.json": the stored OAuth 2.0 login of each connection, by connection name (ascending). The
// whole file is kept protected at rest under the core's key: its bytes are the protected form
// ("qvprot1:...") of the JSON text. A file of plain JSON text is still read (tokens in it may be
// protected one by one, as earlier versions wrote them); the next write protects the whole file.

#include <filesystem>
#include <string>

#include "contract/error/core_error.h"
#include "core/state/login_records.h"
#include "core/state_files/state_files.h"
#include "platform/base/result.h"

namespace qv::core {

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
