// Random names and tokens: the length asked for, only the digits of their alphabet, every digit used,
// and no two draws alike.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text/random.h"
#include "platform/text/uuid.h"

namespace qv::text {
namespace {

// Hex doubles the byte count. Base64url has the padded length less the padding: 8 bytes make 12
// characters with one "=", so 11 remain, while 48 bytes fill their groups and keep all 64.
TEST(Random, HexAndBase64urlTextsHaveTheirLengthAndAlphabet) {
  const struct {
    std::size_t bytes;
    std::size_t hex;
    std::size_t base64url;
  } cases[] = {{0, 0, 0}, {1, 2, 2}, {8, 16, 11}, {16, 32, 22}, {32, 64, 43}, {48, 96, 64}};
  for (const auto& c : cases) {
    // Names the byte count of the row in a failure message.
    SCOPED_TRACE(c.bytes);
    const std::string hex = random_hex(c.bytes);
    EXPECT_EQ(hex.size(), c.hex);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    const std::string token = random_base64url(c.bytes);
    EXPECT_EQ(token.size(), c.base64url);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
  }
}

TEST(Random, DrawsDifferAndUseEveryDigit) {
  // One set serves all three kinds of text: their lengths are 32, 22 and 36, so only two draws of
  // the same kind could ever be equal.
  std::set<std::string> seen;
  std::set<char> digits;
  for (int i = 0; i < 200; ++i) {
    const std::string hex = random_hex(16);
    EXPECT_TRUE(seen.insert(hex).second) << "drawn twice: " << hex;
    digits.insert(hex.begin(), hex.end());
    EXPECT_TRUE(seen.insert(random_base64url(16)).second);
    EXPECT_TRUE(seen.insert(uuid_v4()).second);
  }
  // 200 draws of 32 digits are 6400 digits, so a digit missing by chance is practically
  // impossible.
  EXPECT_EQ(digits.size(), 16u) << "both halves of each byte are written";
}

}  // namespace
}  // namespace qv::text
