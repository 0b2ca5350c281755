/*
 * Chooses the entry for a failed storage call and for refused storage write arguments. In both,
 * the first test that matches decides which error is reported.
 */
#include "contract/error/storage.h"

namespace qv {

CoreError storage_server_call_error(const RegistryCallFailure& failure, std::string_view device_token,
                                    const std::function<void()>& revoke_link) {
  if (std::holds_alternative<CallUnauthorized>(failure)) {
    // An empty function is skipped, since calling one throws std::bad_function_call; the entry is
    // returned either way.
    if (revoke_link) revoke_link();
    return err_storage_server_unauthorized();
  }
  if (std::holds_alternative<CallNotFound>(failure)) return err_storage_server_not_found();
  if (const auto* error = std::get_if<CoreError>(&failure)) return *error;
  // Only a StagedFailure may reach this point: std::get throws for another alternative, so a new
  // kind of failure needs its own branch above.
  return staged_failure_error(
      std::get<StagedFailure>(failure), device_token,
      [](std::string_view d) { return err_storage_server_request_send_failed(d); },
      [](std::string_view d) { return err_storage_server_request_status_failed(d); },
      [](std::string_view d) { return err_storage_server_request_read_failed(d); }, DetailForm::FirstLine);
}

Result<void, CoreError> storage_mcp_write_error(bool kind_given, bool entry_id_given, bool key_given) {
  if (kind_given) return Err(err_storage_mcp_write_kind_not_allowed());
  if (!entry_id_given) return Err(err_storage_mcp_write_entry_required());
  if (key_given) return Err(err_storage_mcp_write_key_with_entry());
  return Ok();
}

}  // namespace qv
