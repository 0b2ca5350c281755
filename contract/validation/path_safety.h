#pragma once
// Whether a text may be used as a request path below a fixed base address, as a path below a folder
// the user chose, or as a bare public HTTPS origin. Used when a definition is checked and again at run
// time on computed values.

#include <string_view>

namespace qv::validation {

// Starts with "/", holds no "#", "?", "\", white space or "%00", and no segment that is (or decodes
// through %2e, %2f, %5c to pieces that are) "." or "..".
bool is_safe_request_path(std::string_view path);

// "/"-separated non-empty segments, none "." or "..", no "\", ":" or NUL; the empty text gives
// `empty_allowed`.
bool is_valid_relative_path(std::string_view path, bool empty_allowed);

}  // namespace qv::validation

namespace qv::validation {

// A bare public HTTPS origin, judged on the browser URL reading of the text: https, a domain host (not
// localhost), no user, password or port other than the default, no path beyond one "/" (in the text too),
// no query, fragment or white space.
bool is_public_https_origin(std::string_view text);

}  // namespace qv::validation
