#pragma once
// The path checks that step and source resolution apply to computed values; the rules themselves
// are the definition checks' (contract/validation).

#include <string_view>

namespace qv::data {

// A request path below a fixed base address ("/items", not "items", "/a/../b" or "/a?b").
bool request_path_is_safe(std::string_view path);

// A path below a folder the user chose: "/"-separated non-empty segments, none "." or "..", no
// "\", ":" or NUL; the empty text gives `empty_allowed`.
bool relative_path_is_valid(std::string_view path, bool empty_allowed);

}  // namespace qv::data
