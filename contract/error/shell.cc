/*
 * Turns the headers of a raw-bytes request into a CoreBytesRequest or the first error found. The
 * header views are copied into strings, so the result does not depend on the buffers they point
 * to. An unreadable offset is no error by itself: it becomes none and matters only for
 * export.write.
 */
#include "contract/error/shell.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"

namespace qv {

std::optional<std::uint64_t> parse_offset_header(std::optional<std::string_view> value) {
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  std::string_view s = *value;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. With n =
    // 1844674407370955161 the digit 5 still passes and gives UINT64_MAX, while 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool is_core_bytes_operation(std::string_view op) {
  static constexpr std::string_view kOps[] = {
      "export.write",       "files.read_bytes",          "process.write",           "client.blob_put",
      "client.http_read",   "client.http_request",       "connection.realtime.read", "connection.realtime.send"};
  for (auto k : kOps) {
    if (k == op) return true;
  }
  return false;
}

Result<CoreBytesRequest, CoreError> check_core_bytes_request(const CoreBytesHeaders& h, bool raw_body) {
  if (!h.operation || !is_visible_ascii(*h.operation)) return Err(err_shell_ipc_operation_header_invalid());
  if (!h.window || !is_visible_ascii(*h.window)) return Err(err_shell_ipc_window_header_invalid());
  if (h.handle && !is_visible_ascii(*h.handle)) return Err(err_shell_ipc_handle_header_invalid());
  CoreBytesRequest req{std::string(*h.operation), std::string(*h.window),
                       h.handle ? std::string(*h.handle) : std::string(), parse_offset_header(h.offset)};
  if (!raw_body) return Err(err_shell_ipc_body_invalid());
  if (!is_core_bytes_operation(req.operation)) return Err(err_shell_ipc_operation_unsupported());
  // None stands for an absent header and for an unreadable one alike, so "12a" fails here too; an
  // offset of 0 is a value and passes.
  if (req.operation == "export.write" && !req.offset) return Err(err_shell_ipc_export_offset_invalid());
  return req;
}

}  // namespace qv
