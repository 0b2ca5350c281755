/*
 * Refuses a shared view whose text or Base64 image is over its limit, testing the text first, so a
 * view that breaks both limits reports only the text.
 */
#include "contract/error/share.h"

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"

namespace qv {

Result<void, CoreError> check_share_view(std::uint64_t text_bytes, std::optional<std::uint64_t> image_base64_chars,
                                          std::string_view window_id) {
  if (text_bytes > kShareTextMaxBytes) {
    return Err(err_share_view_text_too_large(format_byte_size(kShareTextMaxBytes), window_id));
  }
  // The comparison counts Base64 characters (at most 13981016), while the message names the
  // decoded 10 MiB.
  if (image_base64_chars && *image_base64_chars > kShareImageMaxBase64) {
    return Err(err_share_view_image_too_large(format_byte_size(kShareImageMaxBytes), window_id));
  }
  return Ok();
}

}  // namespace qv
