// Built-in functions that take a pattern (a string, a regex or a matcher function): $contains, $split, $match, $replace.
#include <cmath>
#include <cstring>

#include "platform/jsonata/regex.h"
#include "platform/jsonata/utf8.h"

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

QV_JSONATA_BUILTIN(fContains) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  const Value& t = arg(a, 1);
  if (t.isUndefined()) return Value();
  if (t.isString()) return Value::boolean(s.asString().find(t.asString()) != std::string::npos);
  if (t.isFunction() && t.asFunction().kind == FunctionData::Kind::Regex) {
    RegexMatch m;
    return Value::boolean(regexSearch(t.asFunction().regex, s.asString(), 0, m));
  }
  // a function used as a matcher
  Args margs{s};
  Value r = apply(ctx, t, margs, input, env);
  return Value::boolean(r.isObject());
}

QV_JSONATA_BUILTIN(fSplit) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  double limit = 1e300;
  if (!arg(a, 2).isUndefined()) {
    limit = arg(a, 2).asNumber();
    if (limit < 0) failValue("D3020", -1, arg(a, 2));
    limit = std::floor(limit);
  }
  const std::string& str = s.asString();
  std::vector<Value> out;
  const Value& sep = arg(a, 1);
  if (sep.isUndefined()) return Value();
  if (sep.isString()) {
    const std::string& d = sep.asString();
    if (d.empty()) {
      size_t i = 0;
      while (i < str.size() && static_cast<double>(out.size()) < limit) {
        size_t st = i;
        decodeAt(str, i);
        out.emplace_back(str.substr(st, i - st));
      }
    } else {
      size_t pos = 0;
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
    if (limit == 0) return makeArray({});
    auto ms = allMatches(ctx, sep, str, 1e300, input, env, true, -1);
    size_t pos = 0;
    for (auto& m : ms) {
      if (static_cast<double>(out.size()) >= limit) break;
      out.emplace_back(str.substr(pos, m.start - pos));
      pos = m.end;
    }
    if (static_cast<double>(out.size()) < limit) out.emplace_back(str.substr(pos));
  }
  return makeArray(std::move(out));
}

QV_JSONATA_BUILTIN(fMatch) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  double limit = 1e300;
  if (!arg(a, 2).isUndefined()) {
    limit = arg(a, 2).asNumber();
    if (limit < 0) failValue("D3040", -1, arg(a, 2));
  }
  if (arg(a, 1).isUndefined()) return Value();
  auto ms = allMatches(ctx, arg(a, 1), s.asString(), limit, input, env, false, -1);
  std::vector<Value> out;
  for (auto& m : ms) out.push_back(matchObject(s.asString(), m));
  return seqOf(std::move(out));
}

QV_JSONATA_BUILTIN(fReplace) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  const Value& pattern = arg(a, 1);
  const Value& repl = arg(a, 2);
  if (pattern.isUndefined() || repl.isUndefined()) return Value();
  if (pattern.isString() && pattern.asString().empty()) failValue("D3010", -1, pattern);
  double limit = 1e300;
  if (!arg(a, 3).isUndefined()) {
    limit = arg(a, 3).asNumber();
    if (limit < 0) failValue("D3011", -1, arg(a, 3));
  }
  const std::string& str = s.asString();
  std::vector<RegexMatch> ms;
  if (pattern.isString()) {
    const std::string& p = pattern.asString();
    size_t pos = 0;
    while (static_cast<double>(ms.size()) < limit) {
      size_t f = str.find(p, pos);
      if (f == std::string::npos) break;
      RegexMatch m;
      m.start = f;
      m.end = f + p.size();
      m.match = p;
      ms.push_back(m);
      pos = m.end;
    }
  } else {
    ms = allMatches(ctx, pattern, str, limit, input, env, true, -1);
  }
  std::string out;
  size_t pos = 0;
  for (auto& m : ms) {
    out.append(str, pos, m.start - pos);
    if (repl.isString()) {
      const std::string& r = repl.asString();
      if (pattern.isString()) {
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
            int maxDigits = ng == 0 ? 1 : static_cast<int>(std::floor(std::log10(static_cast<double>(ng)))) + 1;
            auto parseDigits = [&](int n) -> long {
              long v = 0;
              int k = 0;
              for (; k < n && i + k < r.size() && isdigit(static_cast<unsigned char>(r[i + k])); ++k)
                v = v * 10 + (r[i + k] - '0');
              return k == 0 ? -1 : v;
            };
            long idx = parseDigits(maxDigits);
            if (maxDigits > 1 && idx > static_cast<long>(ng)) idx = parseDigits(maxDigits - 1);
            if (idx >= 0) {
              if (ng > 0 && idx >= 1 && static_cast<size_t>(idx) <= ng) out += m.groups[idx - 1];
              i += std::to_string(idx).size();
            } else {
              out += '$';
            }
          }
        }
      }
    } else {
      Value mo = matchObject(str, m);
      Args rargs{mo};
      Value r = apply(ctx, repl, rargs, input, env);
      if (!r.isString()) failValue("D3012", -1, r);
      out += r.asString();
    }
    pos = m.end;
    checkStringSize(out.size());
  }
  out.append(str, pos, std::string::npos);
  return Value(std::move(out));
}

}  // namespace qv::jsonata::detail
