#pragma once
// Digests that tests expect, worked out apart from the project's own digest code (by OpenSSL's EVP
// interface), so that a fault there does not agree with itself.
//
//   EXPECT_EQ(manifest_entry.sha256, test_support::reference_sha256_hex(file_bytes));

#include <string>
#include <string_view>

namespace qv::test_support {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string reference_sha256_hex(std::string_view bytes);

}  // namespace qv::test_support
