#pragma once
// Byte operations of the `core_bytes` command: a raw body with operation, window, handle and offset
// headers. The framing checks live here; the bytes go to the feature that owns each operation.
//
// A framed body: 4 bytes big-endian length N, N bytes of JSON (or text), then the raw bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {

class Core;

struct BinaryRequest {
  std::string operation;
  std::string window_id;
  std::string handle;  // already URL-decoded
  std::uint64_t offset = 0;
  std::string_view body;
};

// A feature's answer to a byte operation it owns outright ("client.http_request" for the client
// family; "connection.realtime.read" / ".send" for the realtime family).
using BinaryHandler = std::function<Result<std::string, CoreError>(const BinaryRequest&)>;

// The operations routed to the core: process.write, client.blob_put, client.http_read,
// client.http_request, connection.realtime.read, connection.realtime.send, and the files family's
// files.read_bytes and export.write.
Result<std::string, CoreError> dispatch_binary_operation(Core& core, const BinaryRequest& request);

// Splits a framed body: the length prefix, then the part and the rest. False when the body is shorter
// than 4 bytes (`short_header`) or than the announced part.
struct Framed {
  std::string_view part;
  std::string_view rest;
};
enum class FrameFault : std::uint8_t { None, HeaderMissing, Truncated };
FrameFault split_framed(std::string_view body, Framed& out);
// 4-byte length, `part`, `rest`, in one allocation of the exact size.
std::string frame(std::string_view part, std::string_view rest);

}  // namespace qv::core
