#pragma once
// The local server's own token file and its local shell, the device "local-device".

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::orch {

inline constexpr std::string_view kLocalDeviceId = "local-device";

// 32 random bytes in URL-safe Base64 without padding: 43 characters.
std::string random_bytes_32();

// Creates the token file (mode 0600, its folder 0700) with a new token, or reads the existing one,
// trimmed of white space at both ends. An empty one fails with "토큰 파일이 비어 있습니다".
Result<std::string, std::string> load_or_create_orchestrator_token(const std::filesystem::path& token_path);

// Inserts or refreshes the device "local-device" with the state's token; gives (identifier, token).
Result<std::pair<std::string, std::string>, std::string> register_local_device(OrchestratorState& state,
                                                                               std::string_view device_name);

}  // namespace qv::orch
