/*
 * Picks the route for a byte operation by its name. process.write, client.blob_put and
 * client.http_read are rebuilt as typed core requests and go through run_family, while the other
 * known names hand the request as it came to the binary handler of their family. Heads that are
 * parsed here are parsed before the feature is called, so a malformed one never reaches it.
 * process.write and client.blob_put answer success with an empty string, client.http_read with a
 * framed reply.
 */
#include "core/state/binary_ops.h"

#include "contract/codec/codec.h"
#include "contract/core_request/operations_gen.h"
#include "contract/error/catalogue_gen.h"
#include "core/state/byte_heads.h"
#include "core/state/core.h"
#include "platform/json/reader.h"

namespace qv::core {

namespace cr = core_request;

// Both views in `out` point into `body` and live only as long as its bytes; on a fault `out` stays
// untouched. An empty part and an empty rest are both accepted.
FrameFault split_framed(std::string_view body, Framed& out) {
  if (body.size() < 4) return FrameFault::HeaderMissing;
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  // Unsigned bytes widened before the shift keep a high first byte from turning negative; 00 00 01
  // 02 gives 256 + 2 = 258.
  std::uint64_t n = (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
  // The check for 4 bytes above keeps this subtraction from wrapping. A 10-byte body announcing 6
  // passes with an empty rest; announcing 7, it is truncated.
  if (body.size() - 4 < n) return FrameFault::Truncated;
  out.part = body.substr(4, n);
  out.rest = body.substr(4 + n);
  return FrameFault::None;
}

std::string frame(std::string_view part, std::string_view rest) {
  std::string out;
  out.reserve(4 + part.size() + rest.size());
  const auto n = static_cast<std::uint32_t>(part.size());
  out += static_cast<char>((n >> 24) & 0xff);
  out += static_cast<char>((n >> 16) & 0xff);
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
  out.append(part);
  out.append(rest);
  return out;
}

namespace {

Result<std::string, CoreError> unavailable(std::string_view operation, CoreHandler family) {
  return Err(err_shell_feature_unavailable(operation, cr::core_handler_name(family)));
}

// The handler is looked up on each call. Without one, the error takes the operation's name from
// the request, which is moved only on the success path.
Result<cr::CoreResponse, CoreError> run_family(Core& core, CoreHandler family, cr::CoreRequest request) {
  auto h = core.handler(family);
  if (!h) {
    const auto& info = cr::core_op_info(request.op());
    return Err(err_shell_feature_unavailable(info.name, cr::core_handler_name(family)));
  }
  return h(std::move(request));
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

Result<std::string, CoreError> process_write(Core& core, const BinaryRequest& r) {
  Framed f;
  switch (split_framed(r.body, f)) {
    case FrameFault::HeaderMissing: return Err(err_process_write_header_missing());
    case FrameFault::Truncated: return Err(err_process_write_checkpoint_truncated());
    case FrameFault::None: break;
  }
  auto checkpoint = json::parse(f.part);
  if (!checkpoint) return Err(err_process_write_checkpoint_json_invalid());
  cr::ProcessWrite w;
  w.window_id = r.window_id;
  w.handle = r.handle;
  // Copied, because the request owns its bytes while `f.rest` only views the caller's body.
  w.bytes = bytes_of(f.rest);
  w.checkpoint = std::move(*checkpoint);
  QV_TRY(run_family(core, CoreHandler::Processes, cr::CoreRequest(std::move(w))));
  return std::string();
}

Result<std::string, CoreError> blob_put(Core& core, const BinaryRequest& r) {
  cr::ClientBlobPut p;
  p.window_id = r.window_id;
  p.key = r.handle;
  p.bytes = bytes_of(r.body);
  QV_TRY(run_family(core, CoreHandler::Client, cr::CoreRequest(std::move(p))));
  return std::string();
}

Result<std::string, CoreError> http_read(Core& core, const BinaryRequest& r) {
  auto head = codec::from_text<HttpReadHead>(r.body);
  if (!head) return Err(err_desk_client_binary_request_invalid());
  cr::ClientHttpRead read;
  read.window_id = r.window_id;
  read.permission = std::move(head->permission);
  read.path = std::move(head->path);
  // Keys are const while a map is iterated, so the key is copied and only the value moved.
  for (auto& [key, value] : head->query) read.query.emplace(key, std::move(value));
  QV_TRY_ASSIGN(auto reply, run_family(core, CoreHandler::Client, cr::CoreRequest(std::move(read))));
  const auto& got = reply.get<cr::reply::ClientHttpRead>();
  // The content type becomes the part and the raw bytes the rest; both are copied, so the result
  // does not depend on `reply`.
  return frame(got.mime, std::string_view(reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size()));
}

Result<std::string, CoreError> to_binary_handler(Core& core, CoreHandler family, const BinaryRequest& r) {
  auto h = core.binary_handler(family);
  if (!h) return unavailable(r.operation, family);
  return h(r);
}

}  // namespace

Result<std::string, CoreError> dispatch_binary_operation(Core& core, const BinaryRequest& r) {
  const std::string_view op = r.operation;
  if (op == "process.write") return process_write(core, r);
  if (op == "client.blob_put") return blob_put(core, r);
  if (op == "client.http_read") return http_read(core, r);
  if (op == "client.http_request") {
    // The split serves only to check the head: the handler gets the whole body, length prefix
    // included.
    Framed f;
    switch (split_framed(r.body, f)) {
      case FrameFault::HeaderMissing: return Err(err_desk_client_http_request_header_missing());
      case FrameFault::Truncated: return Err(err_desk_client_http_request_meta_truncated());
      case FrameFault::None: break;
    }
    if (!codec::from_text<HttpRequestHead>(f.part)) return Err(err_desk_client_http_request_meta_invalid());
    return to_binary_handler(core, CoreHandler::Client, r);
  }
  if (op == "files.read_bytes" || op == "export.write") return to_binary_handler(core, CoreHandler::Files, r);
  if (op == "connection.realtime.read" || op == "connection.realtime.send")
    return to_binary_handler(core, CoreHandler::Realtime, r);
  return Err(err_desk_client_binary_operation_unknown(op));
}

}  // namespace qv::core
