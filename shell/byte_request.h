#pragma once
// The byte command: its four headers read and checked in a fixed order, and the operation routed to the
// part of the core that owns it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {
class Core;
}

namespace qv::shell {

inline constexpr std::string_view kOperationHeader = "x-qv-operation";
inline constexpr std::string_view kWindowHeader = "x-qv-window";
inline constexpr std::string_view kHandleHeader = "x-qv-handle";
inline constexpr std::string_view kOffsetHeader = "x-qv-offset";

struct ByteRequest {
  std::string operation;
  std::string window;
  std::string handle;  // decoded
  std::optional<std::uint64_t> offset;
  std::string body;
};

// A header's value by name (lower case), or none when absent.
using HeaderLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// Whether every byte is visible ASCII (32..126) or a horizontal tab.
bool is_header_text(std::string_view value);
// The handle's decoding: "%" and two hex digits give that byte, any other "%" stays; then UTF-8 with
// every ill-formed sequence replaced by U+FFFD.
std::string decode_handle(std::string_view value);
// An unsigned 64-bit decimal number, optionally after one "+"; anything else is none.
std::optional<std::uint64_t> read_offset(std::string_view value);

// The checks in order: operation header, window header, handle header, then the body (`body_is_raw`
// false: the call carried an argument object instead of raw bytes).
Result<ByteRequest, CoreError> read_byte_request(const HeaderLookup& headers, std::string body, bool body_is_raw);
// The same checks in two steps, so that the headers are checked before a byte of the body is read:
// the headers (the request without its body), then the body.
Result<ByteRequest, CoreError> read_byte_headers(const HeaderLookup& headers);
Result<void, CoreError> take_byte_body(ByteRequest& request, std::string body, bool body_is_raw);

// Runs the operation in the core (blocking) and gives its reply bytes.
Result<std::string, CoreError> run_byte_request(core::Core& core, const ByteRequest& request);

}  // namespace qv::shell
