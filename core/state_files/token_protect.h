#pragma once
// Protection of the device's access token at rest: XSalsa20-Poly1305 (libsodium secretbox) under a
// per-user key kept in "core-secret.key" in the core's data folder (mode 0600, created on first use).
// A protected text is "qvprot1:" followed by base64 (URL-safe, unpadded) of the nonce and the
// ciphertext; a copied file is of no use without the key file.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace qv::core {

inline constexpr std::string_view kProtectedPrefix = "qvprot1:";

class TokenProtector {
 public:
  // Reads the key file, or creates it; refuses a key file that others may read. The error text names
  // the failure, never the key.
  static Result<TokenProtector, std::string> for_folder(const std::filesystem::path& folder);

  std::string protect(std::string_view token) const;
  // The plain token; a text without the prefix is a plain token written by hand and is returned as it is.
  Result<std::string, std::string> unprotect(std::string_view stored) const;

 private:
  TokenProtector() = default;
  std::array<unsigned char, 32> key_{};
};

}  // namespace qv::core
