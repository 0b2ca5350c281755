#pragma once
// Choosers of the data runtime's errors.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>

#include "contract/error/call_failure.h"
#include "contract/error/core_error.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv {

// The error of a failed worker action call. On an unauthorized answer `revoke_link` is called first (it
// records that the server refused this device). An error record is returned unchanged. A staged failure
// keeps its text as the one detail line, with `device_token` masked.
CoreError worker_call_error(std::string_view action, RegistryCallFailure failure,
                            const std::function<void()>& revoke_link, std::string_view device_token = {});

// The error of a source request answered with a status outside 200-299 (success for 200-299): 401 and 403
// "denied", 404 "not found", 500-599 "server error", every other "status failed". `reason` is the reason
// that the answer gives, if any.
Result<void, CoreError> source_response_error(std::uint32_t status, std::string_view server,
                                              std::optional<std::string_view> reason, std::string_view source,
                                              std::string_view path, std::optional<std::string_view> host);

// Creating the profiler's temporary folder failed.
CoreError profiler_temp_dir_error(const IoError& error);

// Reading the information of an entry of a folder source failed.
CoreError source_folder_entry_error(std::string_view source, std::string_view folder, const IoError& error);

inline constexpr std::uint64_t kWindowStateMaxBytes = 64 * 1024;
inline constexpr std::uint64_t kFileSourceMaxBytes = 16 * 1024 * 1024;

// A window state whose JSON text is longer than 64 KiB is refused ("64KB" in the message).
Result<void, CoreError> window_state_size_error(std::uint64_t json_bytes);
// A file source may read at most 16 MiB.
Result<void, CoreError> source_file_size_error(std::string_view source, std::string_view path, std::uint64_t bytes);

// The local time of `when` as hours and minutes ("14:05"), as a rate-limited source shows it.
std::string local_hour_minute(std::time_t when);

}  // namespace qv
