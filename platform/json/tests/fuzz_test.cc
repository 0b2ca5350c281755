// Random and mutated inputs: the reader must either parse or fail with a positioned ParseError, never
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
    R"({"a long key, longer than sixteen bytes":["a long plain string value","then one with an \"escape\" late",)"
    R"("\u0041\u00e9 early escapes, then a long plain tail"], "k" : [ true , false , null ] , "n":-12.5e+3})",
};

// Reads one value through the pull interface, building what parse() would: objects keep a repeated key at
// its first place with its last value.
Value pull_value(TextReader& in) {
  switch (in.peek_event()) {
    case Event::Null: in.read_null(); return Value();
    case Event::True:
    case Event::False: return Value(in.read_bool());
    case Event::Number: return in.read_number().to_value();
    case Event::String: return Value(in.read_string());
    case Event::BeginArray: {
      Value a = Value::array();
      in.begin_array();
      while (in.next_element()) a.push_back(pull_value(in));
      return a;
    }
    case Event::BeginObject: {
      Value o = Value::object();
      in.begin_object();
      std::string_view key;
      while (in.next_key(key)) {
        std::string k(key);
        in.expect_colon();
        o.set(k, pull_value(in));
      }
      return o;
    }
    default: return in.read_value();  // fails: "expected value" or "EOF while parsing a value"
  }
}

// The pull interface and parse() accept the same texts, giving the same values or the same error texts.
void check_pull_agrees(const std::string& input) {
  auto parsed = parse(input);
  TextReader in(input);
  try {
    Value v = pull_value(in);
    in.finish();
    ASSERT_TRUE(parsed) << input << "\npull read it, parse: " << parsed.error().text();
    EXPECT_EQ(v, (*parsed)) << input;
  } catch (const ParseError& e) {
    ASSERT_FALSE(parsed) << input << "\npull: " << e.text();
    EXPECT_EQ(e.text(), parsed.error().text()) << input;
  }
}

void check_one(const std::string& input) {
  check_pull_agrees(input);
  check_pull_agrees(input + std::string(20, ' '));  // room for the whole-word paths near the end
  auto r = parse(input);
  if (!r) {
    EXPECT_GE(r.error().line(), 1u) << input;
    EXPECT_FALSE(r.error().message().empty());
    // Skipping must not crash either, and agrees that the text is not one clean value when it fails.
    TextReader skipper(input);
    try {
      skipper.skip_value();
      skipper.finish();
    } catch (const ParseError&) {
    }
    return;
  }
  std::string text = to_string((*r));
  auto again = parse(text);
  ASSERT_TRUE(again) << text;
  EXPECT_EQ((*again), (*r)) << text;
  EXPECT_EQ(to_string((*again)), text);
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
