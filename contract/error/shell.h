#pragma once
// Taking apart a raw-bytes transfer request of the shell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv {

// The request headers as received; an absent header is nullopt.
struct CoreBytesHeaders {
  std::optional<std::string_view> operation;  // x-qv-operation
  std::optional<std::string_view> window;     // x-qv-window
  std::optional<std::string_view> handle;     // x-qv-handle
  std::optional<std::string_view> offset;     // x-qv-offset
};

struct CoreBytesRequest {
  std::string operation;
  std::string window;
  std::string handle;  // empty when absent
  std::optional<std::uint64_t> offset;
};

// An unsigned 64-bit decimal with an optional leading "+"; anything else (absent, empty, a lone sign,
// a minus sign, other characters, too large) gives none.
std::optional<std::uint64_t> parse_offset_header(std::optional<std::string_view> value);

// The eight operations of a raw-bytes transfer, by their exact names.
bool is_core_bytes_operation(std::string_view operation);

// Checks the headers, the body and the operation in the order of the transfer, stopping at the first
// failure. `raw_body` says whether the body is a raw byte body.
Result<CoreBytesRequest, CoreError> check_core_bytes_request(const CoreBytesHeaders& headers, bool raw_body);

}  // namespace qv
