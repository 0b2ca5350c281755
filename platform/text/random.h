#pragma once
// Random bytes from the kernel's secure source and the texts made of them: hex names and tokens,
// Base64url tokens (version-4 UUIDs are in uuid.h). Every name or token that must not be guessed, or
// must not collide with one made elsewhere, is drawn here.

#include <cstddef>
#include <span>
#include <string>

namespace qv::text {

// Fills `out` from the kernel's secure random source. A system without one ends the process: no sound
// token can be handed out then.
void random_bytes(std::span<unsigned char> out);

// `bytes` random bytes as 2 × `bytes` lower-case hex digits.
std::string random_hex(std::size_t bytes);

// `bytes` random bytes in the URL-safe Base64 alphabet without padding.
std::string random_base64url(std::size_t bytes);

}  // namespace qv::text
