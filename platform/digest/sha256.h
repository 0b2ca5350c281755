#pragma once
// The SHA-256 of bytes as 64 lower-case hex digits: asset and file digests, ETags, storage revisions,
// names derived from ids.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::digest {

std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace qv::digest
