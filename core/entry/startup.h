#pragma once
// Core start-up: the data folder, the local state files (an unreadable one is set aside and reported),
// the theme, the first workspace on a first start, the storage thread, and the state written back.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::core {

// The local server that the shell started beside the core.
struct LocalServerInfo {
  std::string url;
  std::string device_id;
  std::string token;
};

struct CoreStartConfig {
  std::filesystem::path data_dir;
  std::vector<std::string> initial_apps;
  std::string device_name;
  std::optional<std::string> web_origin;
  std::optional<LocalServerInfo> local_server;
};

// What start-up noticed and went on with (a file set aside, a leftover folder it could not remove),
// one line each; the default prints them on the standard error stream.
using StartupReport = std::function<void(const std::string& line)>;

Result<std::unique_ptr<Core>, CoreError> core_start(CoreStartConfig config, std::shared_ptr<ShellHost> host = {},
                                                   StartupReport report = {});

}  // namespace qv::core
