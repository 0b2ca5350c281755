#pragma once
// App client HTTP requests and client blobs: the path a refused request names, request limits and the
// blob steps' choice by I/O error kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv {

// `path` cut before its first "?" or "#" (the whole path when it has neither).
std::string_view path_before_query(std::string_view path);

// Limits of "client.http_request"; a value equal to the limit passes.
inline constexpr std::size_t kClientHttpHeaderCountLimit = 32;
inline constexpr std::size_t kClientHttpHeaderValueLimit = 8192;
inline constexpr std::uint64_t kClientHttpBodyLimit = 16777216;
inline constexpr std::uint64_t kClientHttpResponseLimit = 16777216;
Result<void, CoreError> client_http_header_count_error(std::size_t count);
Result<void, CoreError> client_http_header_value_size_error(std::string_view name, std::string_view value);
Result<void, CoreError> client_http_body_size_error(std::uint64_t size);


// The steps of storing a client blob, each with a "not found" entry and a general I/O entry.
enum class ClientBlobStep : std::uint8_t { InputOpen, TempCreate, Copy, Rename };
// The step's _NOT_FOUND entry when the I/O error is of kind "not found", its other entry otherwise; the
// I/O error's text is the one detail line.
CoreError client_blob_io_error(ClientBlobStep step, std::string_view key, const IoError& error);

}  // namespace qv
