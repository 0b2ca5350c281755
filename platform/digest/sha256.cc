/*
 * Hashes the whole input in one call and hex-encodes the raw digest; both overloads agree on equal
 * bytes.
 */
#include "platform/digest/sha256.h"

#include <openssl/sha.h>

#include "platform/text/hex.h"

namespace qv::digest {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  // The explicit length keeps zero bytes in the digest.
  return text::to_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qv::digest
