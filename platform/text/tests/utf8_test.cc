// UTF-8 rules: which bytes decode, how ill-formed parts are repaired, and how characters are counted
// and cut; white space, identifiers and time stamps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/hex.h"
#include "platform/text/rfc3339.h"
#include "platform/text/utf8.h"
#include "platform/text/uuid.h"
#include "platform/text/white_space.h"

namespace qv::text {
namespace {

// The accepted rows lie mostly at the edges of what each length may hold, such as 0x80 and 0x7FF
// for two bytes; the refused ones lie just beyond an edge or break the form.
TEST(Utf8, DecodeAcceptsOnlyShortestScalarForms) {
  struct Row {
    std::string bytes;
    std::size_t length;  // 0: refused
    char32_t c;
  };
  const std::vector<Row> rows = {
      {"A", 1, U'A'},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\x80", 0, 0},          // overlong
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x80\x80", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},              // a lone continuation byte
      {"\xE2\x82", 0, 0},          // cut short
  };
  for (const auto& r : rows) {
    char32_t c = 0;
    EXPECT_EQ(decode_utf8(r.bytes, 0, c), r.length) << testing::PrintToString(r.bytes);
    // Compared only for accepted rows, because a refused sequence leaves `c` unwritten.
    if (r.length != 0) EXPECT_EQ(c, r.c);
    EXPECT_EQ(is_valid_utf8(r.bytes), r.length != 0);
    if (r.length != 0) {
      std::string again;
      // Encoding the value again must give the same bytes, since each character has a single valid
      // form.
      append_utf8(again, r.c);
      EXPECT_EQ(again, r.bytes);
    }
  }
}

// The count in the message covers the bytes that could still have begun a valid sequence: E2 82
// before "x" is 2, but E0 before 80 is 1, because E0 needs at least A0 next. A fault is
// "incomplete" only when the text ends while every byte so far fits.
TEST(Utf8, FaultNamesTheFirstInvalidSequence) {
  struct Case {
    std::string in;
    std::string fault;
  } cases[] = {
      {"plain", ""},
      {"\xED\x9F\xBF", ""},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // No fault is compared as the empty string.
  for (const auto& c : cases) EXPECT_EQ(utf8_fault(c.in).value_or(""), c.fault) << c.in;
}

// The number of replacements shows where decoding starts again: F0 90 80 is one unfinished
// sequence and gives one, while in E0 80 80 no two bytes belong together and each gives its own.
TEST(Utf8, RepairReplacesEachMaximalIllFormedPrefixOnce) {
  struct Row {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // The literal before "b" is split because a hex escape takes in every hex digit after it, and
  // "b" is one.
  const std::vector<Row> rows = {
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"a\xE2\x82" "b", "a" + R + "b"},  // one replacement for the cut-short sequence
      {"\xE0\x80\x80", R + R + R},       // no valid prefix: each byte
      {"\xF0\x90\x80", R},               // a maximal prefix of a 4-byte form
      {"\xED\xA0\x80", R + R + R},       // surrogates
      {"\xC0\xAF", R + R},
      {"\xFF", R},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(to_valid_utf8(r.in), r.out) << testing::PrintToString(r.in);
}

TEST(Utf8, CountingAndCuttingByCharacter) {
  // One character each of one, two, three and four bytes.
  EXPECT_EQ(count_chars("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(count_chars("\xFF\xFE"), 2u);  // bytes that do not decode count one each
  // The limit counts characters, so two of them keep three bytes here.
  EXPECT_EQ(cut_chars("a\xC3\xA9" "bc", 2), "a\xC3\xA9");
  EXPECT_EQ(cut_chars("ab", 5), "ab");
  EXPECT_EQ(cut_chars("ab", 0), "");
}

TEST(WhiteSpace, UnicodePropertyAndSearch) {
  // 0x2000 and 0x200A are the two ends of the one range that the function tests by comparison.
  for (char32_t c : std::initializer_list<char32_t>{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  // U+200B follows directly after that range; it, U+FEFF and U+180E are invisible but lack the
  // property.
  for (char32_t c : {U'\0', U'\x1F', U'\u200B', U'\uFEFF', U'\u180E', U'a'}) EXPECT_FALSE(is_unicode_white_space(c));
  EXPECT_TRUE(contains_unicode_white_space("a\xE3\x80\x80" "b"));  // U+3000
  // A byte that does not decode is passed over and does not count as white space.
  EXPECT_FALSE(contains_unicode_white_space("ab\xFF"));
}

TEST(WhiteSpace, TrimsWholeCharactersAndStopsAtBrokenBytes) {
  struct Row {
    // `both` is the text trimmed at both ends, `start` the text trimmed at its start only.
    std::string in, both, start;
  };
  // Each white-space character of several bytes must go as a whole or stay as a whole; a broken
  // byte at one end stops the trimming there but not at the other end.
  const std::vector<Row> rows = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"\xE3\x80\x80가 나\xC2\xA0", "가 나", "가 나\xC2\xA0"},         // U+3000 and U+00A0 at the ends
      {"\xE2\x80\x8A" "a\xE2\x80\xA8", "a", "a\xE2\x80\xA8"},      // U+200A, U+2028
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},  // U+200B is not white space
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // an overlong space is no space
      {" a\xFF ", "a\xFF", "a\xFF "},
      {"\x80 ", "\x80", "\x80 "},                                   // a lone continuation byte at the start
  };
  for (const Row& r : rows) {
    EXPECT_EQ(trim_unicode_white_space(r.in), r.both) << r.in;
    EXPECT_EQ(trim_unicode_white_space_start(r.in), r.start) << r.in;
  }
}

TEST(Uuid, VersionFourLowerCaseAndFresh) {
  const std::string a = uuid_v4(), b = uuid_v4();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  // The hyphens part the 32 digits into groups of 8, 4, 4, 4 and 12.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(a[i], '-');
    else
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
  }
  // The third group opens with the version digit.
  EXPECT_EQ(a[14], '4');
  // The fourth group opens with a digit whose upper two bits are 10, which leaves 8, 9, a and b.
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
  // With all bits set, the result shows exactly which ones are forced: byte 6 turns from ff to 4f
  // and byte 8 from ff to bf.
  const unsigned char ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(uuid_v4_from(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(Hex, BytesAndDigits) {
  // The length is given because the text begins with a zero byte.
  EXPECT_EQ(to_hex(std::string_view("\x00\x0f\x10\xab\xff", 5)), "000f10abff");
  EXPECT_EQ(to_hex(""), "");
  // The refused characters include the direct neighbours of the accepted ranges: "/" and ":"
  // around the digits, "@" and "`" before the letters, "G" and "g" after them.
  const struct {
    char c;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},
                {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}};
  for (const auto& d : digits) EXPECT_EQ(hex_digit_value(d.c), d.value) << d.c;
}

// Runs the three trims and the blank test over the same inputs. The last row has more continuation
// bytes in a row than any character can have, so the search for a lead byte from the end gives up,
// and only the space is removed.
TEST(WhiteSpace, TrimsAndBlanks) {
  const struct {
    std::string_view in, both, start, end;
    bool blank;
  } cases[] = {
      {"", "", "", "", true},
      {" \t\xE3\x80\x80", "", "", "", true},  // ideographic space
      {"\xE2\x80\x83" "a b\xC2\xA0", "a b", "a b\xC2\xA0", "\xE2\x80\x83" "a b", false},  // em space, no-break space
      {" \xFF ", "\xFF", "\xFF ", " \xFF", false},  // not UTF-8: trimming stops there, and it is not blank
      {"x\x80\x80\x80\x80 ", "x\x80\x80\x80\x80", "x\x80\x80\x80\x80 ", "x\x80\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_white_space(c.in), c.both) << c.in;
    EXPECT_EQ(trim_unicode_white_space_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_unicode_white_space_end(c.in), c.end) << c.in;
    EXPECT_EQ(is_unicode_blank(c.in), c.blank) << c.in;
  }
}

TEST(Rfc3339, FormsOfOneInstant) {
  using namespace std::chrono;
  const system_clock::time_point t{milliseconds(1797433135042)};  // 2026-12-16T14:58:55.042Z
  EXPECT_EQ(format_rfc3339(t), "2026-12-16T14:58:55Z");
  EXPECT_EQ(format_rfc3339(t, true), "2026-12-16T14:58:55.042Z");
  EXPECT_EQ(format_rfc3339(t, true, false), "2026-12-16T14:58:55.042+00:00");
  // An instant before the epoch must round down to the earlier second and keep a positive
  // fraction.
  EXPECT_EQ(format_rfc3339(system_clock::time_point{milliseconds(-1)}, true), "1969-12-31T23:59:59.999Z");
  // The form without a fraction has 20 characters, whatever the current time is.
  EXPECT_EQ(now_rfc3339().size(), 20u);

  // 250000 tells the two styles apart: trimmed it ends at its last non-zero digit, in groups it
  // fills six places.
  const struct {
    std::uint32_t nanos;
    const char* trimmed;
    const char* groups;
  } fractions[] = {
      {0, "", ""},
      {500000000, ".5", ".500"},
      {250000, ".00025", ".000250"},
      {250125, ".000250125", ".000250125"},
      {999999999, ".999999999", ".999999999"},
  };
  // The cast drops the 42 ms, so the fraction comes from `nanos` alone.
  const std::int64_t secs = duration_cast<seconds>(t.time_since_epoch()).count();
  for (const auto& f : fractions) {
    EXPECT_EQ(format_rfc3339_nanos(secs, f.nanos, NanoDigits::Trimmed),
              std::string("2026-12-16T14:58:55") + f.trimmed + "+00:00");
    EXPECT_EQ(format_rfc3339_nanos(secs, f.nanos, NanoDigits::Groups, true),
              std::string("2026-12-16T14:58:55") + f.groups + "Z");
  }
}

}  // namespace
}  // namespace qv::text
