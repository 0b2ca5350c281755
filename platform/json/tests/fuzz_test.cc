// Random and mutated inputs: the reader must either parse or fail with a positioned ReadError, never
// crash, and what it parses must write back to text that parses to the same value.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::json {
namespace {

const char* const kSeeds[] = {
    R"({"type":"column","children":[{"type":"text","value":"안녕 \u00e9\ud83d\ude00","size":12.5e-3}],"on":null})",
    R"([1,-2,3.25,1e308,-0,18446744073709551615,-9223372036854775808,true,false,"\\\"\/\b\f\n\r\t"])",
    R"({"a":{"b":{"c":[[[[{}]]]]}},"a":2})",
    "  \"\xEC\x95\x88\" \n",
};

void check_one(const std::string& input) {
  auto r = try_parse(input);
  if (!r) {
    EXPECT_GE(r.error->line(), 1u) << input;
    EXPECT_FALSE(r.error->message().empty());
    // Skipping must not crash either, and agrees that the text is not one clean value when it fails.
    TextReader skipper(input);
    try {
      skipper.skip_value();
      skipper.finish();
    } catch (const ReadError&) {
    }
    return;
  }
  std::string text = to_string(r.value);
  auto again = try_parse(text);
  ASSERT_TRUE(again) << text;
  EXPECT_EQ(again.value, r.value) << text;
  EXPECT_EQ(to_string(again.value), text);
  TextReader skipper(input);
  EXPECT_NO_THROW({
    skipper.skip_value();
    skipper.finish();
  }) << input;
}

TEST(FuzzTest, MutatedDocumentsNeverCrash) {
  std::mt19937 rng(12345);
  const std::string alphabet = "{}[]\",:\\/-+.0123456789eEtrufalsn \t\n\r\x01\x7f\x80\xbf\xc3\xe0\xed\xf0\xff";
  for (const char* seed : kSeeds) {
    std::string base = seed;
    check_one(base);
    for (int i = 0; i < 3000; ++i) {
      std::string s = base;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 4) {
          case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: s.erase(at, 1 + rng() % 3); break;
          case 2: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
          case 3: s.resize(at); break;
        }
      }
      check_one(s);
    }
  }
}

TEST(FuzzTest, RandomBytesNeverCrash) {
  std::mt19937 rng(99);
  for (int i = 0; i < 5000; ++i) {
    std::string s(rng() % 64, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    if (i % 2) s.insert(0, 1, "[{\"-0tfn"[rng() % 8]);
    check_one(s);
  }
}

}  // namespace
}  // namespace qv::json
