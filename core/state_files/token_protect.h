#pragma once
// Protection of the device's access token at rest: XSalsa20-Poly1305 (libsodium secretbox) under a
// per-user key kept in "core-secret.key" in the core's data folder (mode 0600, created on first use).
// A protected text is "qvprot1:" followed by base64 (URL-safe, unpadded) of the nonce and the
// ciphertext; a copied file is of no use without the key file.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv::core {

inline constexpr std::string_view kProtectedPrefix = "qvprot1:";

class TokenProtector {
 public:
  // Reads the key file, or creates it; refuses a key file that others may read. The error text names
  // the failure, never the key.
  static Result<TokenProtector, std::string> for_folder(const std::filesystem::path& folder);
  // The same, telling a key file that is there but could not be read now (no free descriptor, an I/O
  // error: `unreadable` holds the system's error number) from one that is missing or does not hold a key.
  static Result<TokenProtector, std::string> for_folder(const std::filesystem::path& folder,
                                                        std::optional<IoError>& unreadable);
  // The same for a save: a key file that cannot be read or written fails as a file write does
  // (DESK_LOCAL_STATE_TEMP_WRITE_FAILED with the system's text: a full disk, no free descriptor).
  static Result<TokenProtector, CoreError> for_saving(const std::filesystem::path& folder);

  std::string protect(std::string_view token) const;
  // The plain token; a text without the prefix is a plain token written by hand and is returned as it is.
  Result<std::string, std::string> unprotect(std::string_view stored) const;

 private:
  TokenProtector() = default;
  // `os_code`: the system's error number when a file operation failed, else 0; `unreadable` when the key
  // file is there and reading it failed so.
  static Result<TokenProtector, std::string> open_key(const std::filesystem::path& folder, int& os_code,
                                                      bool& unreadable);
  std::array<unsigned char, 32> key_{};
};

}  // namespace qv::core
