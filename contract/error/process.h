#pragma once
// Process host: output cursors, tool relay request checks and the
// block and module versions that the tool relay needs.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "platform/base/result.h"

namespace qv {

// An output cursor is valid from the position of the first byte still kept to the end of the output, both
// included.
bool process_cursor_valid(std::uint64_t cursor, std::uint64_t first_kept, std::uint64_t output_end);
Result<void, CoreError> process_read_cursor_error(std::uint64_t cursor, std::uint64_t first_kept,
                                                  std::uint64_t output_end);
Result<void, CoreError> process_ack_cursor_error(std::uint64_t cursor, std::uint64_t first_kept,
                                                 std::uint64_t output_end);

// Tool relay requests: the Host header must be exactly "127.0.0.1:" followed by the relay's port
// (PROCESS_RELAY_HOST_INVALID); the method GET, POST or DELETE (PROCESS_RELAY_METHOD_INVALID); a request with
// an Origin header is refused (PROCESS_RELAY_ORIGIN_FORBIDDEN).
Result<void, CoreError> process_relay_host_error(std::string_view host_header, std::uint16_t port);
Result<void, CoreError> process_relay_method_error(std::string_view method);
Result<void, CoreError> process_relay_origin_error(bool has_origin_header);

// "process.start" with the tool relay needs block set 18 or higher and the module "client" in version 4 or
// higher among the definition's requires (PROCESS_START_SERVICE_VERSION_REQUIRED).
Result<void, CoreError> process_tool_relay_requires_error(std::optional<std::uint32_t> blocks,
                                                          std::optional<std::uint32_t> client_module);

}  // namespace qv
