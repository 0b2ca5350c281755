/*
 * Rebuilds a comment's latest reply from JSON text and turns a captured picture from base64 into
 * checked PNG bytes. The picture passes the cheapest test first: text length, then decoding,
 * decoded size, PNG content and agreement with the metadata. The first failure ends the check, so
 * later steps can rely on the earlier ones.
 */
#include "orchestrator/storage/comment_support.h"

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "data/asset_validation.h"

namespace qv::storage {
namespace {

// Reads big-endian and checks no bounds: the caller must make sure that at + 3 lies inside b.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

}  // namespace

Result<comments::AppCommentReply, sql::DbError> parse_comment_last_reply(std::string text) {
  auto reply = codec::from_text<comments::AppCommentReply>(text);
  if (!reply) return Err(sql::conversion_failed_error("Text", 19, reply.error().text()));
  return std::move(reply).value();
}

Result<std::optional<std::vector<std::uint8_t>>, CoreError> decode_comment_image(
    const std::optional<AppCommentImage>& image) {
  using Out = std::optional<std::vector<std::uint8_t>>;
  if (!image) return Out();
  const std::string limit = format_byte_size(kCommentImageMaxBytes);
  if (image->image_base64.size() > kCommentImageMaxBase64) return Err(err_comment_create_image_too_large(limit));
  auto bytes = data::decode_base64_strict(image->image_base64);
  if (!bytes) return Err(err_comment_create_image_invalid());
  // The text limit alone is not exact: 27962028 characters without padding decode to 20971521
  // bytes, one over the limit.
  if (bytes->size() > kCommentImageMaxBytes) return Err(err_comment_create_image_too_large(limit));
  std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!data::validate_asset_content(decl::AssetFormat::Png, view)) return Err(err_comment_create_image_invalid());
  // The length test must stay first, since the second be32 call reads bytes 20 to 23. A PNG's IHDR
  // chunk holds the width at offset 16 and the height at 20.
  if (bytes->size() < 24 || be32(*bytes, 16) != image->meta.width || be32(*bytes, 20) != image->meta.height ||
      bytes->size() != image->meta.byte_size) {
    return Err(err_comment_create_image_invalid());
  }
  return Out(std::move(bytes).value());
}

}  // namespace qv::storage
