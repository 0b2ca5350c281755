// Runs the JSONata conformance cases that call the picture functions directly
// with literal arguments. The number and date-time rules beyond the suite are in
// number_format_test.cc and datetime_format_test.cc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/jsonata/format/format.h"
#include "platform/testing/patterns.h"

namespace fs = std::filesystem;
namespace fmt = qv::jsonata::format;
using nlohmann::json;

namespace {

// ------------------------------------------------ a tiny literal reader ---

struct Undefined {};
using Arg = std::variant<Undefined, double, std::string, json>;

// A cursor over text it doesn't own, so the text must outlive the reader. Its methods skip leading
// white space and move i forward as they read. A failed read doesn't put i back, so after nullopt
// from arg the caller has to give up rather than try another form.
struct Reader {
  std::string_view s;
  size_t i = 0;
  bool ok = true;

  void ws() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  // Moves past c only when it is the next character after white space. On a mismatch nothing but
  // white space is used up, which lets callers test for ',' and then for a closing bracket.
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
    char q = s[i++];
    std::string out;
    while (i < s.size() && s[i] != q) {
      // A backslash is dropped and the character after it is kept as it stands, so an escaped
      // quote doesn't end the literal. Escapes aren't translated: a backslash followed by n reads
      // as the letter n.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out.push_back(s[i++]);
    }
    // The text ran out before the closing quote, so there is no literal.
    if (i >= s.size()) return std::nullopt;
    ++i;
    return out;
  }
  std::optional<double> number_lit() {
    ws();
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    // A sign inside the number counts only straight after an exponent letter. "1e-7" is read
    // whole, while "1-2" stops after "1" and is then turned down by arg.
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
      ++i;
    if (i == start) return std::nullopt;
    // strtod needs a terminated string, which a slice of a string_view isn't, hence the copy.
    return std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
  }
  std::optional<Arg> arg() {
    ws();
    if (s.substr(i, 9) == "undefined") {
      i += 9;
      return Undefined{};
    }
    // The empty sequence is treated as an undefined argument.
    if (s.substr(i, 2) == "()") {
      i += 2;
      return Undefined{};
    }
    if (i < s.size() && s[i] == '{') {
      // Object literal with string values: {"key": "value", ...}
      ++i;
      json obj = json::object();
      // At least one pair is needed, so "{}" isn't read as an argument. A repeated key keeps its
      // last value.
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
      // Without this test "1 + 2" would be taken as the argument 1. A number counts as a literal
      // only if the argument ends right after it.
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
  // The name is the run of letters directly after '$'. For "$$.x" it is empty, and the missing '('
  // then rejects the text.
  size_t start = r.i;
  while (r.i < text.size() && std::isalpha(static_cast<unsigned char>(text[r.i]))) ++r.i;
  std::string name(text.substr(start, r.i - start));
  if (!r.eat('(')) return std::nullopt;
  std::vector<Arg> args;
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
  r.ws();
  // Set only on success, and pointing past any white space after the ')'. Text that follows isn't
  // an error here; evaluate decides what to do with it.
  end = r.i;
  return std::make_pair(name, args);
}

// Result of a call: a json value (string or number), undefined, or an error code.
struct Outcome {
  // This is empty after an error too, so a result is undefined only when code is empty as well.
  std::optional<json> value;  // nullopt: undefined
  std::string code;
};

const double kNow = 1700000000000;  // fixed "now" for pictures without a date

// A missing argument and one that isn't a string both give nullopt, so an undefined picture acts
// like one left out and a time zone can still follow it.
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
  // An undefined first argument gives an undefined result without entering the library.
  if (a.empty() || std::holds_alternative<Undefined>(a[0])) return o;
  try {
    if (name == "formatNumber") {
      fmt::DecimalFormat df;
      if (a.size() > 2)
        for (auto& [k, v] : std::get<json>(a[2]).items()) df.set(k, v.get<std::string>());
      o.value = fmt::format_number(std::get<double>(a[0]), std::get<std::string>(a[1]), df);
    } else if (name == "formatInteger") {
      o.value = fmt::format_integer(std::get<double>(a[0]), std::get<std::string>(a[1]));
    } else if (name == "parseInteger") {
      auto v = fmt::parse_integer(std::get<std::string>(a[0]), std::get<std::string>(a[1]));
      // An empty result from the parser leaves o.value unset, which the test reads as undefined.
      if (v) o.value = *v;
    } else if (name == "formatBase") {
      std::optional<double> radix;
      if (a.size() > 1) radix = std::get<double>(a[1]);
      o.value = fmt::format_base(std::get<double>(a[0]), radix);
    } else if (name == "fromMillis") {
      // pic and tz own the text that the string_views below point into, so they must stay alive
      // until format_datetime returns.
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
      o.code = "unsupported";
    }
  } catch (const fmt::FormatError& e) {
    // Only FormatError turns into a code. An argument of the wrong type makes std::get throw
    // std::bad_variant_access, which passes through this handler.
    o.code = e.code;
  }
  return o;
}

// Evaluates the few expression shapes the date-time cases use:
//   $f(literals)
//   $toMillis(literals) ~> $fromMillis()  [~> $substringAfter('T')]
//   ($ts := $toMillis(literals); $fromMillis($ts, 'picture') )
std::optional<Outcome> evaluate(std::string expr) {
  // The first group is the inner $toMillis call and the second the picture. The call may not
  // contain ';' and the picture may not contain a single quote.
  constexpr std::string_view let_form =
      R"(^\s*\(\$ts := (\$toMillis\([^;]*\));\s*\$fromMillis\(\$ts,\s*'([^']*)'\)\s*\)\s*$)";
  if (auto m = qv::test_support::match_groups(expr, let_form)) {
    size_t end = 0;
    auto c = read_call((*m)[0], end);
    if (!c) return std::nullopt;
    Outcome t = call(c->first, c->second);
    // An error or an undefined time is the result of the whole expression, as there is nothing
    // left to format.
    if (!t.value) return t;
    return call("fromMillis", {t.value->get<double>(), (*m)[1]});
  }
  size_t end = 0;
  auto c = read_call(expr, end);
  if (!c) return std::nullopt;
  Outcome o = call(c->first, c->second);
  // Turned into nullopt so that the test lists the expression as skipped instead of comparing
  // "unsupported" with an expected code.
  if (o.code == "unsupported") return std::nullopt;
  std::string_view rest = std::string_view(expr).substr(end);
  // Each pass removes one "~>" step from the front and applies it to o. An unknown step rejects
  // the whole expression, so a partly evaluated chain is never compared.
  while (!rest.empty()) {
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest[0]))) rest.remove_prefix(1);
    if (rest.empty()) break;
    constexpr std::string_view kFromMillis = "~> $fromMillis()";
    constexpr std::string_view kAfterT = "~> $substringAfter('T')";
    if (rest.substr(0, kFromMillis.size()) == kFromMillis) {
      rest.remove_prefix(kFromMillis.size());
      if (!o.value || !o.code.empty()) return o;
      o = call("fromMillis", {o.value->get<double>()});
    } else if (rest.substr(0, kAfterT.size()) == kAfterT) {
      rest.remove_prefix(kAfterT.size());
      if (!o.value) return o;
      std::string s = o.value->get<std::string>();
      // When there is no 'T', find returns npos and adding 1 wraps to 0, so the whole string is
      // kept, as $substringAfter does. "2018-03-23T10:33:36.617Z" becomes "10:33:36.617Z".
      o.value = s.substr(s.find('T') + 1);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

fs::path suite_dir() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  // The suite is looked up beside the source root, not inside it. Without the variable, the
  // working directory has to be that root.
  fs::path base = src ? fs::path(src) : fs::current_path();
  return base / ".." / "shared" / "conformance" / "jsonata" / "groups";
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, DirectCallsMatch) {
  fs::path dir = suite_dir() / GetParam();
  // Checked first because directory_iterator throws on a missing directory; a checkout without the
  // suite skips instead of failing.
  if (!fs::exists(dir)) GTEST_SKIP() << "conformance suite not found at " << dir;
  int run = 0;
  std::vector<std::string> skipped;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    json doc = json::parse(in);
    // A file holds either an array of cases or a single case, which is wrapped so that one loop
    // serves both.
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
      if (tc.contains("code")) {
        EXPECT_EQ(got->code, tc["code"].get<std::string>());
      } else if (tc.contains("undefinedResult")) {
        EXPECT_EQ(got->code, "");
        // The streamed part is evaluated only when the check fails, which means a value is
        // present, so the dereference is valid.
        EXPECT_FALSE(got->value.has_value()) << got->value->dump();
      } else {
        // ASSERT is used because the lines below dereference the value. It leaves the test body,
        // so the remaining cases of this group don't run.
        ASSERT_EQ(got->code, "");
        ASSERT_TRUE(got->value.has_value());
        const json& want = tc["result"];
        if (want.is_number()) {
          ASSERT_TRUE(got->value->is_number()) << got->value->dump();
          // Both sides are read as double and compared exactly, so it doesn't matter whether the
          // JSON parser stored the expected number as an integer.
          EXPECT_EQ(got->value->get<double>(), want.get<double>());
        } else {
          EXPECT_EQ(*got->value, want);
        }
      }
    }
  }
  // A group in which every expression was skipped would otherwise pass without checking anything.
  EXPECT_GT(run, 0);
  for (const auto& s : skipped) std::printf("  not a direct call, left to the evaluator: %s\n", s.c_str());
}

INSTANTIATE_TEST_SUITE_P(Groups, Conformance,
                         ::testing::Values("function-formatNumber", "function-formatInteger",
                                           "function-parseInteger", "function-formatBase", "function-fromMillis",
                                           "function-tomillis", "function-string"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "function-formatBase" becomes "function_formatBase". Group names must
                           // still differ after this change.
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
