// Base64 against the published test vectors and over bytes of every value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/base64.h"

namespace qv::text {
namespace {

// The lengths 0 to 6 cover whole groups and both kinds of padding.
TEST(Base64, PublishedVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base64_encode(in), want) << in;
}

TEST(Base64, HighBytesUseTheLastLettersOfTheAlphabet) {
  // 24 set bits are the index 63 four times.
  EXPECT_EQ(base64_encode(std::string("\xff\xff\xff", 3)), "////");
  // 0xfbefbe is the bit pattern 111110 four times, the index 62.
  EXPECT_EQ(base64_encode(std::string("\xfb\xef\xbe", 3)), "++++");
  // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
  EXPECT_EQ(base64_encode(std::string("\0\0\0\0", 4)), "AAAAAA==");
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text = base64_encode(all);
  // 256 bytes are 85 whole groups and one byte over: 86 * 4 = 344 characters, the last two of them
  // padding.
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
}

TEST(Base64, UrlFormSwapsTheTwoLettersAndDropsThePadding) {
  // 32 zero bytes would be 44 characters with one "=", so 43 remain without it.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {std::string("\xff\xff\xff", 3), "____"},
      {std::string("\xfb\xef\xbe", 3), "----"}, {std::string(32, '\0'), std::string(43, 'A')},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base64url_encode(in), want) << in;
}

}  // namespace
}  // namespace qv::text
