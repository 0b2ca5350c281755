/*
 * Builds the text shown for a refused preflight, picks between the "not found" and the general
 * entry for failed blob access, and enforces the size limit on loaded media.
 */
#include "contract/error/media.h"

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"

namespace qv {

std::string preflight_request_text(std::optional<std::string_view> method, std::optional<std::string_view> headers) {
  std::string out = "메서드 ";
  // Only an absent value gets the placeholder; a present but empty one is shown as empty.
  out += method ? *method : std::string_view("(없음)");
  out += ", 헤더 ";
  out += headers ? *headers : std::string_view("(없음)");
  return out;
}

CoreError media_blob_metadata_error(std::string_view key, const IoError& error) {
  return io_error_is_not_found(error) ? err_media_blob_metadata_not_found(key, error)
                                      : err_media_blob_metadata_failed(key, error);
}

CoreError media_blob_read_error(std::string_view key, const IoError& error) {
  return io_error_is_not_found(error) ? err_media_blob_read_not_found(key, error) : err_media_blob_read_failed(key, error);
}

Result<void, CoreError> media_data_size_error(std::string_view media, std::uint64_t bytes) {
  // The limit itself is allowed: 20971520 bytes pass, 20971521 fail.
  if (bytes <= kMediaLoadMaxBytes) return Ok();
  return Err(err_media_load_data_too_large(format_byte_size(kMediaLoadMaxBytes), media));
}

}  // namespace qv
