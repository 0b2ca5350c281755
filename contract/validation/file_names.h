#pragma once
// Whether a single name can be a file or folder name on Windows, and if not, why.

#include <optional>
#include <string_view>

namespace qv::validation {

// Nothing for a usable name, else the Korean reason (a fixed text).
std::optional<std::string_view> file_name_error(std::string_view name);

}  // namespace qv::validation
