/*
 * Checks the JSON reader against tables of exact results and against answers worked out another
 * way, such as strtod, std::from_chars and Value::set. Table inputs go through parse() or through
 * a TextReader driven call by call, and the result is folded into one string, so a single
 * comparison covers acceptance, value, message and position. The TextReader tests also pin the
 * order of calls a caller must keep: open a container, step to an element or key, read exactly one
 * value, step again. Random inputs come from generators with fixed seeds, so a failing input comes
 * back on the next run.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "platform/json/writer.h"

namespace qv::json {
namespace {

std::string error_of(std::string_view text) {
  auto r = parse(text);
  return r ? "OK " + to_string(*r) : r.error().text();
}

// The TextReader tables below reuse this type, but they write no value, so a success there is a
// bare "OK".
struct Case {
  std::string input;
  std::string expected;  // "OK <compact>" or the full error text
};

// Columns count from 1 and name the byte at which reading stopped; at the end of the text they
// equal the number of bytes on the last line, hence column 0 for an empty text or just after a
// newline. A bad UTF-8 sequence is reported at the closing quote, not where it stands: in `"\xFF"`
// the bad byte is column 2 and the error says 3. A control byte met before that quote is therefore
// reported instead of the bad sequence ahead of it.
TEST(ReaderTest, SyntaxErrorsCarryExactTextsAndPositions) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"[1] \n [2]", "trailing characters at line 2 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"[1,]]", "trailing comma at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},           // overlong
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},       // UTF-16 surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},   // beyond U+10FFFF
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},           // cut short
      {"\"\xFF\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"\xC3\xA9\", x]", "expected value at line 1 column 8"},  // columns count bytes
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.input), c.expected) << "input: " << c.input;
}

TEST(ReaderTest, AcceptsValidTexts) {
  const Case cases[] = {
      {" \t\r\n{ \"a\" : [ 1 , 2 ] } \n", "OK {\"a\":[1,2]}"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "OK \"\\\"\\\\/\\b\\f\\n\\r\\t\""},
      {"\"\\u00e9\\u00C9\"", "OK \"\xC3\xA9\xC3\x89\""},
      {"\"\\ud83d\\ude00\"", "OK \"\xF0\x9F\x98\x80\""},
      {"\"\xEC\x95\x88\xEB\x85\x95\x20\xF0\x9F\x98\x80\"", "OK \"\xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x98\x80\""},
      {"\"\x7F\"", "OK \"\x7F\""},
      {"[true,false,null]", "OK [true,false,null]"},
      {"[[],{}]", "OK [[],{}]"},
      {"1e-400", "OK 0.0"},
      {"-1e-400", "OK -0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.input), c.expected) << "input: " << c.input;
}

// Strings with bytes from 0x80 up read the same wherever they stand: followed by enough text for the
// 16-byte scans, or at the end where only the byte-wise scan runs. Errors keep their texts and positions.
TEST(ReaderTest, MultiByteStringsReadAlikeWithAndWithoutRoomAfterThem) {
  // Accepted and refused bodies stand together with no expected text, because the check compares
  // two reads of the same body. The literal with the lone continuation byte is split in two since
  // a hex escape would otherwise swallow the `cd` after it.
  const std::string bodies[] = {
      "\xEC\x95\x88\xEB\x85\x95 \xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94",  // Korean, three-byte sequences
      "caf\xC3\xA9 \xC3\xBC\xC3\x9F",                      // two-byte sequences
      "\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF\xC2\x80\xDF\xBF",  // edges of the accepted ranges
      std::string(13, 'a') + "\xEA\xB0\x80" + std::string(14, 'b') + "\xEA\xB0\x80",  // across 16-byte windows
      "\xF0\x9F\x98\x80 \xEC\x95\x88",                        // a four-byte sequence, then three bytes
      "\xEC\x95\x88\\n\xEC\x95\x88",                         // an escape after a sequence
      "\xE0\x80\x80",                                        // overlong three-byte form
      "\xC1\xBF",                                             // overlong two-byte form
      "\xED\xA0\x80",                                        // a surrogate
      "ab\x80" "cd",                                           // a lone continuation byte
      "\xE2\x82",                                             // cut short by the quote
      "\xE2\x28\xA1",                                        // an ASCII byte inside a sequence
      "\xEC\x95\x88\x01",                                    // a control byte after a sequence
      "\xF5\x80\x80\x80",                                    // no such lead byte
  };
  // Spaces after a complete value are legal and come after any position an error here can name, so
  // padding must change neither the value nor the error. Forty bytes leave room for more than two
  // 16-byte windows.
  const std::string room(40, ' ');
  for (const std::string& body : bodies) {
    // The body is tried as a whole text, as an array element and as an object key.
    for (const std::string& text : {"\"" + body + "\"", "[\"" + body + "\",1]", "{\"" + body + "\":1}"}) {
      EXPECT_EQ(error_of(text + room), error_of(text)) << "input: " << text;
    }
    {
      // The pull reader's string read takes the same path.
      const std::string text = "\"" + body + "\"";
      const std::string padded = text + room;
      TextReader near(text), far(padded);
      std::string a, b;
      try {
        // The string or the error text lands in the same variable, so one reader failing where the
        // other succeeds shows up as a plain mismatch.
        a = std::string(near.read_string());
      } catch (const ParseError& e) {
        a = e.text();
      }
      try {
        b = std::string(far.read_string());
      } catch (const ParseError& e) {
        b = e.text();
      }
      EXPECT_EQ(a, b) << "input: " << text;
    }
  }
}

// An integer stays exact while it fits: up to 2^64-1 as Uint, and down to -2^63 as Int when
// negative. One step past either end turns it into a Double. A fraction or an exponent makes a
// Double even for a whole number, so `1e2` is written `100.0`, and `-0` is a Double because an
// integer zero could not keep the sign.
TEST(ReaderTest, NumberKinds) {
  struct NumCase {
    const char* text;
    Kind kind;
    std::string written;
  };
  const NumCase cases[] = {
      {"0", Kind::Uint, "0"},
      {"18446744073709551615", Kind::Uint, "18446744073709551615"},
      {"18446744073709551616", Kind::Double, "1.8446744073709552e+19"},
      {"-1", Kind::Int, "-1"},
      {"-9223372036854775808", Kind::Int, "-9223372036854775808"},
      {"-9223372036854775809", Kind::Double, "-9.223372036854776e+18"},
      {"-0", Kind::Double, "-0.0"},
      {"1.0", Kind::Double, "1.0"},
      {"1e2", Kind::Double, "100.0"},
      {"1E+2", Kind::Double, "100.0"},
      {"2.5e-3", Kind::Double, "0.0025"},
      {"123456789012345678901234567890", Kind::Double, "1.2345678901234568e+29"},
  };
  for (const NumCase& c : cases) {
    Value v = parse(c.text).value();
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    EXPECT_EQ(to_string(v), c.written) << c.text;
  }
}

TEST(ReaderTest, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  Value v = parse(R"({"b":1,"a":2,"b":3})").value();
  EXPECT_EQ(to_string(v), R"({"b":3,"a":2})");

  // Large objects take the hashed path; same rule.
  std::string text = "{";
  // The loop leaves a comma after the last member, so the piece appended next has to start with
  // another member. The text then holds 42 members, of which the 40 distinct keys remain.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"last\",\"k39\":null}";
  Value big = parse(text).value();
  ASSERT_EQ(big.size(), 40u);
  // The repeat of `k3` came after forty other members, yet its value has to land at index 3, where
  // the key first stood.
  EXPECT_EQ(big.members()[3].key(), "k3");
  EXPECT_EQ(big.members()[3].value, Value("last"));
  EXPECT_TRUE(big.at("k39").is_null());
  EXPECT_EQ(big.at("k20"), Value(20));

  // KeepAll turns the merging off: both entries survive in order, so the written text equals the
  // input.
  TextReader keep(R"({"a":1,"a":2})");
  EXPECT_EQ(to_string(keep.read_value(Duplicates::KeepAll)), R"({"a":1,"a":2})");

  // The same key written plainly and with escapes, short and long, with the text going on after it or not.
  for (const char* key : {"ab", "abcdefgh", "abcdefghijklmn", "abcdefghijklmno"}) {
    std::string k = key;
    std::string escaped = "\\u0061" + k.substr(1);
    for (const std::string& tail : {std::string(), std::string(20, ' ')}) {
      // Three members share one decoded key and collapse into a single entry. For `ab` the value
      // goes from 1 to 2 to `["ab"]`, and only the last remains.
      Value o = parse("{\"" + k + "\":1,\"" + escaped + "\":2,\"" + k + "\":[\"" + k + "\"]}" + tail).value();
      ASSERT_EQ(o.size(), 1u) << key;
      EXPECT_EQ(o.members()[0].key(), k);
      EXPECT_EQ(o.at(k), Value::array({Value(k)})) << key;
      // The same two spellings as array elements must give equal strings, and here both are kept.
      EXPECT_EQ(parse("[\"" + escaped + "\",\"" + k + "\"]" + tail).value(), Value::array({Value(k), Value(k)})) << key;
    }
  }
}

// Objects of every size around the index threshold with repeats anywhere: parse gives what set() builds
// entry by entry (first position, last value).
TEST(ReaderTest, RepeatedKeysAgreeWithSetAtEverySize) {
  std::mt19937 rng(8);
  const char* const keys[] = {"a", "b", "c", "d", "a long key past the short form", "e", "f", "g", "h",
                              "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s"};
  for (int round = 0; round < 400; ++round) {
    size_t n = 1 + rng() % 24;
    // Up to 24 entries draw on the first 1 to 20 names, so rounds range from one key repeated
    // throughout to mostly distinct keys. The upper limit must not exceed the 20 names in the
    // table, or the index below runs past it.
    size_t distinct = 1 + rng() % 20;
    std::string text = "{";
    Value want = Value::object();
    for (size_t i = 0; i < n; ++i) {
      std::string key = keys[rng() % distinct];
      // The entry number is part of the value, so the comparison shows which of several repeats
      // won. Entries 0, 3, 6 and so on hold a long string, the others a number, so a repeat may
      // also replace one kind with the other.
      std::string value = i % 3 ? std::to_string(i) : "\"value number " + std::to_string(i) + " of the object\"";
      text += (i ? "," : "") + ("\"" + key + "\":") + value;
      want.set(key, parse(value).value());
    }
    text += "}";
    Value got = parse(text).value();
    // The written text proves order and values; the lookups after it prove that at() also finds
    // the surviving entry by key.
    ASSERT_EQ(to_string(got), to_string(want)) << text;
    for (const Member& m : want.members()) ASSERT_EQ(got.at(m.key()), m.value) << text;
  }
}

TEST(ReaderTest, NestingLimitIs127OpenLevels) {
  for (const char* pair : {"[]", "{}"}) {
    // Builds n open levels and closes them. For objects each level but the innermost holds the
    // next one under the key `k`, so nest(2) gives `{"k":{}}`.
    auto nest = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += pair[0] == '[' ? "[" : (i + 1 < n ? "{\"k\":" : "{");
      for (int i = 0; i < n; ++i) s += pair[1];
      return s;
    };
    EXPECT_TRUE(parse(nest(127))) << pair;
    auto r = parse(nest(128));
    ASSERT_FALSE(r) << pair;
    EXPECT_EQ(r.error().message(), "recursion limit exceeded");
    EXPECT_EQ(r.error().line(), 1u);
    // The error stands on the opening byte of level 128. Brackets take one byte each, giving
    // column 128; an outer object level `{"k":` takes five, giving 127 * 5 + 1 = 636.
    EXPECT_EQ(r.error().column(), pair[0] == '[' ? 128u : 127u * 5 + 1);
  }
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_EQ(parse(std::string(100000, '[')).error().message(), "recursion limit exceeded");
}

// ---- pull interface ----

TEST(TextReaderTest, RecordStyleReadReportsInDocumentOrder) {
  // A typed reader meeting an undeclared key reports it before a later syntax error, at the key's quote.
  TextReader in(R"({"x":1,"id":})");
  in.begin_object();
  std::string_view key;
  ASSERT_TRUE(in.next_key(key));
  EXPECT_EQ(key, "x");
  try {
    // fail() places the caller's message at the byte last read. next_key() has stopped on the
    // closing quote of `x`, the fourth byte, and the broken value of `id` has not been looked at
    // yet. Reading further before calling fail() would move the column.
    in.fail("unknown field `x`, expected `id`");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.text(), "unknown field `x`, expected `id` at line 1 column 4");
    EXPECT_EQ(e.kind(), ErrorKind::Data);
  }
}

// Shows the full rhythm of a pull read: next_key() takes the commas and the closing brace, but the
// colon is the caller's to take with expect_colon(), and one value must be read before the next
// step.
TEST(TextReaderTest, WalksNestedValues) {
  TextReader in(" {\"name\" : \"a\\u0062\", \"list\": [1, -2, 3.5], \"flag\": true, \"none\": null} ");
  in.begin_object();
  std::string_view key;
  ASSERT_TRUE(in.next_key(key));
  EXPECT_EQ(key, "name");
  in.expect_colon();
  EXPECT_EQ(in.read_string(), "ab");
  ASSERT_TRUE(in.next_key(key));
  EXPECT_EQ(key, "list");
  in.expect_colon();
  in.begin_array();
  std::vector<std::string> nums;
  while (in.next_element()) nums.push_back(in.read_number().describe());
  EXPECT_EQ(nums, (std::vector<std::string>{"integer `1`", "integer `-2`", "floating point `3.5`"}));
  ASSERT_TRUE(in.next_key(key));
  in.expect_colon();
  EXPECT_TRUE(in.read_bool());
  ASSERT_TRUE(in.next_key(key));
  in.expect_colon();
  // Peeking tells what comes next without taking it, so read_null() still finds the whole word.
  EXPECT_EQ(in.peek_event(), Event::Null);
  in.read_null();
  EXPECT_FALSE(in.next_key(key));
  // Levels are given back when next_element() or next_key() returns false on the closing byte, so
  // a completed walk ends with the depth it began with.
  EXPECT_EQ(in.remaining_depth(), kDefaultDepth);
  in.finish();
}

// Scalars are read in full before the mismatch is reported, so the column is their last byte: `12`
// fills columns 7 and 8 and the error says 8. An array or object is only peeked at, so the column
// is still the byte before its bracket, 6. A malformed scalar such as `01` gives its syntax error
// rather than a type error.
TEST(TextReaderTest, TypeErrorsDescribeWhatWasFoundAtTheRightPlace) {
  const Case cases[] = {
      {R"({"a": 12 })", "invalid type: integer `12`, expected a string at line 1 column 8"},
      {R"({"a": -3})", "invalid type: integer `-3`, expected a string at line 1 column 8"},
      {R"({"a": 1.0})", "invalid type: floating point `1.0`, expected a string at line 1 column 9"},
      {R"({"a": -0})", "invalid type: floating point `-0.0`, expected a string at line 1 column 8"},
      {R"({"a": [1]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"({"a": {}})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"a": null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"a": false})", "invalid type: boolean `false`, expected a string at line 1 column 11"},
      {R"({"a": 01})", "invalid number at line 1 column 8"},
      {R"({"a": })", "expected value at line 1 column 7"},
      {R"({"a": )", "EOF while parsing a value at line 1 column 6"},
  };
  for (const Case& c : cases) {
    TextReader in(c.input);
    std::string got;
    try {
      in.begin_object();
      std::string_view key;
      in.next_key(key);
      in.expect_colon();
      in.read_string();
      // No table entry expects this text, so a read that wrongly succeeds fails the comparison.
      got = "no error";
    } catch (const ParseError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.expected) << c.input;
  }
  // The string is decoded and then escaped again for the message, so a newline in the value cannot
  // break the error text over two lines.
  TextReader s(R"("a\"b\\c\nd")");
  EXPECT_EQ(s.describe_next(), "string \"a\\\"b\\\\c\\nd\"");
}

TEST(TextReaderTest, MissingFieldIsPlacedAtTheClosingBrace) {
  TextReader in("{\n  \"a\": 1\n}");
  in.begin_object();
  std::string_view key;
  while (in.next_key(key)) {
    in.expect_colon();
    // The value has to be consumed even when nobody wants it, because next_key() expects to stand
    // after a complete value.
    in.skip_value();
  }
  try {
    in.fail("missing field `b`");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.text(), "missing field `b` at line 3 column 1");
  }
}

// Skipping differs from parse() in more than depth. For `[1,]` it says `expected value` where
// parse() says `trailing comma`, and a lone `-` or a cut `1.` is an invalid number here but an end
// of text there. Code that swaps one for the other changes the messages its users see.
TEST(TextReaderTest, SkipValueChecksSyntaxWithoutDepthLimit) {
  const Case cases[] = {
      {std::string(1000, '[') + std::string(1000, ']'), "OK"},
      {R"({"a":[1,{"b":"\uD800"}],"c":"\u0041"})", "OK"},  // pairing not checked while skipping
      {"[1,]", "expected value at line 1 column 4"},
      {R"({"a":1,})", "key must be a string at line 1 column 8"},
      {"1.", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"(["\q"])", "invalid escape at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : cases) {
    TextReader in(c.input);
    std::string got = "OK";
    try {
      in.skip_value();
      in.finish();
    } catch (const ParseError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.expected) << c.input;
  }
}

// end_array_exact() stands in for the next_element() call that would return false, for callers
// that know the length. It looks past a comma to tell the two failures apart: `[1, ]` is a
// trailing comma at the bracket, while `[1, 2]` is trailing characters at the unexpected 2.
TEST(TextReaderTest, FixedLengthArrayEnd) {
  const Case cases[] = {
      {"[1 ]", "OK"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"[1, 2]", "trailing characters at line 1 column 5"},
      {"[1 2]", "trailing characters at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
  };
  for (const Case& c : cases) {
    TextReader in(c.input);
    std::string got = "OK";
    try {
      in.begin_array();
      ASSERT_TRUE(in.next_element());
      in.read_number();
      in.end_array_exact();
      in.finish();
    } catch (const ParseError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.expected) << c.input;
  }
}

TEST(TextReaderTest, MarkAndRewindReadTheSameStretchTwice) {
  TextReader in(R"([{"k":"v"}, 2])");
  in.begin_array();
  ASSERT_TRUE(in.next_element());
  // The mark is taken after next_element(), so rewinding returns to the start of the element
  // itself. After the second read the reader again stands at the comma, and the walk goes on as if
  // the element had been read once.
  TextReader::Mark m = in.mark();
  Value first = in.read_value();
  in.rewind(m);
  Value again = in.read_value();
  EXPECT_EQ(first, again);
  ASSERT_TRUE(in.next_element());
  EXPECT_EQ(in.read_number().u, 2u);
  EXPECT_FALSE(in.next_element());
  in.finish();

  // Trying one shape, failing, and reading the same stretch as another (untagged unions).
  TextReader u(R"([{"a":[1,2,"x"]}, "s"])");
  u.begin_array();
  ASSERT_TRUE(u.next_element());
  TextReader::Mark start = u.mark();
  // The attempt breaks off at the string "x" with an object and an array still open, which leaves
  // two levels in use.
  EXPECT_THROW(
      {
        u.begin_object();
        std::string_view key;
        u.next_key(key);
        u.expect_colon();
        u.begin_array();
        while (u.next_element()) u.read_number();
      },
      ParseError);
  u.rewind(start);
  EXPECT_EQ(to_string(u.read_value()), R"({"a":[1,2,"x"]})");
  ASSERT_TRUE(u.next_element());
  EXPECT_EQ(u.read_string(), "s");
  EXPECT_FALSE(u.next_element());
  // Holds only if rewind() also restored the depth. Otherwise each failed attempt would use up
  // levels until valid input hit the nesting limit.
  EXPECT_EQ(u.remaining_depth(), kDefaultDepth);
}

// Typed readers compare keys with plain field names, so next_key() must hand out the decoded key,
// here `id`.
TEST(TextReaderTest, KeyWithEscapesDecodes) {
  TextReader in(R"({"\u0069d": 1})");
  in.begin_object();
  std::string_view key;
  ASSERT_TRUE(in.next_key(key));
  EXPECT_EQ(key, "id");
}

}  // namespace
}  // namespace qv::json

namespace qv::json {
namespace {

TEST(ReaderTest, DoublesMatchCorrectlyRoundedConversion) {
  std::mt19937_64 rng(5);
  char buf[64];
  for (int i = 0; i < 50000; ++i) {
    double d;
    switch (i % 3) {
      // A 53-bit whole number, as wide as a double's significand, scaled by a power of two from
      // -100 to 99.
      case 0: d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 100); break;
      case 1: d = static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 12)); break;
      default: {
        uint64_t bits = rng();
        std::memcpy(&d, &bits, 8);
        // Random bits may form an infinity or a NaN, which JSON cannot write; the continue skips
        // the whole round.
        if (!std::isfinite(d)) continue;
      }
    }
    // One to 17 digits after the point. Fewer digits than the double needs make the text mean
    // another number, which is why the expected value comes from the text through strtod and not
    // from d.
    int precision = 1 + static_cast<int>(rng() % 17);
    std::snprintf(buf, sizeof buf, "%.*e", precision, d);
    Value v = parse(buf).value();
    double want = std::strtod(buf, nullptr);
    ASSERT_EQ(v.kind(), Kind::Double) << buf;
    // Comparing bytes rather than using == also tells 0.0 from -0.0. The cast gives memcmp an
    // object whose address can be taken.
    ASSERT_EQ(std::memcmp(&want, &static_cast<const double&>(v.as_double()), 8), 0) << buf;
    std::snprintf(buf, sizeof buf, "%.*f", precision, d);
    // Fixed notation of a large double can need over 300 digits and is then cut to fit the buffer.
    // The length check drops such texts before they are parsed.
    if (std::strlen(buf) > 40 || !std::strchr(buf, '.')) continue;
    want = std::strtod(buf, nullptr);
    Value f = parse(buf).value();
    ASSERT_EQ(std::memcmp(&want, &static_cast<const double&>(f.as_double()), 8), 0) << buf;
  }
  // Long digit strings with small exponents, and exact halfway points between neighbouring doubles.
  for (int i = 0; i < 50000; ++i) {
    // The first digit is never 0, since JSON refuses a leading zero such as `012.5`.
    std::string digits = std::to_string(rng() % 9 + 1);
    // Runs of 14 to 21 digits lie on both sides of the 20 digits a uint64_t can reach.
    int len = 14 + static_cast<int>(rng() % 8);
    while (static_cast<int>(digits.size()) < len) digits += static_cast<char>('0' + rng() % 10);
    int exp = static_cast<int>(rng() % 61) - 30;
    std::string text = (i % 2 ? "-" : "") + digits.substr(0, 3) + "." + digits.substr(3) + "e" + std::to_string(exp);
    double want = std::strtod(text.c_str(), nullptr);
    double got = parse(text).value().as_double();
    ASSERT_EQ(std::memcmp(&want, &got, 8), 0) << text;
  }
  // 9007199254740993 is 2^53 + 1, midway between two doubles, and the tie goes to the even one,
  // 9007199254740992. The last two texts are not ties: one lies just below the smallest normal
  // double, the other rounds down to the largest finite one instead of being out of range.
  for (const char* halfway : {"9007199254740993.0", "9007199254740995.0", "1.00000000000000011102230246251565404236316680908203125",
                              "4503599627370497.5", "2.2250738585072011e-308", "1.7976931348623158e308"}) {
    double want = std::strtod(halfway, nullptr);
    double got = parse(halfway).value().as_double();
    EXPECT_EQ(std::memcmp(&want, &got, 8), 0) << halfway;
  }
}

// Digit runs of every length, read in whole words or byte by byte near the end of the text.
TEST(ReaderTest, DigitRunsOfEveryLengthAndPlace) {
  // Starting with 9 avoids leading zeros and sets the limits: 19 digits still fit a uint64_t but
  // exceed 2^63, so only the positive form stays an integer; from 20 digits on neither does.
  const std::string pattern = "98765432109876543210987654";
  for (size_t len = 1; len <= 21; ++len) {
    std::string digits = pattern.substr(0, len);
    uint64_t want = 0;
    // On overflow from_chars leaves want at 0, so want means nothing unless fits is true.
    bool fits = std::from_chars(digits.data(), digits.data() + len, want).ec == std::errc();
    for (const std::string& text : {digits, "[" + digits + "]", "[" + digits + ",\"x\"]", " " + digits + "  "}) {
      Value v = parse(text).value();
      const Value& n = v.is_array() ? v.items()[0] : v;
      if (fits) {
        ASSERT_EQ(n.kind(), Kind::Uint) << text;
        EXPECT_EQ(n.as_uint(), want) << text;
      } else {
        ASSERT_EQ(n.kind(), Kind::Double) << text;
        EXPECT_EQ(n.as_double(), std::strtod(digits.c_str(), nullptr)) << text;
      }
    }
    Value neg = parse("-" + digits).value();
    // The limit includes 2^63 itself, because the lowest Int is -2^63. Subtracting from 0 in
    // unsigned arithmetic wraps without overflow: for 9 it gives 2^64 - 9, which converts to -9.
    if (fits && want <= (uint64_t{1} << 63)) {
      ASSERT_EQ(neg.kind(), Kind::Int) << digits;
      EXPECT_EQ(neg.as_int(), static_cast<int64_t>(0 - want)) << digits;
    } else {
      EXPECT_EQ(neg.as_double(), -std::strtod(digits.c_str(), nullptr)) << digits;
    }
    for (const std::string& text : {"0." + digits, "[-1." + digits + "e3]", "7." + digits + "E-2 "}) {
      Value v = parse(text).value();
      const Value& n = v.is_array() ? v.items()[0] : v;
      // strtod would stop at once on the opening bracket, so it is cut off; the closing bracket or
      // space simply ends its number.
      std::string plain = text.substr(text[0] == '[' ? 1 : 0);
      ASSERT_EQ(n.kind(), Kind::Double) << text;
      EXPECT_EQ(n.as_double(), std::strtod(plain.c_str(), nullptr)) << text;
    }
    // A byte that ends the run inside the same eight-byte word still fails at its own position.
    std::string bad = digits + "x" + std::string(8, '0');
    // For one digit the text is `9x00000000` and the error names column 2, the x itself. Runs too
    // long for an integer must report the same way.
    EXPECT_EQ(parse(bad).error().text(), "trailing characters at line 1 column " + std::to_string(len + 1));
  }
}

}  // namespace
}  // namespace qv::json
