#pragma once
// Folders and files that only the user may read: folders 0700, files 0600.

#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace qv::orch {

// Creates the folder and its missing parents; the folders made here get mode 0700. The failure is
// the system's text.
Result<void, std::string> create_private_folder(const std::filesystem::path& folder);
// Creates an empty file with mode 0600 unless it exists; an existing file is narrowed to 0600.
Result<void, std::string> create_private_file(const std::filesystem::path& file);
// Creates a new empty file with mode 0600; fails when it exists.
Result<void, std::string> create_new_private_file(const std::filesystem::path& file);
// The same, giving false (and creating nothing) when the file exists already.
Result<bool, std::string> create_new_private_file_unless_taken(const std::filesystem::path& file);

}  // namespace qv::orch
