/*
 * Chooses the store client's errors and the limits and types of store images. A status or
 * transport failure becomes an entry with its detail lines. For images the path alone tells a
 * screenshot from other pictures, and that answer sets both the size limit and whether SVG is
 * accepted.
 */
#include "contract/error/store_client.h"

#include <vector>

#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"

namespace qv {
namespace {

std::string_view trim_ascii(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<void, CoreError> store_fetch_status_error(std::uint32_t status, std::string_view store, std::string_view path,
                                                 bool invite_sent, std::optional<std::string_view> host,
                                                 std::optional<std::string_view> retry_after) {
  if (status >= 200 && status <= 399) return Ok();
  std::vector<std::string> details;
  // The 401, 403 and 404 entries take the path as an argument of their own; the rejected entry
  // gets only the details, so the path has to go in there, as the first line.
  const bool rejected = status != 401 && status != 403 && status != 404;
  if (rejected) details.push_back("파일: " + std::string(path));
  details.push_back(status_failure_text(status, host));
  if (retry_after) details.push_back("Retry-After: " + std::string(*retry_after));
  if (status == 401 || status == 403) {
    if (invite_sent) return Err(err_storeclient_fetch_invite_invalid(path, std::move(details)));
    return Err(err_storeclient_fetch_invite_required(store, path, std::move(details)));
  }
  if (status == 404) return Err(err_storeclient_fetch_not_found(path, std::move(details)));
  return Err(err_storeclient_fetch_http_rejected(std::move(details)));
}

CoreError store_fetch_transport_error(std::string_view path, std::string_view cause) {
  return err_storeclient_fetch_transport_failed({"파일: " + std::string(path), "원인: " + std::string(cause)});
}

CoreError store_media_format_error(std::string_view path, const std::optional<CoreError>& check_failure) {
  if (!check_failure) return err_storeclient_media_format_invalid(path, std::nullopt);
  return err_storeclient_media_format_invalid(path, check_failure->message);
}

bool store_image_is_screenshot(std::string_view path) {
  // Steps over three slashes to reach the fourth segment. "a/b/c/screenshots/1.png" gives start =
  // 6 and end = 17, so the 11 characters between are compared. A leading "/" counts as an empty
  // first segment.
  std::size_t start = 0;
  for (int segment = 0; segment < 3; ++segment) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
  const std::size_t end = path.find('/', start);
  return path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "screenshots";
}

std::uint64_t store_image_limit(std::string_view path) {
  return store_image_is_screenshot(path) ? kStoreScreenshotMaxBytes : kStoreImageMaxBytes;
}

bool content_type_is_svg(std::string_view content_type) {
  // Without a ";" find gives npos and substr keeps the whole text. The comparison is
  // case-sensitive, so "Image/SVG+xml" does not match.
  return trim_ascii(content_type.substr(0, content_type.find(';'))) == "image/svg+xml";
}

std::optional<StoreImageKind> store_image_kind(std::string_view path, std::optional<StoreImageKind> by_bytes,
                                               std::optional<std::string_view> content_type) {
  // An empty by_bytes equals neither value and falls through, as does Svg, which is accepted only
  // by the path and header test below.
  if (by_bytes == StoreImageKind::Png || by_bytes == StoreImageKind::Webp) return by_bytes;
  if (!store_image_is_screenshot(path) && content_type && content_type_is_svg(*content_type)) {
    return StoreImageKind::Svg;
  }
  return std::nullopt;
}

std::string_view store_image_mime(StoreImageKind kind) {
  switch (kind) {
    case StoreImageKind::Svg: return "image/svg+xml";
    case StoreImageKind::Png: return "image/png";
    // WebP shares the return after the switch, which also gives the function a result for a value
    // outside the enum.
    case StoreImageKind::Webp: break;
  }
  return "image/webp";
}

}  // namespace qv
