/*
 * Decides the outcome of connection actions: it maps failed server calls to error records and
 * tests names, paths, counts and close data against fixed limits. Failures to open the event
 * stream are sorted by their variant alternative, and the device token is masked before stream
 * error text enters a record. The limit checks hold no counters, so the caller passes the current
 * number before adding the new item.
 */
#include "contract/error/conn.h"

#include "contract/error/path_text.h"
#include "contract/error/text_checks.h"
#include "platform/text/white_space.h"

namespace qv {

CoreError conn_events_open_error(const RegistryCallFailure& failure, std::string_view device_token) {
  if (const auto* error = std::get_if<CoreError>(&failure)) return *error;
  if (std::holds_alternative<CallNotFound>(failure)) return err_conn_events_not_found();
  if (std::holds_alternative<CallUnauthorized>(failure)) return err_conn_events_status_failed(std::nullopt);
  // The three other alternatives have returned by now, so this get finds its type; a new
  // alternative in the variant would need its own branch above.
  return staged_failure_error(
      std::get<StagedFailure>(failure), device_token,
      [](std::string_view d) { return err_conn_events_send_failed(d); },
      [](std::string_view d) { return err_conn_events_status_failed(d); },
      [](std::string_view d) { return err_conn_events_read_failed(d); });
}

CoreError conn_events_read_error(std::string_view text, std::string_view device_token) {
  return err_conn_events_read_failed(mask_token(text, device_token));
}

CoreError conn_registry_storage_response_invalid(std::uint32_t status, std::optional<std::string_view> host) {
  return err_conn_registry_storage_response_invalid(status_failure_text(status, host));
}

CoreError conn_authorize_unknown_connection_error(std::string_view connection, bool has_server_link) {
  return has_server_link ? err_conn_authorize_connection_missing(connection)
                         : err_conn_authorize_server_not_connected(connection);
}

CoreError conn_login_unknown_connection_error(std::string_view connection, bool has_server_link) {
  return has_server_link ? err_conn_login_connection_missing(connection)
                         : err_conn_login_server_not_connected(connection);
}

bool conn_setting_name_valid(std::string_view name) { return is_lower_dash_name(name); }

bool conn_allowed_paths_permit(std::span<const std::string> allowed_paths, std::string_view path) {
  if (allowed_paths.empty()) return true;
  for (const auto& prefix : allowed_paths) {
    // substr shortens to what is there, so a path shorter than the prefix simply fails to match.
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

Result<void, CoreError> conn_pair_start_limit_error(std::size_t waiting) {
  // The count excludes the new request: 19 still lets a twentieth in, 20 refuses.
  if (waiting < kConnPairWaitingLimit) return Ok();
  return Err(err_conn_pair_start_limit_reached());
}

bool conn_pair_device_name_valid(std::string_view name) {
  // Characters are counted, not bytes, so 100 Hangul syllables of 3 bytes each pass; a name of
  // white space alone trims to 0 and fails.
  const std::size_t chars = count_chars(text::trim_unicode_white_space(name));
  return chars >= 1 && chars <= 100;
}

Result<void, CoreError> conn_realtime_open_limit_error(std::size_t held) {
  if (held < kConnRealtimeOpenLimit) return Ok();
  return Err(err_conn_realtime_open_limit());
}

Result<void, CoreError> conn_realtime_close_error(std::uint32_t code, std::string_view reason) {
  const bool code_ok = code == 1000 || (code >= 3000 && code <= 4999);
  // The reason is measured in bytes because a WebSocket close frame holds at most 125, two of them
  // taken by the code.
  if (code_ok && reason.size() <= 123) return Ok();
  return Err(err_conn_realtime_close_invalid());
}

Result<void, CoreError> conn_realtime_text_payload_error(std::string_view payload) {
  if (is_valid_utf8(payload)) return Ok();
  return Err(err_conn_realtime_packet_invalid());
}

}  // namespace qv
