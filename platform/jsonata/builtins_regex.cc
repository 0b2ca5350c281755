// Built-in functions that take a pattern (a string, a regex or a matcher function): $contains, $split, $match, $replace.
#include <cmath>
#include <cstring>

#include "platform/jsonata/regex.h"
#include "platform/jsonata/utf8.h"

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// Searches a text for a pattern and then tests, cuts, lists or rewrites what was found. An
// undefined text or pattern gives undefined. Testing, splitting and replacing look for plain
// strings with a direct byte search, while listing matches sends its pattern through all_matches,
// as do the regex and function cases of splitting and replacing. Matches carry byte offsets into
// the text, and output is built left to right with pos at the end of the last match. Limits are
// doubles, with 1e300 meaning no limit, and a negative one fails.
QV_JSONATA_BUILTIN(builtin_contains) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  const Value& t = arg(a, 1);
  if (t.is_undefined()) return Value();
  if (t.is_string()) return Value::boolean(s.as_string().find(t.as_string()) != std::string::npos);
  // A regex is searched directly, as only a yes or no is needed; other functions must be called
  // through apply.
  if (t.is_function() && t.as_function().kind == FunctionData::Kind::Regex) {
    RegexMatch m;
    return Value::boolean(regex_search(t.as_function().regex, s.as_string(), 0, m));
  }
  // a function used as a matcher
  Args margs{s};
  Value r = apply(ctx, t, margs, input, env);
  // A matcher function signals a hit by returning an object; any other result, undefined included,
  // counts as no match.
  return Value::boolean(r.is_object());
}

QV_JSONATA_BUILTIN(builtin_split) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  double limit = 1e300;
  if (!arg(a, 2).is_undefined()) {
    limit = arg(a, 2).as_number();
    if (limit < 0) fail_value("D3020", -1, arg(a, 2));
    // A fractional limit is rounded down, so 2.7 allows two pieces.
    limit = std::floor(limit);
  }
  const std::string& str = s.as_string();
  std::vector<Value> out;
  const Value& sep = arg(a, 1);
  if (sep.is_undefined()) return Value();
  if (sep.is_string()) {
    const std::string& d = sep.as_string();
    // An empty separator needs its own branch, since find would match at pos forever without
    // advancing. The text is cut into single characters, and decode_at moves i past all bytes of
    // each one.
    if (d.empty()) {
      size_t i = 0;
      while (i < str.size() && static_cast<double>(out.size()) < limit) {
        size_t st = i;
        decode_at(str, i);
        out.emplace_back(str.substr(st, i - st));
      }
    } else {
      size_t pos = 0;
      // The limit counts pieces and the rest is discarded: "a,b,c" with limit 2 gives "a", "b". A
      // separator at the end yields a final empty piece.
      while (static_cast<double>(out.size()) < limit) {
        size_t p = str.find(d, pos);
        if (p == std::string::npos) {
          out.emplace_back(str.substr(pos));
          break;
        }
        out.emplace_back(str.substr(pos, p - pos));
        pos = p + d.size();
      }
    }
  } else {
    // an empty match is refused (D1004) unless at the end of the text; a limit of 0 looks at nothing
    if (limit == 0) return make_array({});
    // Requests all matches, not just limit of them; the loop below does the cutting off.
    auto ms = all_matches(ctx, sep, str, 1e300, input, env, true, -1);
    size_t pos = 0;
    for (auto& m : ms) {
      if (static_cast<double>(out.size()) >= limit) break;
      out.emplace_back(str.substr(pos, m.start - pos));
      pos = m.end;
    }
    // The text after the last match is a piece too, added only if the limit leaves room.
    if (static_cast<double>(out.size()) < limit) out.emplace_back(str.substr(pos));
  }
  return make_array(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_match) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  double limit = 1e300;
  if (!arg(a, 2).is_undefined()) {
    limit = arg(a, 2).as_number();
    if (limit < 0) fail_value("D3040", -1, arg(a, 2));
  }
  if (arg(a, 1).is_undefined()) return Value();
  auto ms = all_matches(ctx, arg(a, 1), s.as_string(), limit, input, env, false, -1);
  std::vector<Value> out;
  for (auto& m : ms) out.push_back(match_object(s.as_string(), m));
  return seq_of(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_replace) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  const Value& pattern = arg(a, 1);
  const Value& repl = arg(a, 2);
  if (pattern.is_undefined() || repl.is_undefined()) return Value();
  // An empty string would match at the same position again and again, and the search loop below
  // would not advance.
  if (pattern.is_string() && pattern.as_string().empty()) fail_value("D3010", -1, pattern);
  double limit = 1e300;
  if (!arg(a, 3).is_undefined()) {
    limit = arg(a, 3).as_number();
    if (limit < 0) fail_value("D3011", -1, arg(a, 3));
  }
  const std::string& str = s.as_string();
  std::vector<RegexMatch> ms;
  if (pattern.is_string()) {
    const std::string& p = pattern.as_string();
    size_t pos = 0;
    while (static_cast<double>(ms.size()) < limit) {
      size_t f = str.find(p, pos);
      if (f == std::string::npos) break;
      RegexMatch m;
      m.start = f;
      m.end = f + p.size();
      m.match = p;
      ms.push_back(m);
      // Continues after the match, so hits do not overlap: "aa" is found once in "aaa".
      pos = m.end;
    }
  } else {
    ms = all_matches(ctx, pattern, str, limit, input, env, true, -1);
  }
  std::string out;
  size_t pos = 0;
  for (auto& m : ms) {
    out.append(str, pos, m.start - pos);
    if (repl.is_string()) {
      const std::string& r = repl.as_string();
      // With a plain string pattern the replacement is inserted as is, and a $ in it has no
      // special meaning.
      if (pattern.is_string()) {
        out += r;
      } else {
        size_t i = 0;
        while (i < r.size()) {
          size_t d = r.find('$', i);
          if (d == std::string::npos) {
            out.append(r, i, std::string::npos);
            break;
          }
          out.append(r, i, d - i);
          i = d + 1;
          if (i < r.size() && r[i] == '$') {
            out += '$';
            ++i;
          } else if (i < r.size() && r[i] == '0') {
            out += m.match;
            ++i;
          } else {
            size_t ng = m.groups.size();
            // Reads as many digits as the group count has: 12 groups allow two digits, 9 allow
            // one.
            int max_digits = ng == 0 ? 1 : static_cast<int>(std::floor(std::log10(static_cast<double>(ng)))) + 1;
            // Reads up to n digits without moving i, so the same place can be parsed again; -1
            // means there was no digit.
            auto parse_digits = [&](int n) -> long {
              long v = 0;
              int k = 0;
              for (; k < n && i + k < r.size() && isdigit(static_cast<unsigned char>(r[i + k])); ++k)
                v = v * 10 + (r[i + k] - '0');
              return k == 0 ? -1 : v;
            };
            long idx = parse_digits(max_digits);
            // If the number exceeds the group count, one digit fewer is tried. With 12 groups
            // "$15" becomes group 1 followed by a literal 5.
            if (max_digits > 1 && idx > static_cast<long>(ng)) idx = parse_digits(max_digits - 1);
            if (idx >= 0) {
              // A number without a matching group inserts nothing, but its digits are still
              // skipped.
              if (ng > 0 && idx >= 1 && static_cast<size_t>(idx) <= ng) out += m.groups[idx - 1];
              // $0 was handled above, so the number has no leading zero and its printed length
              // equals the digits read.
              i += std::to_string(idx).size();
            } else {
              out += '$';
            }
          }
        }
      }
    } else {
      Value mo = match_object(str, m);
      Args rargs{mo};
      Value r = apply(ctx, repl, rargs, input, env);
      // A replacement function receives the match object and must return a string; anything else
      // fails with D3012.
      if (!r.is_string()) fail_value("D3012", -1, r);
      out += r.as_string();
    }
    pos = m.end;
    // Checked after each match, so a growing result is stopped early and not only at the end.
    check_string_size(out.size());
  }
  out.append(str, pos, std::string::npos);
  return Value(std::move(out));
}

}  // namespace qv::jsonata::detail
