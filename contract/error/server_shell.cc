/*
 * Translates failures of shared routines into the server's own entries for layout sync state,
 * preferences and server switching. The load and save translators look at the error's id first and
 * at its general code only afterwards, and hand back unchanged what they do not recognise. The
 * preferences translator works on a variant instead, and the remaining two checks can also
 * succeed.
 */
#include "contract/error/server_shell.h"

namespace qv {

CoreError sync_state_load_error(CoreError routine_error) {
  // An error without an id becomes an empty view, which matches none of the ids below, so its code
  // decides.
  const std::string_view id = routine_error.id ? std::string_view(*routine_error.id) : std::string_view();
  if (id == "DESK_LOCAL_STATE_READ_FAILED") return err_server_layout_sync_state_read_failed(routine_error);
  if (id == "DESK_LOCAL_STATE_RECOVERY_RENAME_FAILED") {
    return err_server_layout_sync_state_recovery_rename_failed(routine_error);
  }
  if (id == "DESK_LOCAL_STATE_RECOVERY_RENAME_NOT_FOUND") {
    return err_server_layout_sync_state_recovery_rename_not_found(routine_error);
  }
  // Must follow the id tests: a rename failure that also carries the code NotFound would otherwise
  // be reported as a failed read.
  if (routine_error.code == ErrorCode::NotFound) return err_server_layout_sync_state_read_not_found(routine_error);
  return routine_error;
}

CoreError sync_state_save_error(CoreError routine_error) {
  const std::string_view id = routine_error.id ? std::string_view(*routine_error.id) : std::string_view();
  if (id == "DESK_LOCAL_STATE_TEMP_WRITE_FAILED") return err_server_layout_sync_state_temp_write_failed(routine_error);
  if (id == "DESK_LOCAL_STATE_TEMP_WRITE_NOT_FOUND") {
    return err_server_layout_sync_state_temp_write_not_found(routine_error);
  }
  if (id == "DESK_LOCAL_STATE_REPLACE_FAILED") return err_server_layout_sync_state_replace_failed(routine_error);
  if (id == "DESK_LOCAL_STATE_REPLACE_NOT_FOUND") return err_server_layout_sync_state_replace_not_found(routine_error);
  // Matched by id, so a serialize failure gets the save entry whatever its code is.
  if (id == "DESK_LOCAL_STATE_SERIALIZE_FAILED") return err_server_layout_sync_state_save_failed(routine_error);
  if (routine_error.code == ErrorCode::NotFound) return err_server_layout_sync_state_save_not_found(routine_error);
  // Catches the I/O failures whose id is not listed above; other codes pass through unchanged.
  if (routine_error.code == ErrorCode::Io) return err_server_layout_sync_state_save_failed(routine_error);
  return routine_error;
}

Result<void, CoreError> sync_state_remove_error(const IoError& error) {
  // A file that is already gone counts as removed, so removing twice succeeds.
  if (io_error_is_not_found(error)) return Ok();
  return Err(err_server_layout_sync_state_remove_failed(error));
}

CoreError preferences_call_error(const RegistryCallFailure& failure, std::string_view device_token) {
  // A failure that is already a complete error is passed on as it is, without wrapping.
  if (const auto* error = std::get_if<CoreError>(&failure)) return *error;
  const auto* staged = std::get_if<StagedFailure>(&failure);
  // Any other alternative of the variant carries no stage, so it is reported as a failed response
  // status without detail.
  if (staged == nullptr) return err_server_preferences_response_status_failed(std::nullopt);
  // Hands over one constructor each for sending the request, the response status and reading the
  // response, in that order; swapping them would mislabel the failed stage.
  return staged_failure_error(
      *staged, device_token, [](std::string_view d) { return err_server_preferences_request_send_failed(d); },
      [](std::string_view d) { return err_server_preferences_response_status_failed(d); },
      [](std::string_view d) { return err_server_preferences_response_read_failed(d); });
}

Result<void, CoreError> server_selection_error(std::uint64_t noted_selection, std::uint64_t current_selection) {
  // The caller notes the selection number before its work and compares it here; a differing number
  // means the selection changed meanwhile, and the work ends as cancelled.
  if (noted_selection == current_selection) return Ok();
  return Err(err_server_switch_cancelled());
}

}  // namespace qv
