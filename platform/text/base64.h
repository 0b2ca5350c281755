#pragma once
// Base64 of bytes in the standard alphabet with "=" padding and no line breaks, as JSON bodies and
// MCP contents carry pictures and files.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::text {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// The URL-safe alphabet ("-" and "_" for "+" and "/") without padding, as tokens and PKCE values are written.
std::string base64url_encode(std::string_view bytes);

}  // namespace qv::text
