#pragma once
// Choosers of the store client's errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv {

// The error of a store answer's status (success for 2xx and 3xx): 401 and 403 "invite invalid" when an invite
// code was sent, else "invite required"; 404 "not found"; every other "rejected". Details: "파일: {}" (only
// for "rejected"), "HTTP {}; host={}", and "Retry-After: {}" when the answer carried that header.
Result<void, CoreError> store_fetch_status_error(std::uint32_t status, std::string_view store, std::string_view path,
                                                 bool invite_sent, std::optional<std::string_view> host,
                                                 std::optional<std::string_view> retry_after);

// The request failed before an answer arrived: details "파일: {}" and "원인: {}".
CoreError store_fetch_transport_error(std::string_view path, std::string_view cause);

// A store image's format is not accepted: without a content check failure no details, else the check's
// message alone (its id, kind and details are dropped).
CoreError store_media_format_error(std::string_view path, const std::optional<CoreError>& check_failure);

inline constexpr std::uint64_t kStoreImageMaxBytes = 20 * 1024 * 1024;
inline constexpr std::uint64_t kStoreScreenshotMaxBytes = 2 * 1024 * 1024;

// A store image path whose fourth "/"-separated segment is exactly "screenshots".
bool store_image_is_screenshot(std::string_view path);
// 2 MiB for a screenshot, else 20 MiB.
std::uint64_t store_image_limit(std::string_view path);
// The Content-Type cut at the first ";" and trimmed is exactly "image/svg+xml".
bool content_type_is_svg(std::string_view content_type);

// The kinds of store images, numbered as the asset content check numbers its formats.
enum class StoreImageKind : std::uint8_t { Svg = 1, Png = 2, Webp = 3 };

// The kind of a fetched store image: PNG or WebP as recognised from its leading bytes (`by_bytes`, none
// for any other or no recognised format); otherwise SVG when the path is not a screenshot and the
// Content-Type says so; otherwise none (STORECLIENT_MEDIA_FORMAT_INVALID without details).
std::optional<StoreImageKind> store_image_kind(std::string_view path, std::optional<StoreImageKind> by_bytes,
                                               std::optional<std::string_view> content_type);
std::string_view store_image_mime(StoreImageKind kind);

}  // namespace qv
