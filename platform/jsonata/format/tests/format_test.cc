// Runs the JSONata conformance cases that call the picture functions directly
// with literal arguments, plus the number-to-text rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <variant>

#include "platform/jsonata/format/format.h"

namespace fs = std::filesystem;
namespace fmt = qv::jsonata::format;
using nlohmann::json;

namespace {

// ------------------------------------------------ a tiny literal reader ---

struct Undefined {};
using Arg = std::variant<Undefined, double, std::string, json>;

// Reads literals from left to right through a view, with i as the only position. White space
// before a token is skipped by the methods themselves. There is no way back after a failed read,
// so nullopt from arg means the whole call is to be abandoned. The viewed text has to outlive the
// reader.
struct Reader {
  std::string_view s;
  size_t i = 0;
  bool ok = true;

  void ws() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  // Tells the caller whether c was there and steps over it if so. Since a mismatch uses up only
  // white space, several calls in a row can try different separators at the same place.
  bool eat(char c) {
    ws();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  std::optional<std::string> string_lit() {
    ws();
    if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return std::nullopt;
    // The opening quote is remembered, so the other kind of quote may appear inside the literal as
    // plain text.
    char q = s[i++];
    std::string out;
    while (i < s.size() && s[i] != q) {
      // Skips the backslash so that the next character is copied even if it is the quote. The
      // bounds test keeps a backslash at the very end of the text from moving i past it; that
      // literal is then rejected as unclosed.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out.push_back(s[i++]);
    }
    if (i >= s.size()) return std::nullopt;
    ++i;
    return out;
  }
  std::optional<double> number_lit() {
    ws();
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    // Collects characters that may belong to a number and leaves the conversion to strtod. '+' and
    // '-' are taken only after 'e' or 'E', so "1e+21" is one number but "3-1" ends after the 3.
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
      ++i;
    // Nothing was collected, so this isn't a number and arg reports failure.
    if (i == start) return std::nullopt;
    return std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
  }
  std::optional<Arg> arg() {
    ws();
    // substr throws if its start lies beyond the end, but i never goes past s.size(), so at the
    // end of the text it simply gives an empty view that matches nothing.
    if (s.substr(i, 9) == "undefined") {
      i += 9;
      return Undefined{};
    }
    if (s.substr(i, 2) == "()") {
      i += 2;
      return Undefined{};
    }
    if (i < s.size() && s[i] == '{') {
      // Object literal with string values: {"key": "value", ...}
      ++i;
      json obj = json::object();
      // Reads pairs until '}'. Values must be quoted strings, which lets call hand them to
      // DecimalFormat::set as text. An empty object fails at the first key.
      while (true) {
        auto k = string_lit();
        if (!k) return std::nullopt;
        if (!eat(':')) return std::nullopt;
        auto v = string_lit();
        if (!v) return std::nullopt;
        obj[*k] = *v;
        if (eat(',')) continue;
        if (eat('}')) break;
        return std::nullopt;
      }
      return Arg(obj);
    }
    if (auto str = string_lit()) return Arg(*str);
    if (auto n = number_lit()) {
      ws();
      // The number must be the whole argument. In "$string(22/7)" the '/' after 22 makes this
      // fail, so the expression is left out rather than evaluated as 22.
      if (i < s.size() && s[i] != ',' && s[i] != ')') return std::nullopt;
      return Arg(*n);
    }
    return std::nullopt;
  }
};

// A call "$name(arg, ...)" with literal arguments; nullopt if it is anything else.
std::optional<std::pair<std::string, std::vector<Arg>>> read_call(std::string_view text, size_t& end) {
  Reader r{text};
  r.ws();
  if (!r.eat('$')) return std::nullopt;
  size_t start = r.i;
  while (r.i < text.size() && std::isalpha(static_cast<unsigned char>(text[r.i]))) ++r.i;
  std::string name(text.substr(start, r.i - start));
  if (!r.eat('(')) return std::nullopt;
  std::vector<Arg> args;
  // "$f()" has no arguments and skips the loop. Otherwise each argument must be followed by ',' or
  // ')', which also turns down operators after a string literal.
  if (!r.eat(')')) {
    while (true) {
      auto a = r.arg();
      if (!a) return std::nullopt;
      args.push_back(*a);
      if (r.eat(',')) continue;
      if (r.eat(')')) break;
      return std::nullopt;
    }
  }
  // Trailing white space is skipped so that end points at the next token, if there is one. On
  // failure end is left untouched.
  r.ws();
  end = r.i;
  return std::make_pair(name, args);
}

// Result of a call: a json value (string or number), undefined, or an error code.
struct Outcome {
  // Set only after the library call has returned, so a thrown error leaves it empty. An empty
  // value with an empty code is what stands for undefined.
  std::optional<json> value;  // nullopt: undefined
  std::string code;
};

const double kNow = 1700000000000;  // fixed "now" for pictures without a date

// Gives nullopt for an index past the last argument as well as for an argument of another type, so
// callers needn't check the argument count.
std::optional<std::string> opt_str(const std::vector<Arg>& a, size_t i) {
  if (i < a.size() && std::holds_alternative<std::string>(a[i])) return std::get<std::string>(a[i]);
  return std::nullopt;
}

Outcome call(const std::string& name, const std::vector<Arg>& a) {
  Outcome o;
  if (a.empty() && name == "string") {
    o.code = "unsupported";  // takes the context value: the evaluator's business
    return o;
  }
  // Undefined goes in and undefined comes out, and the std::get calls below never see an undefined
  // first argument.
  if (a.empty() || std::holds_alternative<Undefined>(a[0])) return o;
  try {
    if (name == "formatNumber") {
      // Starts from the default symbols; the optional third argument then replaces just the ones
      // it names.
      fmt::DecimalFormat df;
      if (a.size() > 2)
        for (auto& [k, v] : std::get<json>(a[2]).items()) df.set(k, v.get<std::string>());
      o.value = fmt::format_number(std::get<double>(a[0]), std::get<std::string>(a[1]), df);
    } else if (name == "formatInteger") {
      o.value = fmt::format_integer(std::get<double>(a[0]), std::get<std::string>(a[1]));
    } else if (name == "parseInteger") {
      auto v = fmt::parse_integer(std::get<std::string>(a[0]), std::get<std::string>(a[1]));
      // With no number parsed, the value stays empty and the outcome is undefined rather than an
      // error.
      if (v) o.value = *v;
    } else if (name == "formatBase") {
      // Left empty when the call has one argument, so that format_base picks the base itself.
      std::optional<double> radix;
      if (a.size() > 1) radix = std::get<double>(a[1]);
      o.value = fmt::format_base(std::get<double>(a[0]), radix);
    } else if (name == "fromMillis") {
      // These strings must outlive the call below, because only views of them are passed on.
      auto pic = opt_str(a, 1);
      auto tz = opt_str(a, 2);
      o.value = fmt::format_datetime(std::get<double>(a[0]), pic ? std::optional<std::string_view>(*pic) : std::nullopt,
                                     tz ? std::optional<std::string_view>(*tz) : std::nullopt);
    } else if (name == "toMillis") {
      auto pic = opt_str(a, 1);
      auto v = fmt::to_millis(std::get<std::string>(a[0]),
                              pic ? std::optional<std::string_view>(*pic) : std::nullopt, kNow);
      if (v) o.value = *v;
    } else if (name == "string" && a.size() == 1 && std::holds_alternative<double>(a[0])) {
      o.value = fmt::number_to_string(std::get<double>(a[0]));
    } else {
      // Marks a function or an argument form that can't be run here; evaluate turns it into a
      // skipped case.
      o.code = "unsupported";
    }
  } catch (const fmt::FormatError& e) {
    // The library's own errors become data to compare with the expected code. Other exceptions,
    // such as a wrong variant type from std::get, aren't handled here.
    o.code = e.code;
  }
  return o;
}

// Evaluates the few expression shapes the date-time cases use:
//   $f(literals)
//   $toMillis(literals) ~> $fromMillis()  [~> $substringAfter('T')]
//   ($ts := $toMillis(literals); $fromMillis($ts, 'picture') )
std::optional<Outcome> evaluate(std::string expr) {
  // Static, so the expression is compiled on the first call and reused for every case. Excluding
  // ';' from the first group and the single quote from the second fixes where each one ends.
  static const std::regex let_form(R"(^\s*\(\$ts := (\$toMillis\([^;]*\));\s*\$fromMillis\(\$ts,\s*'([^']*)'\)\s*\)\s*$)");
  std::smatch m;
  // m refers to characters inside expr, so expr must not change while m is in use.
  if (std::regex_match(expr, m, let_form)) {
    size_t end = 0;
    // The temporary string lasts until the end of this statement. That is enough, because
    // read_call returns copies of the name and the arguments and keeps no view.
    auto c = read_call(m[1].str(), end);
    if (!c) return std::nullopt;
    Outcome t = call(c->first, c->second);
    // Without a time there is nothing to pass on, so an error code or an undefined result is
    // returned as it is.
    if (!t.value) return t;
    return call("fromMillis", {t.value->get<double>(), m[2].str()});
  }
  size_t end = 0;
  auto c = read_call(expr, end);
  if (!c) return std::nullopt;
  Outcome o = call(c->first, c->second);
  // Not a failure: nullopt tells the test to count this expression as skipped.
  if (o.code == "unsupported") return std::nullopt;
  std::string_view rest = std::string_view(expr).substr(end);
  // Works through the chain from left to right, feeding each outcome into the next step. For
  // "$toMillis(...) ~> $fromMillis()" the first call gives a number and this loop formats it.
  // Anything left that isn't one of the two known steps makes the expression unsupported.
  while (!rest.empty()) {
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest[0]))) rest.remove_prefix(1);
    if (rest.empty()) break;
    constexpr std::string_view kFromMillis = "~> $fromMillis()";
    constexpr std::string_view kAfterT = "~> $substringAfter('T')";
    if (rest.substr(0, kFromMillis.size()) == kFromMillis) {
      rest.remove_prefix(kFromMillis.size());
      // An error or undefined outcome ends the chain here, so the first failure is what gets
      // compared.
      if (!o.value || !o.code.empty()) return o;
      o = call("fromMillis", {o.value->get<double>()});
    } else if (rest.substr(0, kAfterT.size()) == kAfterT) {
      rest.remove_prefix(kAfterT.size());
      if (!o.value) return o;
      std::string s = o.value->get<std::string>();
      // Keeps what follows the first 'T'. With no 'T' the sum npos + 1 is 0 and the string stays
      // whole.
      o.value = s.substr(s.find('T') + 1);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

fs::path suite_dir() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  // The variable wins over the working directory. From a root of /a/src the path leads to
  // /a/shared/conformance/jsonata/groups.
  fs::path base = src ? fs::path(src) : fs::current_path();
  return base / ".." / "shared" / "conformance" / "jsonata" / "groups";
}

// The parameter is the name of one group directory, so each group is reported as a test of its
// own.
class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, DirectCallsMatch) {
  fs::path dir = suite_dir() / GetParam();
  // A missing suite is reported as skipped, and the iterator below is never built on a path that
  // doesn't exist.
  if (!fs::exists(dir)) GTEST_SKIP() << "conformance suite not found at " << dir;
  int run = 0;
  std::vector<std::string> skipped;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    json doc = json::parse(in);
    // Wraps a lone case in a vector, since a file may hold one object instead of an array.
    std::vector<json> cases = doc.is_array() ? doc.get<std::vector<json>>() : std::vector<json>{doc};
    for (const json& tc : cases) {
      std::string expr = tc["expr"].get<std::string>();
      auto got = evaluate(expr);
      if (!got) {
        skipped.push_back(expr);
        continue;
      }
      ++run;
      SCOPED_TRACE(entry.path().filename().string() + ": " + expr);
      // The kind of expectation is chosen by which key the case has: an error code first, then
      // undefined, and otherwise a result.
      if (tc.contains("code")) {
        EXPECT_EQ(got->code, tc["code"].get<std::string>());
      } else if (tc.contains("undefinedResult")) {
        EXPECT_EQ(got->code, "");
        EXPECT_FALSE(got->value.has_value()) << got->value->dump();
      } else {
        ASSERT_EQ(got->code, "");
        // Guards the dereferences below. A failure here ends the test for this group, and its
        // later cases aren't run.
        ASSERT_TRUE(got->value.has_value());
        const json& want = tc["result"];
        // Numbers are compared as exact doubles with no tolerance; other results are compared as
        // JSON values, so a text result must also match in type.
        if (want.is_number()) {
          ASSERT_TRUE(got->value->is_number()) << got->value->dump();
          EXPECT_EQ(got->value->get<double>(), want.get<double>());
        } else {
          EXPECT_EQ(*got->value, want);
        }
      }
    }
  }
  // Fails if nothing in the group could be evaluated, which would otherwise look like success.
  EXPECT_GT(run, 0);
  for (const auto& s : skipped) std::printf("  not a direct call, left to the evaluator: %s\n", s.c_str());
}

INSTANTIATE_TEST_SUITE_P(Groups, Conformance,
                         ::testing::Values("function-formatNumber", "function-formatInteger",
                                           "function-parseInteger", "function-formatBase", "function-fromMillis",
                                           "function-tomillis", "function-string"),
                         [](const auto& info) {
                           // Test names can't contain '-', so each character that isn't a letter
                           // or digit becomes '_'.
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// ------------------------------------------------------ number to text ---

TEST(NumberText, JavaScriptShortestForm) {
  // Each number has two expected texts. The js column is the shortest text that reads back as the
  // same double; the jsonata column first rounds fractions to 15 significant digits. So
  // 123.45678901234568 becomes 123.456789012346, and 0.30000000000000004 becomes 0.3. The rows
  // 1e21 and 1e-7 mark where exponent form begins at each end.
  struct Case {
    double in;
    const char* js;
    const char* jsonata;
  } cases[] = {
      {0.1 + 0.2, "0.30000000000000004", "0.3"},
      {-0.0, "0", "0"},
      {123e-20, "1.23e-18", "1.23e-18"},
      {1e21, "1e+21", "1e+21"},
      {999999999999999900000.0, "999999999999999900000", "999999999999999900000"},
      {1e-7, "1e-7", "1e-7"},
      {0.000001, "0.000001", "0.000001"},
      {-1.5, "-1.5", "-1.5"},
      {5890840712243076, "5890840712243076", "5890840712243076"},  // integers are not rounded
      {90.57000000000001, "90.57000000000001", "90.57"},
      {245.79000000000002, "245.79000000000002", "245.79"},
      {78.8 / 2, "39.4", "39.4"},
      {1.0000000000000049, "1.0000000000000049", "1"},
      {123.456789012345678, "123.45678901234568", "123.456789012346"},
      {NAN, "NaN", "NaN"},
      {-INFINITY, "-Infinity", "-Infinity"},
  };
  for (const auto& c : cases) {
    // The js text labels both checks, as it tells apart numbers that differ only in their last
    // digits.
    EXPECT_EQ(fmt::js_number_to_string(c.in), c.js) << c.js;
    EXPECT_EQ(fmt::number_to_string(c.in), c.jsonata) << c.js;
  }
}

TEST(FormatNumber, OptionsSpecialValuesAndPictureErrors) {
  // Swaps the two separators, so the same picture changes meaning: "#.##0,00" groups by '.' and
  // keeps two decimals, giving 12.345,68.
  fmt::DecimalFormat european;
  european.set("decimal-separator", ",");
  european.set("grouping-separator", ".");
  fmt::DecimalFormat words;
  words.set("infinity", "inf");
  words.set("NaN", "not a number");
  words.set("minus-sign", "~");
  // options is a reference, so european and words must outlive the table. For the rows with {},
  // the temporary default format is bound by brace initialization and lives as long as the table.
  struct Case {
    double value;
    const char* picture;
    const fmt::DecimalFormat& options;
    const char* want;  // text, or an error code
  } cases[] = {
      {12345.678, "#.##0,00", european, "12.345,68"},
      {12345.678, "#,##0.00", european, "D3091"},  // ',' is the decimal separator now
      {-1.5, "0.0", words, "~1.5"},
      {INFINITY, "#%", words, "inf%"},
      {1e308, "#%", words, "inf%"},  // overflows once scaled
      {NAN, "#", words, "not a number"},
      {0, "#", {}, "0"},
      {0.5, "#.#", {}, ".5"},
      {2.5, "0", {}, "2"},  // half to even
      {3.5, "0", {}, "4"},
      {123, "$#,##0 USD", {}, "$123 USD"},
      {0.0000123, "0.00e00", {}, "1.23e-05"},
      {1, "#,.00", {}, "D3087"},
      {1, ".e0", {}, "D3085"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // Holds either the formatted text or the error code, so one column can state both kinds of
    // outcome. The last two rows expect errors: a ',' directly before the '.', and a picture with
    // no digit before its exponent.
    std::string got;
    try {
      got = fmt::format_number(c.value, c.picture, c.options);
    } catch (const fmt::FormatError& e) {
      got = e.code;
    }
    EXPECT_EQ(got, c.want);
  }
}

// The minimum digits each part keeps when the picture asks for none: an exponent picture keeps one
// fractional digit and, after an optional digit, one integer digit; a picture whose integer and
// fractional minimums are both zero keeps one fractional digit; a separator at the end is text.
TEST(FormatNumber, MinimumDigitsOfAnOptionalPicture) {
  // With "#.e9" the mantissa is scaled below 1 and rounded to one decimal: 123456 is 0.123456
  // times 10 to the 6th, hence 0.1e6, and -0.00042 is -0.42 times 10 to the -3rd, hence -0.4e-3.
  // In "#.e" no digit follows the 'e', so it is plain text after a rounded 0.
  struct Case {
    double value;
    const char* picture;
    const char* want;
  } cases[] = {
      {0.123, "#.e9", "0.1e0"},
      {123456, "#.e9", "0.1e6"},
      {-0.00042, "#.e9", "-0.4e-3"},
      {0.123, "#e9", "0.1e0"},
      {0.123, "#,##e0", "0.1e0"},
      {12.34, "(#.e9)", "(0.1e2)"},
      {0, ".#e9", ".0e0"},
      {0.123, "#.#e9", "0.1e0"},
      {1, "#.#", "1.0"},
      {0, "#.#", ".0"},
      {12.34, ".#", "12.3"},
      {1, "#,###.##", "1.0"},
      {0.5, "#.#", ".5"},
      {0, "#", "0"},
      {0.123, "#.e", "0e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // Nothing is caught here because no row expects an error; a FormatError would end the test as
    // a failure.
    EXPECT_EQ(fmt::format_number(c.value, c.picture, {}), c.want) << c.value;
  }
}

TEST(FormatBase, LargeValuesAreExact) {
  // 2 to the 60th is 16 to the 15th, so the hexadecimal text is a 1 and fifteen zeros.
  EXPECT_EQ(fmt::format_base(std::ldexp(1.0, 60), 16), "1000000000000000");
  // The exact value is 1152921504606846976. Base 10 expects the shortest digits that identify the
  // double, filled up with zeros, as JavaScript prints it.
  EXPECT_EQ(fmt::format_base(std::ldexp(1.0, 60), 10), "1152921504606847000");
  EXPECT_EQ(fmt::format_base(0, 2), "0");
  EXPECT_THROW(fmt::format_base(1, NAN), fmt::FormatError);
}

// ------------------------------------------------------------ date-time ---

TEST(DateTime, IsoTextRoundTrips) {
  // The last row is the first moment of year 1, which checks that years are padded to four digits
  // and that large negative times work. The row with -1 needs rounding down to the previous day,
  // as rounding toward zero would stay in 1970.
  struct Case {
    const char* text;
    double millis;
  } cases[] = {
      {"2017-05-15T15:12:59.152Z", 1494861179152},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0001-01-01T00:00:00.000Z", -62135596800000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::format_datetime(c.millis), c.text);
    // Comparing the optional with a number fails when it is empty, so no separate check for a
    // result is needed.
    EXPECT_EQ(fmt::to_millis(c.text), c.millis) << c.text;
  }
}

TEST(DateTime, PicturesBeyondTheSuite) {
  const double t = 1521801216617;  // 2018-03-23T10:33:36.617Z, a Friday
  // A null timezone means none is passed. In the name pictures the case of the letters sets the
  // case of the output, and the width limit cuts it: "[MNn,*-3]" turns March into Mar and
  // "[FN,*-2]" turns FRIDAY into FR.
  struct Case {
    const char* picture;
    const char* timezone;
    const char* want;  // text, or an error code
  } cases[] = {
      {"[f1] [f01] [f0001]", nullptr, "617 61 6170"},
      {"[MNn,*-3] [FN,*-2] [h]:[m01] [PN]", nullptr, "Mar FR 10:33 AM"},
      {"[Dwo] [DW] [DWw] [Di]", nullptr, "twenty-third TWENTY-THREE Twenty-Three xxiii"},
      {"[Y01]", nullptr, "18"},
      {"[z]", nullptr, "GMT+00:00"},
      {"[H01]:[m01] [Z0:00]", "+0530", "16:03 +5:30"},
      {"[H01]:[m01] [Z01:01]", "-0930", "01:03 -09:30"},
      {"", nullptr, ""},
      {"[ZN]", nullptr, "D3133"},
      {"[Dq]", nullptr, "D3130"},
      {"[]", nullptr, "D3132"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    std::string got;
    try {
      // Wrapping the picture in a string_view makes it present even when empty, so "" yields ""
      // and not the default ISO form.
      got = fmt::format_datetime(t, std::string_view(c.picture),
                                 c.timezone ? std::optional<std::string_view>(c.timezone) : std::nullopt);
    } catch (const fmt::FormatError& e) {
      got = e.code;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(DateTime, ParsingFillsLeadingPartsFromNow) {
  const double now = 1521801216617;  // 2018-03-23T10:33:36.617Z
  // Only the hour and minute are given, so the date comes from now, while seconds and milliseconds
  // become zero: midnight at 1521763200000 plus 49500000 ms.
  EXPECT_EQ(fmt::to_millis("13:45", "[H]:[m]", now), 1521812700000);           // today 13:45
  EXPECT_EQ(fmt::to_millis("07-04", "[M01]-[D01]", now), 1530662400000);       // 2018-07-04
  // Nothing larger than the year is missing, so now adds nothing, and month and day fall to
  // January 1.
  EXPECT_EQ(fmt::to_millis("2019", "[Y]", now), 1546300800000);                // 2019-01-01
  EXPECT_EQ(fmt::to_millis("5 pm", "[h] [P]", now), 1521824400000);            // today 17:00
  // 12 in the morning is hour 0, so the result is midnight at the start of the day; adding the
  // hour as it stands would give noon.
  EXPECT_EQ(fmt::to_millis("12 am", "[h] [P]", now), 1521763200000);           // today 00:00
  EXPECT_FALSE(fmt::to_millis("2018-03", "[Y]-[M]-[D]", now).has_value());     // no match
  // The hour and second are given but the minute between them isn't. It can be neither taken from
  // now nor set to its lowest value, so this is an error in the picture, unlike the mismatch
  // above.
  EXPECT_THROW(fmt::to_millis("10:30", "[H]:[s]", now), fmt::FormatError);     // gap: D3136
}

TEST(DateTime, BadInputIsAnError) {
  // Each text breaks one thing: the month, the day within its month, the hour, the zone offset, or
  // having any content. All must give the same code.
  struct Case {
    const char* text;
  } bad[] = {{"2018-13-01"}, {"2018-02-30"}, {"2018-02-03T25:00"}, {"2018-02-03T10:00+99:00"}, {""}};
  for (const auto& c : bad) {
    try {
      fmt::to_millis(c.text);
      // Runs only if to_millis returned normally. It doesn't stop the loop, so every bad text is
      // tried.
      ADD_FAILURE() << c.text;
    } catch (const fmt::FormatError& e) {
      EXPECT_EQ(e.code, "D3110");
    }
  }
  EXPECT_THROW(fmt::format_datetime(INFINITY), fmt::FormatError);
  // The marker is never closed. Only the exception type is checked here, not its code.
  EXPECT_THROW(fmt::format_datetime(0, "[Y"), fmt::FormatError);
}

// Messages name the part at fault as a quoted JSON string.
TEST(FormatMessages, NameThePartAtFaultQuoted) {
  // The full text is compared, so a change of wording in the library has to be made here too. In
  // the last row the quote inside the input must come out escaped.
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { fmt::format_integer(1, "ab"); },
       "Formatting or parsing an integer as a sequence starting with \"ab\" is not supported by this implementation"},
      {[] { fmt::format_datetime(0, "[Dq]"); },
       "Formatting or parsing an integer as a sequence starting with \"q\" is not supported by this implementation"},
      {[] { fmt::format_datetime(0, "[Q]"); }, "Unknown component specifier \"Q\" in date/time picture string"},
      {[] { fmt::format_datetime(0, "[]"); }, "Unknown component specifier \"\" in date/time picture string"},
      {[] { fmt::format_datetime(0, "[YN]"); },
       "The 'name' modifier can only be applied to months and days in the date/time picture string, not \"Y\""},
      {[] { fmt::to_millis("abc\"d"); },
       "The argument of the toMillis function must be an ISO 8601 formatted timestamp. Given \"abc\\\"d\""},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const fmt::FormatError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(DateTime, PathologicalPicturesEndQuickly) {
  // Many adjacent open-width markers must not backtrack without end.
  std::string pic, text;
  // Thirty markers can share sixty digits in a huge number of ways, and the "x" at the end spoils
  // them all. A matcher that tried each split would not finish in useful time.
  for (int i = 0; i < 30; ++i) pic += "[Y1]";
  text.assign(60, '1');
  text += "x";
  EXPECT_FALSE(fmt::to_millis(text, pic, kNow).has_value());
  // A year far outside the range of dates is no match, not an overflow.
  EXPECT_FALSE(fmt::to_millis("99999999999999999999", "[Y]", kNow).has_value());
  // Word numbers over a long text stop within the work budget.
  std::string words_pic, words_text;
  // The markers have no separator between them, and the text repeats "one " 3000 times. The
  // expected result is no match, returned without an exception.
  for (int i = 0; i < 50; ++i) words_pic += "[Dw]";
  for (int i = 0; i < 3000; ++i) words_text += "one ";
  EXPECT_FALSE(fmt::to_millis(words_text, words_pic, kNow).has_value());
}

}  // namespace
