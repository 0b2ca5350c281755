#pragma once
// PATH-like lists, as the core reads them from the system and the user environment.

#include <string>
#include <vector>

namespace qv::core {

// The entries of the texts split at ";", in order, empty entries dropped, each entry kept only the
// first time its Unicode lower-case form occurs (entries are not trimmed).
std::vector<std::string> distinct_path_entries(const std::vector<std::string>& texts);

}  // namespace qv::core
