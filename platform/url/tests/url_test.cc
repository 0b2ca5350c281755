// The parser's API: host kinds and numeric values, file and non-special URLs (outside the shared suite),
// references to bases with opaque paths, IDNA edge cases, failure reasons and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/url/host.h"
#include "platform/url/percent.h"
#include "platform/url/url.h"

namespace {

using qv::url::HostKind;
using qv::url::parse;

TEST(Url, HostKindsAndNumericValues) {
  struct Case {
    const char* input;
    HostKind kind;
    const char* text;
    uint32_t ipv4;
  };
  // In a short IPv4 form the last number fills all the remaining octets: "0x7f.1" is 0x7F in the
  // top octet and 1 in the lower three, hence 0x7F000001, and "10.1" gives 0x0A000001 in the same
  // way. 2130706433 is that first address as a single number, and "0177" is octal for 127.
  const Case cases[] = {
      {"http://EXAMPLE.com./", HostKind::kDomain, "example.com.", 0},
      {"http://0x7f.1/", HostKind::kIpv4, "", 0x7F000001},
      {"https://2130706433/", HostKind::kIpv4, "", 0x7F000001},
      {"ws://0177.0.0.1/", HostKind::kIpv4, "", 0x7F000001},
      {"http://10.1/", HostKind::kIpv4, "", 0x0A000001},
      {"http://1.2.3.4./", HostKind::kIpv4, "", 0x01020304},
      {"http://0x.0/", HostKind::kIpv4, "", 0},
      {"foo://h%41st/", HostKind::kOpaque, "h%41st", 0},
      {"file:///x", HostKind::kEmpty, "", 0},
      {"file://localhost/x", HostKind::kEmpty, "", 0},
  };
  for (const Case& c : cases) {
    auto u = parse(c.input);
    ASSERT_TRUE(u.ok()) << c.input;
    ASSERT_TRUE(u->host.has_value()) << c.input;
    EXPECT_EQ(u->host->kind, c.kind) << c.input;
    EXPECT_EQ(u->host->text, c.text) << c.input;
    EXPECT_EQ(u->host->ipv4, c.ipv4) << c.input;
  }
  auto v6 = parse("http://[::ffff:1.2.3.4]:8080/");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host->kind, HostKind::kIpv6);
  // The dotted tail fills the last two pieces, two octets each: 1.2 becomes 0x0102 and 3.4 becomes
  // 0x0304. Serialising drops the leading zeros, which gives "102:304".
  EXPECT_EQ(v6->host->ipv6, (std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304}));
  EXPECT_EQ(v6->hostname(), "[::ffff:102:304]");
  EXPECT_EQ(v6->port, 8080);
  // A port equal to the scheme's default is stored as absent, so it cannot show up again in href()
  // or origin().
  EXPECT_FALSE(parse("https://h:443/")->port.has_value());
  // No "//" follows the scheme, so there is no host at all, not even an empty one.
  EXPECT_FALSE(parse("mailto:x")->host.has_value());
}

TEST(Url, FileNonSpecialAndOpaqueBases) {
  struct Case {
    const char* input;
    const char* base;  // nullptr: none
    const char* href;  // nullptr: must fail
  };
  const Case cases[] = {
      {"file:///C:/a/../../b", nullptr, "file:///C:/b"},
      {"file:C|/x", nullptr, "file:///C:/x"},
      {"file://HOST/share", nullptr, "file://host/share"},
      {"file:///u:p/../..", nullptr, "file:///"},  // "u:p" is no drive letter
      {"/D:/y", "file:///C:/a", "file:///D:/y"},
      {"x", "file:///C:/a/b", "file:///C:/a/x"},
      {"/x", "file:///C:/a", "file:///C:/x"},
      {"..", "file:///C:/", "file:///C:/"},
      {"foo://h/p/./q/../r", nullptr, "foo://h/p/r"},
      {"foo:/.//p", nullptr, "foo:/.//p"},
      {"foo://", nullptr, "foo://"},
      {"foo://u@:1/", nullptr, nullptr},
      {"mailto:a b", nullptr, "mailto:a b"},
      {"mailto:a ?x", nullptr, "mailto:a%20?x"},
      {"mailto:a #x", nullptr, "mailto:a%20#x"},
      {"x", "data:text,abc", nullptr},
      {"?q", "data:text,abc", nullptr},
      {"/abs/.%2e/", "data:text,abc", nullptr},
      {"C|/x/./", "data:text,abc", nullptr},
      {"#f", "data:text,abc", "data:text,abc#f"},
      {"x", "not a url", nullptr},
      {"//h/p", "https://a/b", "https://h/p"},
      {"\\\\h\\p", "wss://a/b", "wss://h/p"},
      {"\\\\h\\p", "foo://a/b", "foo://a/\\\\h\\p"},
  };
  for (const Case& c : cases) {
    // A null base takes the other overload, since building a std::string_view from a null pointer
    // is undefined.
    auto u = c.base ? parse(c.input, std::string_view(c.base)) : parse(c.input);
    if (c.href == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is when `u` holds a
      // URL, so href() is not reached on an error.
      EXPECT_FALSE(u.ok()) << c.input << " parsed as " << u->href();
    } else {
      ASSERT_TRUE(u.ok()) << c.input << ": " << u.error().reason;
      EXPECT_EQ(u->href(), c.href) << c.input;
    }
  }
}

TEST(Url, DomainsAndFailureReasons) {
  struct Case {
    const char* input;
    // Read as the expected hostname when `ok` is true, and as the expected failure reason
    // otherwise.
    const char* hostname_or_reason;
    bool ok;
  };
  // The numeric failures lie just past a limit: 65536 is one above the highest port, 256 does not
  // fit the last of four octets, and 4294967296 is 2 to the power 32. In "1.09" the leading zero
  // announces octal, where 9 is no digit. "a%20b" fails because the host is percent-decoded before
  // it is checked, which brings the space back.
  const Case cases[] = {
      {"http://fa\xC3\x9F.de/", "xn--fa-hia.de", true},                   // non-transitional
      {"http://\xE2\x91\xA0.com/", "1.com", true},                        // mapped
      {"http://www\xE3\x80\x82" "example.com/", "www.example.com", true},  // ideographic full stop
      {"http://xn--pokxncvks.B\xC3\xBC" "cher.de/", "xn--pokxncvks.xn--bcher-kva.de", true},
      {"http://a\xE2\x80\x8D" "b.com/", "domain-to-ASCII", false},  // joiner outside its context
      {"http://\xD9\xA1\xD9\xA2.com/", "domain-to-ASCII", false},   // bidi rule: digits alone
      {"http://a%20b/", "domain-invalid-code-point", false},
      {"http://a%/", "domain-invalid-code-point", false},
      {"http://h:65536/", "port-out-of-range", false},
      {"http://h:99999999999999999999/", "port-out-of-range", false},
      {"http://h:1a/", "port-invalid", false},
      {"http://[1::2::3]/", "IPv6-multiple-compression", false},
      {"http://[::1/", "IPv6-unclosed", false},
      {"http://1.2.3.256/", "IPv4-out-of-range-part", false},
      {"http://4294967296/", "IPv4-out-of-range-part", false},
      {"http://1.2.3.4.5/", "IPv4-too-many-parts", false},
      {"http://1.09/", "IPv4-non-numeric-part", false},
      {"http://u@/", "host-missing", false},
      {"http:///", "host-missing", false},
      {"//x", "missing-scheme-non-relative-URL", false},
      {"foo://a<b/", "host-invalid-code-point", false},
  };
  for (const Case& c : cases) {
    auto u = parse(c.input);
    // This must be fatal: the lines below read either the value or the error according to `c.ok`,
    // and only the one that is present may be read.
    ASSERT_EQ(u.ok(), c.ok) << c.input;
    if (c.ok) EXPECT_EQ(u->hostname(), c.hostname_or_reason) << c.input;
    else EXPECT_EQ(u.error().reason, c.hostname_or_reason) << c.input;
  }
}

TEST(Url, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that the end of the text cuts
  // short. Each becomes its own U+FFFD, percent-encoded as EF BF BD.
  auto path = parse("http://h/a\xFF\xC3");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->pathname(), "/a%EF%BF%BD%EF%BF%BD");
  // A tab inside a broken sequence does not join its halves.
  auto split = parse("http://h/\xC3\t\xBC");
  ASSERT_TRUE(split.ok());
  // Bytes are decoded before tabs are removed. In the opposite order C3 and BC would meet, read as
  // U+00FC and give "/%C3%BC".
  EXPECT_EQ(split->pathname(), "/%EF%BF%BD%EF%BF%BD");
  // U+FFFD is not allowed in a domain, whether it comes from a raw byte or, as in the next line,
  // from a percent-decoded one.
  EXPECT_FALSE(parse("http://\xFF.com/").ok());
  EXPECT_FALSE(parse("http://h%FF.com/").ok());
}

TEST(Url, FormEncodingKeepsOnlyTheUnreservedBytes) {
  const struct {
    // Views with a length, because the last case begins with a NUL byte, at which a plain C string
    // would end.
    std::string_view in, out;
  } cases[] = {{"a b&c~", "a+b%26c%7E"}, {"AZaz09*-._", "AZaz09*-._"}, {"=?/+%", "%3D%3F%2F%2B%25"},
               {"\xED\x95\x9C", "%ED%95%9C"}, {std::string_view("\0@[`{", 5), "%00%40%5B%60%7B"}};
  for (const auto& c : cases) {
    // The text already in `out` shows that percent_encode appends and leaves earlier content
    // alone.
    std::string out = "x=";
    qv::url::percent_encode(out, c.in, qv::url::percent_sets::kForm);
    EXPECT_EQ(out, "x=" + std::string(c.out)) << c.in;
  }
  std::string pairs;
  // An empty pair still writes its "=". A "&" or "=" inside a name or value is escaped, so the
  // separators stay unambiguous.
  qv::url::append_form_pairs(pairs, std::vector<std::pair<std::string, std::string>>{{"q", "a b"}, {"", ""}, {"k&", "="}});
  EXPECT_EQ(pairs, "q=a+b&=&k%26=%3D");
}

TEST(Url, PercentDecodingKeepsWhatIsNotAnEscape) {
  const struct {
    std::string_view in, out, form;  // `form`: with "+" read as a space
  } cases[] = {
      {"plain", "plain", "plain"},   {"a%20b", "a b", "a b"},    {"%2F%2e%2E", "/..", "/.."},
      {"%41%4a%4A", "AJJ", "AJJ"},   {"100%", "100%", "100%"},  {"%4", "%4", "%4"},
      {"%zz", "%zz", "%zz"},         {"%%41", "%A", "%A"},       {"%ED%95%9C", "\xED\x95\x9C", "\xED\x95\x9C"},
      {"a+b%2B", "a+b+", "a b+"},    {"%41", "A", "A"},
  };
  // In "%%41" the first "%" has no two hex digits after it and is kept, then reading goes on at
  // the very next byte, so "%41" still decodes and the result is "%A". Only a literal "+" turns
  // into a space: in "a+b%2B" the decoded plus survives, giving "a b+".
  for (const auto& c : cases) {
    EXPECT_EQ(qv::url::percent_decode(c.in), c.out) << c.in;
    EXPECT_EQ(qv::url::percent_decode(c.in, /*plus_as_space=*/true), c.form) << c.in;
  }
}

// Every byte against every named set: letters and digits are kept by all of them, and each keeps exactly
// the other bytes listed; everything else (controls, 0x7F, bytes from 0x80) becomes upper-case %XX.
TEST(Url, EachPercentSetKeepsItsBytes) {
  namespace sets = qv::url::percent_sets;
  const struct {
    const char* name;
    const qv::url::PercentSet& set;
    std::string_view kept;  // besides ALPHA and DIGIT
  } cases[] = {
      {"c0 control", sets::kC0Control, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
      {"fragment", sets::kFragment, "!#$%&'()*+,-./:;=?@[\\]^_{|}~"},
      {"query", sets::kQuery, "!$%&'()*+,-./:;=?@[\\]^_`{|}~"},
      {"special query", sets::kSpecialQuery, "!$%&()*+,-./:;=?@[\\]^_`{|}~"},
      {"path", sets::kPath, "!$%&'()*+,-./:;=@[\\]_|~"},
      {"userinfo", sets::kUserinfo, "!$%&'()*+,-._~"},
      {"component", sets::kComponent, "!'()*-._~"},
      {"whole url", sets::kWholeUrl, "!#$&'()*+,-./:;=?@_~"},
      {"form", sets::kForm, "*-._"},
      {"form segment", sets::kFormSegment, "*-._"},
      {"file path", sets::kFilePath, "-./_~"},
      {"pointer fragment", sets::kPointerFragment, "!$&'()*+,-.:;=?@_~"},
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const auto& c : cases) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
      const char ch = static_cast<char>(b);
      const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
      const bool kept = alnum || c.kept.find(ch) != std::string_view::npos;
      // The high and low half of the byte each pick a hex digit: 0x7F gives 7 and 15, so "%7F".
      // The braces build a string of these three characters.
      std::string want = kept ? std::string(1, ch) : std::string{'%', kHex[b >> 4], kHex[b & 15]};
      // The form sets replace a space with a plus sign, which is neither keeping the byte nor
      // escaping it, so it overrides the expectation above.
      if (b == ' ' && c.set.space_as_plus) want = "+";
      EXPECT_EQ(qv::url::percent_encoded(std::string_view(&ch, 1), c.set), want) << c.name << " byte " << b;
    }
  }
}

TEST(Url, SerializedHostsRoundTrip) {
  for (const char* input : {"http://[1:0:0:2:0:0:0:3]/", "http://[0:0:0:0:0:0:0:1]/", "http://[1:2:3:4:5:6:7:8]/",
                            "http://[::]/", "http://[1::]/", "http://255.255.255.255/"}) {
    auto u = parse(input);
    ASSERT_TRUE(u.ok()) << input;
    auto again = parse(u->href());
    ASSERT_TRUE(again.ok()) << u->href();
    // Host equality compares the kind, the text and both numeric forms, so it catches a change
    // that the text alone might hide.
    EXPECT_EQ(again->host, u->host) << input;
    EXPECT_EQ(again->href(), u->href());
  }
  // There are two zero runs, two pieces long from index 1 and three from index 4; the longer one
  // is compressed and the other is written out.
  EXPECT_EQ(parse("http://[1:0:0:2:0:0:0:3]/")->hostname(), "[1:0:0:2::3]");
  // Both runs are two pieces long here, so the first is compressed.
  EXPECT_EQ(parse("http://[1:0:0:2:0:0:3:4]/")->hostname(), "[1::2:0:0:3:4]");
}

}  // namespace

namespace {

// Random texts from URL-ish pieces: nothing crashes, and whatever parses serialises to a text that parses
// back to the same URL (the serialiser never writes what the parser would read differently).
TEST(Url, RandomTextsParseSafelyAndSerialisationsRoundTrip) {
  const char* pieces[] = {"http:", "https:", "ws:", "file:", "foo:", "//", "/", "\\", "..", ".", "%2e", "%",
                          "%41", "@", ":", "[", "]", "::1", "1.2.3.4", "0x7f", "?", "#", " ", "\t", "a", "B",
                          "\xC3\x9F", "\xE2\x91\xA0", "xn--", "\xFF", "|", "C:", "80", "\x01", "^", "'"};
  std::mt19937 rng(77);
  const auto base = parse("https://user:pw@example.com:8080/a/b/c?q#f");
  // `base` is dereferenced in the loop, so the test must stop here if it did not parse.
  ASSERT_TRUE(base.ok());
  for (int i = 0; i < 30000; ++i) {
    std::string input;
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) input += pieces[rng() % std::size(pieces)];
    // The pointer overload takes the base already parsed, so it is not parsed again on each of the
    // 30000 rounds.
    auto u = (rng() % 2) ? parse(input) : parse(input, &*base);
    // Most random texts may well be refused; for those the test asks only that the parser returns.
    if (!u) continue;
    const std::string href = u->href();
    // No base is given this time, because a serialised URL has to be absolute and stand on its
    // own.
    auto again = parse(href);
    ASSERT_TRUE(again.ok()) << "input <" << input << "> gave <" << href << ">";
    EXPECT_EQ(again->href(), href) << "input <" << input << ">";
  }
}

}  // namespace
