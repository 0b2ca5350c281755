#pragma once
// App client HTTP requests, public reads and client blobs: the failure of a public HTTP request, the read's
// cause texts, request limits and the blob steps' choice by I/O error kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv {

// Why a public HTTP request made for an app failed.
struct PublicHttpFailure {
  enum class Kind : std::uint8_t {
    AddressNotAllowed,  // the address or path is not allowed by the permission
    PrivateAddress,     // the name resolved to an address that is not public
    Transport,          // sending the request or reading its answer failed; `text` says how
    ResponseTooLarge,   // the answer exceeded its limit
  };
  Kind kind;
  std::string text;
};

// "client.http_request": the entry of the failure. Only a transport failure carries details: "원인: {}" and,
// when `host` is present, "호스트: {}". A refused address names the path cut before its first "?" or "#".
CoreError client_http_request_error(std::string_view path, std::optional<std::string_view> host,
                                    const PublicHttpFailure& failure);
// "client.http_read": DATA_CLIENT_HTTP_READ_FAILED with the whole path; details: the cause text, then
// "호스트: {}" when `host` is present.
CoreError client_http_read_error(std::string_view path, std::optional<std::string_view> host,
                                 std::string_view cause);
// The cause text of the public read for each failure.
std::string public_read_cause_text(const PublicHttpFailure& failure);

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
