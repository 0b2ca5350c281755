#pragma once
// Small pieces of the comment code: the latest-reply column of a comment row and the check of a
// comment's captured picture.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/comments/comment_records.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/readers.h"
#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/sql/error.h"

namespace qv::storage {

// The column's JSON object as a reply; any fault is `conversion_failed` for column 19.
Result<comments::AppCommentReply, sql::DbError> parse_comment_last_reply(std::string text);

using comments::AppCommentCaptureSurface;
using comments::AppCommentImage;
using comments::AppCommentImageMeta;
using comments::AppCommentRect;

inline constexpr std::uint64_t kCommentImageMaxBytes = 20971520;
inline constexpr std::uint64_t kCommentImageMaxBase64 = 27962028;

// None without a picture; the PNG bytes when they decode, are a PNG and match the metadata.
Result<std::optional<std::vector<std::uint8_t>>, CoreError> decode_comment_image(
    const std::optional<AppCommentImage>& image);

}  // namespace qv::storage
