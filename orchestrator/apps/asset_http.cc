/*
 * Serves asset upload and download over HTTP for the account of the calling device. An upload
 * passes from body text through shape checks and decoding to the asset checks, and is registered
 * only after all of them succeed. A download parses the version, looks the asset up under the
 * account and returns its bytes with a content type taken from the stored format. Both handlers
 * rely on an earlier layer having attached the device identity to the request.
 */
#include "orchestrator/apps/asset_http.h"

#include <charconv>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "platform/http/json_body.h"

namespace qv::apps {

namespace {

using http::Request;
using http::Response;
using http::Task;

// 32 shifted left by 20 bits is 33,554,432 bytes, or 32 MiB, for the whole request body, not for
// the asset alone.
constexpr std::size_t kAssetUploadBodyLimit = 32u << 20;

// Maps the errors of the upload steps to a status; a code not listed counts as a server failure.
int status_of_kind(const CoreError& e) {
  switch (e.code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::Conflict: return 409;
    default: return 500;
  }
}

// The error side is a finished response, so handlers return it unchanged. A missing identity is a
// 500 because it means the server's layers were not set up, not that the client sent something
// wrong.
Result<std::string, Response> account_of(const Request& req, orch::OrchestratorState& state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) return Err(Response::text(500, "Missing request extension: the device identity was not attached"));
  auto account = orch::device_account_id(state, device->id);
  if (!account) return Err(orch::error_response(500, account.error()));
  return std::move(*account);
}

// The state handle is taken by value so the coroutine keeps its own copy across the wait. The
// request is a reference and must outlive the task.
Task<Response> http_upload_assets(Request& req, orch::StateHandle state) {
  auto text = co_await http::json_body_text(req);
  if (!text) {
    // An oversized body keeps the reader's own 413 reply; other read failures become a 400 with
    // the upload error.
    if (text.error().status == 413) co_return std::move(text).error();
    co_return orch::error_response(400, err_server_asset_device_upload_body_invalid(text.error().body));  // the reader's text
  }
  // Holds the first fault found. Each later step runs only while it is empty, so the decoder never
  // sees text that failed the depth or form check, and all three faults share one 400 reply.
  std::optional<std::string> fault;
  if (auto depth = orch::check_json_depth(*text); !depth) fault = depth.error().text();
  // One upload, as an object: neither a list of uploads nor the record's positional form.
  if (!fault) {
    if (auto form = orch::check_not_positional<decl::AssetUpload>(*text); !form) fault = form.error().text();
  }
  std::optional<decl::AssetUpload> upload;
  if (!fault) {
    auto read = codec::from_text<decl::AssetUpload>(*text);
    if (read) upload = std::move(*read);
    else fault = read.error().text();
  }
  if (fault) co_return orch::error_response(400, err_server_asset_device_upload_body_invalid(*fault));
  // The account is resolved after decoding, so a malformed body gets its 400 before the identity
  // is looked at.
  auto account = account_of(req, *state);
  if (!account) co_return std::move(account).error();
  auto checked = check_asset_upload(*upload);
  if (!checked) co_return orch::error_response(status_of_kind(checked.error()), checked.error());
  auto meta = register_checked_asset_version(*state, *account, *checked);
  if (!meta) co_return orch::error_response(status_of_kind(meta.error()), meta.error());
  co_return orch::write_json_reply(decl::AssetUploadReply{std::move(*meta)});
}

Task<Response> http_download_asset(Request& req, orch::StateHandle state) {
  const std::string_view id = req.param("id").value_or("");
  const std::string_view version_text = req.param("version").value_or("");
  std::uint32_t version = 0;
  auto [end, ec] = std::from_chars(version_text.data(), version_text.data() + version_text.size(), version);
  // The whole text has to be one number that fits 32 bits. "12a" stops early, "4294967296" is out
  // of range, and "-1" or an empty text does not parse, so each gets the 400.
  if (ec != std::errc() || end != version_text.data() + version_text.size() || version_text.empty())
    co_return Response::text(400, "Invalid URL: Cannot parse `version` with value `" + std::string(version_text) +
                                      "` to a `u32`");
  auto account = account_of(req, *state);
  if (!account) co_return std::move(account).error();
  auto found = find_asset_version(*state, *account, id, version);
  if (!found) co_return orch::error_response(500, found.error());
  if (!*found) co_return orch::error_response(404, err_asset_download_not_found(id, version));
  const orch::AssetVersionRow& row = **found;
  Response out;
  out.status = 200;
  out.body.assign(row.bytes.begin(), row.bytes.end());
  out.headers.set("content-type", asset_content_type(row.meta.format));
  // HTTP requires the quotes around an entity tag, so they are added to the bare hash.
  out.headers.set("etag", "\"" + row.meta.sha256 + "\"");
  // Tells browsers and proxies not to store the reply, which belongs to one account.
  out.headers.set("cache-control", "private, no-store");
  co_return out;
}

}  // namespace

std::string_view asset_content_type(decl::AssetFormat format) {
  using F = decl::AssetFormat;
  switch (format) {
    case F::Html: return "text/html";
    case F::Svg: return "image/svg+xml";
    case F::Png: return "image/png";
    case F::Webp: return "image/webp";
    case F::Jpeg: return "image/jpeg";
    case F::Gif: return "image/gif";
    case F::Javascript: return "text/javascript";
    case F::Woff2: return "font/woff2";
    case F::Ttf: return "font/ttf";
    case F::Otf: return "font/otf";
  }
  // Reached only by a value outside the listed formats; the generic type keeps the function total.
  return "application/octet-stream";
}

void add_asset_routes(http::Router& device, orch::StateHandle state) {
  device.route("/assets", "POST", [state](Request& req) { return http_upload_assets(req, state); });
  // The size limit is attached to the upload path; without it the handler itself applies no limit
  // of its own.
  device.path_layer("/assets", orch::http_body_limit_layer(kAssetUploadBodyLimit));
  device.route("/assets/{id}/{version}", "GET", [state](Request& req) { return http_download_asset(req, state); });
}

}  // namespace qv::apps
