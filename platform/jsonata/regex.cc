// Regular expressions: JavaScript flavour over PCRE2.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/jsonata/regex.h"
#include "platform/jsonata/utf8.h"

namespace qv::jsonata::detail {

namespace {

struct Regex {
  pcre2_code* code = nullptr;
  ~Regex() { if (code) pcre2_code_free(code); }
};

// Match limits, one context per thread.
struct MatchContext {
  pcre2_match_context* ctx = nullptr;
  MatchContext() {
    ctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(ctx, 10'000'000);
    pcre2_set_depth_limit(ctx, 10'000);
    pcre2_set_heap_limit(ctx, 64 * 1024);
  }
  ~MatchContext() { pcre2_match_context_free(ctx); }
};

pcre2_match_context* matchContext() {
  thread_local MatchContext mc;
  return mc.ctx;
}

}  // namespace

std::shared_ptr<void> compileRegex(const std::string& pattern, bool icase, bool multiline, int position) {
  uint32_t opts = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NO_UTF_CHECK;
  if (icase) opts |= PCRE2_CASELESS;
  if (multiline) opts |= PCRE2_MULTILINE;
  else opts |= PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   opts & ~PCRE2_NO_UTF_CHECK, &err, &off, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) failValue("S0303", position, Value(pattern));
  auto r = std::make_shared<Regex>();
  r->code = code;
  return r;
}

bool regexSearch(const std::shared_ptr<void>& re, const std::string& subject, size_t from, RegexMatch& m) {
  auto* r = static_cast<Regex*>(re.get());
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(r->code, nullptr);
  int rc = pcre2_match(r->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md,
                       matchContext());
  if (rc < 0) {
    pcre2_match_data_free(md);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
      failTooLarge(-1);
    return false;
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  uint32_t groups = pcre2_get_ovector_count(md);
  uint32_t capCount = 0;
  pcre2_pattern_info(r->code, PCRE2_INFO_CAPTURECOUNT, &capCount);
  m.start = ov[0];
  m.end = ov[1];
  m.match = subject.substr(ov[0], ov[1] - ov[0]);
  m.groups.clear();
  m.groupSet.clear();
  for (uint32_t g = 1; g <= capCount; ++g) {
    if (g < groups && static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET) {
      m.groups.push_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      m.groupSet.push_back(true);
    } else {
      m.groups.emplace_back();
      m.groupSet.push_back(false);
    }
  }
  pcre2_match_data_free(md);
  return true;
}

Value matchObject(const std::string& subject, const RegexMatch& m) {
  Value o = makeObject();
  o.asObject().append("match", Value(m.match));
  o.asObject().append("index", Value(cpIndexOfByte(subject, m.start)));
  Value groups = makeArray();
  // a group that took no part in the match leaves an undefined item
  for (size_t i = 0; i < m.groups.size(); ++i)
    groups.asArray().items.push_back(i < m.groupSet.size() && !m.groupSet[i] ? Value() : Value(m.groups[i]));
  o.asObject().append("groups", groups);
  return o;
}

// Advances past an empty match by one character.
size_t nextFrom(const std::string& s, const RegexMatch& m) {
  if (m.end > m.start) return m.end;
  size_t i = m.end;
  if (i >= s.size()) return s.size() + 1;
  decodeAt(s, i);
  return i;
}

namespace {

// The result of calling a regex: {match, start, end, groups, next}, where next() gives the match
// after this one's end (undefined when there is none; an empty one is an error).
Value callResult(const std::shared_ptr<void>& regex, const Value& subject, const RegexMatch& m) {
  const std::string& s = subject.asString();
  Value o = makeObject();
  ObjectData& obj = o.asObject();
  obj.append("match", Value(m.match));
  obj.append("start", Value(cpIndexOfByte(s, m.start)));
  obj.append("end", Value(cpIndexOfByte(s, m.end)));
  Value groups = makeArray();
  for (size_t i = 0; i < m.groups.size(); ++i)
    groups.asArray().items.push_back(i < m.groupSet.size() && !m.groupSet[i] ? Value() : Value(m.groups[i]));
  obj.append("groups", groups);
  auto* next = new FunctionData(FunctionData::Kind::RegexNext);
  Value nextValue(next);
  next->name = "next";
  next->regex = regex;
  next->proc = subject;
  next->from = m.end;
  obj.append("next", nextValue);
  return o;
}

}  // namespace

Value regexCall(const FunctionData& fn, std::vector<Value>& args) {
  if (args.empty() || !args[0].isString()) return Value();
  RegexMatch m;
  if (!regexSearch(fn.regex, args[0].asString(), 0, m)) return Value();
  return callResult(fn.regex, args[0], m);
}

Value regexNextCall(const FunctionData& fn) {
  RegexMatch m;
  if (!regexSearch(fn.regex, fn.proc.asString(), fn.from, m)) return Value();
  if (m.end == m.start) fail("D1004");
  return callResult(fn.regex, fn.proc, m);
}

// Collects matches of a regex (or a custom matcher function) over s.
std::vector<RegexMatch> allMatches(Ctx& ctx, const Value& pattern, const std::string& s, double limit,
                                   const Value& input, Frame* env, bool forbidEmpty, int position) {
  std::vector<RegexMatch> out;
  if (pattern.isFunction() && pattern.asFunction().kind == FunctionData::Kind::Regex) {
    size_t from = 0;
    // the text is searched once, then again only while some of it is left; an empty match
    // is refused only before the end of the text
    while ((out.empty() ? from <= s.size() : from < s.size()) && static_cast<double>(out.size()) < limit) {
      RegexMatch m;
      if (!regexSearch(pattern.asFunction().regex, s, from, m)) break;
      if (forbidEmpty && m.end == m.start && m.start < s.size()) fail("D1004", position);
      from = nextFrom(s, m);
      out.push_back(std::move(m));
    }
    return out;
  }
  // custom matcher: function(str) -> {match, start, end, groups, next}
  std::vector<Value> margs{Value(s)};
  Value r = apply(ctx, pattern, margs, input, env);
  if (!r.isUndefined() && !r.isObject()) fail("T1010", position);
  while (r.isObject() && static_cast<double>(out.size()) < limit) {
    RegexMatch m;
    const Value* mm = r.asObject().find("match");
    const Value* st = r.asObject().find("start");
    const Value* en = r.asObject().find("end");
    const Value* gr = r.asObject().find("groups");
    if (!mm || !mm->isString()) fail("T1010", position);
    m.match = mm->asString();
    // a matcher counts characters; the matches are kept as byte offsets
    m.start = st && st->isNumber() ? byteOfCpIndex(s, st->asNumber()) : 0;
    m.end = en && en->isNumber() ? byteOfCpIndex(s, en->asNumber()) : std::min(s.size(), m.start + m.match.size());
    if (m.end < m.start) m.end = m.start;
    if (gr && gr->isArray())
      for (const Value& g : gr->asArray().items) {
        m.groups.push_back(g.isString() ? g.asString() : std::string());
        m.groupSet.push_back(g.isString());
      }
    if (forbidEmpty && m.match.empty()) fail("D1004", position);
    out.push_back(m);
    const Value* next = r.asObject().find("next");
    if (!next || !next->isFunction()) break;
    std::vector<Value> none;
    r = apply(ctx, *next, none, input, env);
  }
  return out;
}

}  // namespace qv::jsonata::detail
