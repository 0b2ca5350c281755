#pragma once
// Size checks of a shared view.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv {

inline constexpr std::uint64_t kShareTextMaxBytes = 16 * 1024;
inline constexpr std::uint64_t kShareImageMaxBytes = 10 * 1024 * 1024;
// The Base64 length of 10 MiB: the longest accepted image text.
inline constexpr std::uint64_t kShareImageMaxBase64 = (kShareImageMaxBytes + 2) / 3 * 4;

// A shared text over 16 KiB, or an image text longer than the Base64 form of 10 MiB, is refused;
// a view without an image is never refused for its image.
Result<void, CoreError> check_share_view(std::uint64_t text_bytes, std::optional<std::uint64_t> image_base64_chars,
                                          std::string_view window_id);

}  // namespace qv
