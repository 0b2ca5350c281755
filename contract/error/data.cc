/*
 * Picks the catalogue error for failures in the data runtime. Functions that return a CoreError
 * expect a failure that has already happened, while those that return a Result also decide whether
 * there is one. Size limits are inclusive, and the refusal shows the limit, not the actual size.
 */
#include "contract/error/data.h"

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"

namespace qv {

CoreError worker_call_error(std::string_view action, RegistryCallFailure failure,
                            const std::function<void()>& revoke_link, std::string_view device_token) {
  if (std::holds_alternative<CallUnauthorized>(failure)) {
    // An empty function is allowed and skipped; calling it would throw std::bad_function_call.
    if (revoke_link) revoke_link();
    return err_data_act_worker_unauthorized(action);
  }
  if (std::holds_alternative<CallNotFound>(failure)) return err_data_act_worker_not_found(action);
  // The failure was taken by value, so its record can be moved out without touching the caller's
  // copy.
  if (auto* record = std::get_if<CoreError>(&failure)) return std::move(*record);
  // The std::get below throws std::bad_variant_access for anything but a StagedFailure. A new
  // alternative of the variant therefore needs its own test above this point.
  return staged_failure_error(
      std::get<StagedFailure>(failure), device_token,
      [&](std::string_view d) { return err_data_act_worker_unreachable(action, d); },
      [&](std::string_view d) { return err_data_act_worker_rejected(action, d); },
      [&](std::string_view d) { return err_data_act_worker_response_read_failed(action, d); });
}

Result<void, CoreError> source_response_error(std::uint32_t status, std::string_view server,
                                              std::optional<std::string_view> reason, std::string_view source,
                                              std::string_view path, std::optional<std::string_view> host) {
  if (status >= 200 && status <= 299) return Ok();
  // The fallback text says that the server sent no reason. It replaces only an absent reason; one
  // that is present but empty is used as it stands.
  const std::string_view why = reason ? *reason : std::string_view("서버가 사유를 보내지 않았습니다");
  if (status == 401 || status == 403) {
    return Err(err_data_source_response_denied(server, why, status, source, path, host));
  }
  if (status == 404) return Err(err_data_source_response_not_found(server, why, status, source, path, host));
  if (status >= 500 && status <= 599) {
    return Err(err_data_source_response_server_error(server, why, status, source, path, host));
  }
  // Redirects and the remaining client errors end here, for example 302 or 429.
  return Err(err_data_source_response_status_failed(server, why, status, source, path, host));
}

CoreError profiler_temp_dir_error(const IoError& error) {
  return io_error_is_not_found(error) ? err_data_profiler_temp_dir_not_found() : err_data_profiler_temp_dir_create_failed();
}

CoreError source_folder_entry_error(std::string_view source, std::string_view folder, const IoError& error) {
  return io_error_is_not_found(error) ? err_data_source_folder_entry_not_found(source, folder, error)
                                      : err_data_source_folder_entry_read_failed(source, folder, error);
}

Result<void, CoreError> window_state_size_error(std::uint64_t json_bytes) {
  // 65536 bytes pass and 65537 are refused.
  if (json_bytes <= kWindowStateMaxBytes) return Ok();
  return Err(err_data_act_state_too_large(format_byte_size(kWindowStateMaxBytes)));
}

Result<void, CoreError> source_file_size_error(std::string_view source, std::string_view path, std::uint64_t bytes) {
  if (bytes <= kFileSourceMaxBytes) return Ok();
  return Err(err_data_source_file_too_large(source, format_byte_size(kFileSourceMaxBytes), path));
}

std::string local_hour_minute(std::time_t when) {
  std::tm tm{};
  // localtime_r fills the local struct rather than a shared static one, so concurrent calls do not
  // overwrite each other. A time it cannot convert gives the placeholder.
  if (!localtime_r(&when, &tm)) return "--:--";
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

}  // namespace qv
