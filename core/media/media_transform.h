#pragma once
// MIME types of media names, the raster test, shrinking an entry to a size and the reply's payload.

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/core_request/reply_records.h"
#include "contract/error/core_error.h"
#include "core/media/media_cache.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::media {

// The type the text after the last "." implies (the whole text without one), "application/octet-stream"
// for anything the table does not know.
std::string media_mime_type(std::string_view name);
// "image/jpeg", "image/png", "image/gif" or "image/webp" (before any ";" parameter, trimmed, exact case).
bool is_raster_image_mime(std::string_view mime);
// Width and height from the header of a raster image; none otherwise.
void fill_dimensions(MediaEntry& entry);
// Fits the image into max_px x max_px with Lanczos3 (never enlarged) and encodes it: JPEG at quality 85
// when every pixel is opaque, PNG otherwise. Other types and animated GIFs come back unchanged.
Result<MediaEntry, CoreError> resize_media_image(const MediaEntry& entry, std::uint32_t max_px,
                                                 std::string_view label);
// {"mime","data_base64","width","height"}.
core_request::MediaData media_payload(const MediaEntry& entry);

}  // namespace qv::media
