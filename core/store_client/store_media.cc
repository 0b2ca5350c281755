/*
 * Checks references to store pictures and downloads the pictures. resolve_store_media works on the
 * text of a reference alone and gives the normalized server and a key. fetch_store_media makes the
 * request, settles the format from the path, the first bytes and the declared type, and then
 * validates the content against that format.
 */
#include "core/store_client/store_media.h"

#include <charconv>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/error/store_client.h"
#include "data/asset_validation.h"

namespace qv::store {

namespace {

// Empty pieces are kept, so "a//b" gives three parts; the views point into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// An unsigned 32-bit decimal number other than 0, an optional leading "+" allowed.
bool is_release_number(std::string_view s) {
  // from_chars accepts no "+", so one is removed here; "++3" still fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // "12a" stops before the end and 4294967296 overflows, so both are refused.
  return ec == std::errc() && end == s.data() + s.size() && n != 0;
}

std::optional<StoreImageKind> kind_by_bytes(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return StoreImageKind::Png;
  // The size test keeps substr in range; the four bytes between the two marks are not compared.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return StoreImageKind::Webp;
  return std::nullopt;
}

StoreFetchError plain(CoreError e) { return StoreFetchError{std::nullopt, std::move(e), std::nullopt}; }

}  // namespace

Result<StoreMediaSource, CoreError> resolve_store_media(const def::ResourceMediaRef& ref) {
  auto server = ref.query.find("server");
  if (ref.query.size() != 1 || server == ref.query.end()) return Err(err_storeclient_media_query_invalid());
  QV_TRY_ASSIGN(StoreUrl store, normalize_store_url(server->second));
  QV_TRY(store_join_path(store, ref.path));
  const std::vector<std::string_view> parts = split(ref.path, '/');
  // "apps/x/3/screenshots/a.png" has 5 parts, "apps/x/3/assets/icon/1" has 6.
  const bool screenshot = parts.size() == 5 && parts[3] == "screenshots";
  const bool asset = parts.size() == 6 && parts[3] == "assets";
  // The shape is tested first, which guarantees that parts 0 to 2 exist.
  if ((!screenshot && !asset) || parts[0] != "apps" || parts[1].empty() || !is_release_number(parts[2])) {
    return Err(store_path_outside_error(ref.path));
  }
  return StoreMediaSource{store.url, "store:" + store.url + ":" + ref.path};
}

Result<StorePicture, StoreFetchError> fetch_store_media(const StoreAccess& access, std::string_view path) {
  QV_TRY_ASSIGN(PublicHttpResponse response, store_fetch(access, path, store_image_limit(path)));
  std::optional<std::string_view> content_type;
  if (!response.content_type.empty()) content_type = response.content_type;
  auto kind = store_image_kind(path, kind_by_bytes(response.body), content_type);
  if (!kind) return Err(plain(store_media_format_error(path, std::nullopt)));
  // The cast relies on StoreImageKind having the same numbers as the asset format codes.
  auto format = decl::asset_format_from_code(static_cast<std::uint8_t>(*kind));
  if (!format) return Err(plain(store_media_format_error(path, std::nullopt)));
  if (auto checked = data::validate_asset_content(*format, response.body); !checked) {
    return Err(plain(store_media_format_error(path, checked.error())));
  }
  return StorePicture{std::string(store_image_mime(*kind)), std::move(response.body)};
}

}  // namespace qv::store
