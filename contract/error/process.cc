/*
 * Checks output cursors and tool relay requests, giving success or the one catalogue error that
 * belongs to the failed check. The read and the acknowledge check share a single range test, so
 * both accept the same cursors and differ only in the error.
 */
#include "contract/error/process.h"

#include <string>

#include "contract/error/path_text.h"

namespace qv {

bool process_cursor_valid(std::uint64_t cursor, std::uint64_t first_kept, std::uint64_t output_end) {
  // With first_kept 100 and output_end 150, cursors 100 and 150 pass while 99 and 151 fail. A
  // cursor at the end is valid because a reader that has consumed everything stands there.
  return cursor >= first_kept && cursor <= output_end;
}

Result<void, CoreError> process_read_cursor_error(std::uint64_t cursor, std::uint64_t first_kept,
                                                  std::uint64_t output_end) {
  if (process_cursor_valid(cursor, first_kept, output_end)) return Ok();
  return Err(err_process_read_cursor_invalid());
}

Result<void, CoreError> process_ack_cursor_error(std::uint64_t cursor, std::uint64_t first_kept,
                                                 std::uint64_t output_end) {
  if (process_cursor_valid(cursor, first_kept, output_end)) return Ok();
  return Err(err_process_ack_cursor_invalid());
}

Result<void, CoreError> process_relay_host_error(std::string_view host_header, std::uint16_t port) {
  // The whole header is compared, so "localhost" with the right port or the address without a port
  // is refused.
  if (host_header == "127.0.0.1:" + std::to_string(port)) return Ok();
  return Err(err_process_relay_host_invalid());
}

Result<void, CoreError> process_relay_method_error(std::string_view method) {
  // The comparison is case-sensitive: "get" is refused.
  if (method == "GET" || method == "POST" || method == "DELETE") return Ok();
  return Err(err_process_relay_method_invalid());
}

Result<void, CoreError> process_relay_origin_error(bool has_origin_header) {
  // Only the header's presence counts, so even an empty Origin is refused.
  if (!has_origin_header) return Ok();
  return Err(err_process_relay_origin_forbidden());
}

Result<void, CoreError> process_tool_relay_requires_error(std::optional<std::uint32_t> blocks,
                                                          std::optional<std::uint32_t> client_module) {
  // A missing version fails like one that is too low; 18 with 4 passes, 18 with 3 does not.
  if (blocks && *blocks >= 18 && client_module && *client_module >= 4) return Ok();
  return Err(err_process_start_service_version_required());
}

}  // namespace qv
