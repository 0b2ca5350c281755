/*
 * Turns the headers and raw body of a call into a ByteRequest, then has the core answer it by
 * operation name. Reading goes headers first, body second, and the first failing check decides
 * which error the caller sees. An unreadable offset is no error at that stage: it stays empty, and
 * run_byte_request decides per operation whether one is needed. Nothing is kept between calls.
 */
#include "shell/byte_request.h"

#include "contract/core_request/operations_gen.h"
#include "contract/error/catalogue_gen.h"
#include "core/state/binary_ops.h"
#include "core/state/core.h"
#include "platform/text/utf8.h"
#include "platform/url/percent.h"

namespace qv::shell {

// An empty value passes, so an empty operation is turned down only in run_byte_request, as
// unsupported.
bool is_header_text(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}


// The repair has to come after the decoding: "%FF" is plain ASCII until it becomes a byte that is
// not UTF-8.
std::string decode_handle(std::string_view value) { return text::to_valid_utf8(url::percent_decode(value)); }

std::optional<std::uint64_t> read_offset(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as n * 10 + d would wrap silently. With n = 1844674407370955161,
    // a next digit of 5 gives exactly UINT64_MAX and passes; for 6 the bound drops to
    // 1844674407370955160 and the number is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

Result<ByteRequest, CoreError> read_byte_request(const HeaderLookup& headers, std::string body, bool body_is_raw) {
  QV_TRY_ASSIGN(ByteRequest r, read_byte_headers(headers));
  QV_TRY(take_byte_body(r, std::move(body), body_is_raw));
  return r;
}

Result<void, CoreError> take_byte_body(ByteRequest& request, std::string body, bool body_is_raw) {
  if (!body_is_raw) return Err(err_shell_ipc_body_invalid());
  request.body = std::move(body);
  return Ok();
}

Result<ByteRequest, CoreError> read_byte_headers(const HeaderLookup& headers) {
  ByteRequest r;
  auto op = headers(kOperationHeader);
  if (!op || !is_header_text(*op)) return Err(err_shell_ipc_operation_header_invalid());
  auto window = headers(kWindowHeader);
  if (!window || !is_header_text(*window)) return Err(err_shell_ipc_window_header_invalid());
  r.operation = std::string(*op);
  r.window = std::string(*window);
  // An empty handle counts as absent. The check sees the encoded form, so non-ASCII characters
  // must arrive percent-encoded.
  if (auto handle = headers(kHandleHeader); handle && !handle->empty()) {
    if (!is_header_text(*handle)) return Err(err_shell_ipc_handle_header_invalid());
    r.handle = decode_handle(*handle);
  }
  if (auto offset = headers(kOffsetHeader)) r.offset = read_offset(*offset);
  return r;
}

Result<std::string, CoreError> run_byte_request(core::Core& core, const ByteRequest& request) {
  const std::string& op = request.operation;
  core::BinaryRequest b;
  b.operation = op;
  b.window_id = request.window;
  b.handle = request.handle;
  b.offset = request.offset.value_or(0);
  b.body = request.body;
  if (op == "export.write" || op == "files.read_bytes") {
    // The 0 filled in above would hide a missing offset, so the request itself is asked;
    // files.read_bytes goes on with 0.
    if (op == "export.write" && !request.offset) return Err(err_shell_ipc_export_offset_invalid());
    if (op == "files.read_bytes") b.body = {};
    auto handler = core.binary_handler(core::CoreHandler::Files);
    if (!handler) return Err(err_shell_feature_unavailable(op, core_request::core_handler_name(core::CoreHandler::Files)));
    return handler(b);
  }
  if (op == "process.write" || op == "client.blob_put" || op == "client.http_read" || op == "client.http_request" ||
      op == "connection.realtime.read" || op == "connection.realtime.send")
    return core::dispatch_binary_operation(core, b);
  return Err(err_shell_ipc_operation_unsupported());
}

}  // namespace qv::shell
