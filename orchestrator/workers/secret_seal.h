#pragma once
// Sealing of worker secret values at rest: XChaCha20-Poly1305 under a per-user key kept in a file of
// the data folder (created with mode 0600 on first use). The sealed text is "qvseal1:" followed by
// base64 (URL-safe, unpadded) of the nonce and the ciphertext. The place of the value (account, app,
// secret) is bound as associated data, so a sealed value copied to another row does not open.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace qv::workers {

inline constexpr std::string_view kSealedPrefix = "qvseal1:";

// 32 random bytes from the system's source in URL-safe Base64 without padding (43 characters): the
// bearer token of one run's bridge.
std::string random_token();

class SecretSealer {
 public:
  // Reads the key file, or creates it with a fresh random key when it does not exist. The error text
  // names the failure, never the key.
  static Result<SecretSealer, std::string> from_key_file(const std::filesystem::path& key_file);
  // A key that lives only as long as this process (a server without a database file).
  static SecretSealer ephemeral();

  std::string seal(std::string_view value, std::string_view account_id, std::string_view app_id,
                   std::string_view secret_id) const;
  // The value that was sealed. A stored text without the sealed prefix is an older plain value and
  // is returned unchanged. The error text says why the value does not open.
  Result<std::string, std::string> open(std::string_view stored, std::string_view account_id,
                                        std::string_view app_id, std::string_view secret_id) const;

 private:
  SecretSealer() = default;
  std::array<unsigned char, 32> key_{};
};

}  // namespace qv::workers
