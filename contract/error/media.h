#pragma once
// Choosers of the media errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv {

// "메서드 {}, 헤더 {}" for a refused preflight, "(없음)" for what it does not name.
std::string preflight_request_text(std::optional<std::string_view> method, std::optional<std::string_view> headers);

// Reading a device-storage file's information failed: not found or failed, with the I/O text as detail.
CoreError media_blob_metadata_error(std::string_view key, const IoError& error);

// Reading a device-storage file's content failed: MEDIA_BLOB_READ_NOT_FOUND for an error of the kind
// "not found", MEDIA_BLOB_READ_FAILED otherwise; the I/O text is the one detail line.
CoreError media_blob_read_error(std::string_view key, const IoError& error);

inline constexpr std::uint64_t kMediaLoadMaxBytes = 20 * 1024 * 1024;

// Loaded media may hold at most 20 MiB ("20MB" in the message).
Result<void, CoreError> media_data_size_error(std::string_view media, std::uint64_t bytes);

}  // namespace qv
