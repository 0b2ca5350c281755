/*
 * Turns one store path into a size-capped GET, and its outcome into either a 2xx response or a
 * StoreFetchError. store_fetch joins the path to the store's base, hands it to the transport held
 * in StoreAccess, and maps transport failures and other statuses to errors. read_store_json checks
 * a body's "format" before a record is decoded from it. read_store_manifest chains the fetch, that
 * check and the decoding, and stops at the first failure.
 */
#include "core/store_client/store_fetch.h"

#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/store_client.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"

namespace qv::store {

namespace {

// Leaves the hint and the status empty, as for failures met before an answer came or in the body
// of a 2xx one.
StoreFetchError plain(CoreError e) { return StoreFetchError{std::nullopt, std::move(e), std::nullopt}; }

std::string host_of(std::string_view origin) {
  auto parsed = url::parse(origin);
  return parsed ? parsed->hostname() : std::string();
}

}  // namespace

StoreAccess store_access_with_invite(StoreAccess access, const std::optional<std::string>& invite) {
  // Dropped first, so that a missing or blank `invite` clears what `access` carried instead of
  // keeping it.
  access.invite.reset();
  if (!invite) return access;
  std::string code(text::trim_unicode_white_space(*invite));
  for (char& c : code) {
    // Only A to Z change: " AbC1 " ends as "abc1", and bytes outside ASCII stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (!code.empty()) access.invite = std::move(code);
  return access;
}

Result<PublicHttpResponse, StoreFetchError> store_fetch(const StoreAccess& access, std::string_view path,
                                                        std::uint64_t max_bytes) {
  auto request_path = store_join_path(access.store, path);
  if (!request_path) return Err(plain(std::move(request_path).error()));
  // The exact path when the store has no base path, else the base path with a closing slash:
  // "/shop" gives "/shop/", which "/shopping/x" does not start with.
  const std::vector<std::string> allowed{access.store.base_path.empty() ? *request_path
                                                                        : access.store.base_path + "/"};
  if (!access.transport) return Err(plain(store_fetch_transport_error(path, "no transport")));
  auto answer = access.transport->get(access.store.origin, allowed, *request_path, access.invite, max_bytes);
  if (!answer) {
    const PublicHttpError& e = answer.error();
    switch (e.kind) {
      case PublicHttpError::Kind::kNotAllowed: return Err(plain(store_path_outside_error(path)));
      case PublicHttpError::Kind::kNonPublicAddress:
        return Err(plain(err_storeclient_server_permission_required(access.store.url)));
      case PublicHttpError::Kind::kTooLarge:
        return Err(plain(err_storeclient_fetch_too_large(path, format_byte_size(max_bytes))));
      case PublicHttpError::Kind::kFailed: return Err(plain(store_fetch_transport_error(path, e.text)));
    }
  }
  PublicHttpResponse response = std::move(answer).value();
  if (response.status >= 200 && response.status <= 299) return response;
  const std::string host = host_of(access.store.origin);
  std::optional<std::string_view> retry_after;
  // A view into `response`, which has to stay alive until the error below is built.
  if (response.retry_after) retry_after = *response.retry_after;
  CoreError error;
  // A redirect is an error here and its target is not requested.
  if (response.status >= 300 && response.status <= 399) {
    std::vector<std::string> details{status_failure_text(response.status, host)};
    if (retry_after) details.push_back("Retry-After: " + std::string(*retry_after));
    error = err_storeclient_fetch_redirect_rejected(path, std::move(details));
  } else {
    error = store_fetch_status_error(response.status, access.store.url, path, access.invite.has_value(), host,
                                     retry_after)
                .error();
  }
  return Err(StoreFetchError{response.rate_limit, std::move(error), response.status});
}

Result<json::Value, StoreFetchError> read_store_json(std::string_view path, std::string_view body) {
  auto document = json::parse(body);
  if (!document) return Err(plain(err_storeclient_json_invalid(path, document.error().text())));
  // A top-level array or scalar counts as having no "format".
  const json::Value* format = document->is_object() ? document->find("format") : nullptr;
  if (format == nullptr || !format->is_uint() || format->as_uint() == 0) {
    return Err(plain(err_storeclient_json_invalid(path, std::nullopt)));
  }
  if (format->as_uint() >= 2) return Err(plain(err_storeclient_format_unsupported(format->as_uint())));
  return std::move(document).value();
}

Result<ManifestRead, StoreFetchError> read_store_manifest(const StoreAccess& access, std::string_view path) {
  QV_TRY_ASSIGN(PublicHttpResponse response, store_fetch(access, path, kStoreManifestMaxBytes));
  QV_TRY_ASSIGN(json::Value document, read_store_json(path, response.body));
  QV_TRY_ASSIGN(Manifest manifest, decode_store_record<Manifest>(path, document));
  // The body is moved out last, because the parsing above still reads it.
  return ManifestRead{std::move(manifest), std::move(response.body)};
}

}  // namespace qv::store
