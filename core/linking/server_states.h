#pragma once
// One state folder per server under "server-states" in the data folder: "local" for the shell's own
// server, the SHA-256 of the address (trailing slashes removed, nothing else changed) for any other.
// The current files of the data folder always belong to the current link's server; a switch files
// them away under the server it leaves and loads the next server's copy from its folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/state_files/link_file.h"
#include "platform/base/result.h"

namespace qv::linking {

// The shell's own server as the core was started with it.
struct LocalServer {
  std::string url;
  std::string device_id;
  std::string token;
};

// The address without its trailing slashes.
std::string without_trailing_slashes(std::string_view url);
// 64 lower-case hexadecimal digits.
std::string server_key(std::string_view url);

std::filesystem::path server_states_root(const std::filesystem::path& data_dir);
std::filesystem::path server_state_dir_for_link(const std::filesystem::path& data_dir, const core::LinkFile& link);
// The current link's folder; "local" without a link.
std::filesystem::path server_state_dir(core::Core& core, const std::filesystem::path& data_dir);

// The link kept in that server's folder; none when there is none or it was revoked.
Result<std::optional<core::LinkFile>, CoreError> saved_server_link(const std::filesystem::path& data_dir,
                                                                   std::string_view url);

core::LinkFile embedded_link_record(const LocalServer& local, std::string_view device_name);

}  // namespace qv::linking
