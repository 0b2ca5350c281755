// Regular expressions: JavaScript flavour over PCRE2.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/jsonata/regex.h"
#include "platform/jsonata/utf8.h"

namespace qv::jsonata::detail {

namespace {

// Compiles and runs regular expressions through PCRE2 and turns the matches into values for
// expressions. compile_regex returns an opaque shared handle that regex_search casts back, so only
// handles made there may be passed in. Matches are kept as byte offsets into the subject and
// converted to character positions when result objects are built. Callers either walk the matches
// one at a time, through the next function carried by each result, or gather them with
// all_matches, which also accepts a user-written matcher following the same protocol.
struct Regex {
  pcre2_code* code = nullptr;
  ~Regex() { if (code) pcre2_code_free(code); }
};

// Match limits, one context per thread.
struct MatchContext {
  pcre2_match_context* ctx = nullptr;
  MatchContext() {
    ctx = pcre2_match_context_create(nullptr);
    // These limits stop a pattern that backtracks excessively. PCRE2 counts the heap limit in
    // kibibytes, so 64 * 1024 allows 64 MiB.
    pcre2_set_match_limit(ctx, 10'000'000);
    pcre2_set_depth_limit(ctx, 10'000);
    pcre2_set_heap_limit(ctx, 64 * 1024);
  }
  ~MatchContext() { pcre2_match_context_free(ctx); }
};

// The context belongs to the calling thread and is freed when that thread ends; callers must
// neither free it nor pass it to another thread.
pcre2_match_context* match_context() {
  thread_local MatchContext mc;
  return mc.ctx;
}

}  // namespace

std::shared_ptr<void> compile_regex(const std::string& pattern, bool icase, bool multiline, int position) {
  uint32_t opts = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NO_UTF_CHECK;
  if (icase) opts |= PCRE2_CASELESS;
  // Without multiline, PCRE2 would by default let $ match before a final newline as well; this
  // option ties it to the very end, as in JavaScript.
  if (multiline) opts |= PCRE2_MULTILINE;
  else opts |= PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   opts & ~PCRE2_NO_UTF_CHECK, &err, &off, cctx);
  // Freed before the result is tested, so a pattern that does not compile releases it too.
  pcre2_compile_context_free(cctx);
  if (!code) fail_value("S0303", position, Value(pattern));
  auto r = std::make_shared<Regex>();
  r->code = code;
  return r;
}

// Finds the first match at or after the byte offset from. The offsets stored in m count from the
// start of the subject, and m is left untouched when there is no match.
bool regex_search(const std::shared_ptr<void>& re, const std::string& subject, size_t from, RegexMatch& m) {
  auto* r = static_cast<Regex*>(re.get());
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(r->code, nullptr);
  int rc = pcre2_match(r->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md,
                       match_context());
  if (rc < 0) {
    pcre2_match_data_free(md);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // Hitting a limit is reported as an error, because the search was cut short and "no match"
    // would be a false answer. Other match errors count as no match.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
      fail_too_large(-1);
    return false;
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  uint32_t groups = pcre2_get_ovector_count(md);
  uint32_t cap_count = 0;
  pcre2_pattern_info(r->code, PCRE2_INFO_CAPTURECOUNT, &cap_count);
  m.start = ov[0];
  m.end = ov[1];
  m.match = subject.substr(ov[0], ov[1] - ov[0]);
  m.groups.clear();
  m.group_set.clear();
  for (uint32_t g = 1; g <= cap_count; ++g) {
    // rc is one more than the highest group that was set. For (a)|(b), the text "a" gives 2, so
    // group 2 is out of range; "b" gives 3, with group 1 marked unset.
    if (g < groups && static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET) {
      m.groups.push_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      m.group_set.push_back(true);
    } else {
      // An empty placeholder keeps group numbers aligned; group_set tells it apart from a group
      // that matched empty text.
      m.groups.emplace_back();
      m.group_set.push_back(false);
    }
  }
  pcre2_match_data_free(md);
  return true;
}

// The index is given in characters: in "éa" a match on "a" starts at byte 2 but has index 1.
Value match_object(const std::string& subject, const RegexMatch& m) {
  Value o = make_object();
  o.as_object().append("match", Value(m.match));
  o.as_object().append("index", Value(cp_index_of_byte(subject, m.start)));
  Value groups = make_array();
  // a group that took no part in the match leaves an undefined item
  for (size_t i = 0; i < m.groups.size(); ++i)
    groups.as_array().items.push_back(i < m.group_set.size() && !m.group_set[i] ? Value() : Value(m.groups[i]));
  o.as_object().append("groups", groups);
  return o;
}

// Advances past an empty match by one character.
size_t next_from(const std::string& s, const RegexMatch& m) {
  if (m.end > m.start) return m.end;
  size_t i = m.end;
  // An empty match at the end yields a position past the end, which stops the loop in all_matches.
  if (i >= s.size()) return s.size() + 1;
  // Moves over a whole character, so the next search cannot start in the middle of a multi-byte
  // one.
  decode_at(s, i);
  return i;
}

namespace {

// The result of calling a regex: {match, start, end, groups, next}, where next() gives the match
// after this one's end (undefined when there is none; an empty one is an error).
Value call_result(const std::shared_ptr<void>& regex, const Value& subject, const RegexMatch& m) {
  const std::string& s = subject.as_string();
  Value o = make_object();
  ObjectData& obj = o.as_object();
  obj.append("match", Value(m.match));
  obj.append("start", Value(cp_index_of_byte(s, m.start)));
  obj.append("end", Value(cp_index_of_byte(s, m.end)));
  Value groups = make_array();
  for (size_t i = 0; i < m.groups.size(); ++i)
    groups.as_array().items.push_back(i < m.group_set.size() && !m.group_set[i] ? Value() : Value(m.groups[i]));
  obj.append("groups", groups);
  // The returned function carries the regex, the subject and the resume offset, so a later match
  // is searched for only when next is called.
  auto* next = new FunctionData(FunctionData::Kind::RegexNext);
  Value next_value(next);
  next->name = "next";
  next->regex = regex;
  next->proc = subject;
  next->from = m.end;
  obj.append("next", next_value);
  return o;
}

}  // namespace

// A missing or non-string argument gives undefined, the same as no match; further arguments are
// ignored.
Value regex_call(const FunctionData& fn, std::vector<Value>& args) {
  if (args.empty() || !args[0].is_string()) return Value();
  RegexMatch m;
  if (!regex_search(fn.regex, args[0].as_string(), 0, m)) return Value();
  return call_result(fn.regex, args[0], m);
}

Value regex_next_call(const FunctionData& fn) {
  RegexMatch m;
  if (!regex_search(fn.regex, fn.proc.as_string(), fn.from, m)) return Value();
  // The next search would resume at this same offset and find the same empty match again, so a
  // caller looping on next would never finish.
  if (m.end == m.start) fail("D1004");
  return call_result(fn.regex, fn.proc, m);
}

// Collects matches of a regex (or a custom matcher function) over s.
std::vector<RegexMatch> all_matches(EvalContext& ctx, const Value& pattern, const std::string& s, double limit,
                                   const Value& input, Frame* env, bool forbid_empty, int position) {
  // The limit is compared as a double, so a fractional one rounds up: 2.5 allows three matches.
  // Zero or less allows none.
  std::vector<RegexMatch> out;
  if (pattern.is_function() && pattern.as_function().kind == FunctionData::Kind::Regex) {
    size_t from = 0;
    // the text is searched once, then again only while some of it is left; an empty match
    // is refused only before the end of the text
    while ((out.empty() ? from <= s.size() : from < s.size()) && static_cast<double>(out.size()) < limit) {
      RegexMatch m;
      if (!regex_search(pattern.as_function().regex, s, from, m)) break;
      if (forbid_empty && m.end == m.start && m.start < s.size()) fail("D1004", position);
      from = next_from(s, m);
      out.push_back(std::move(m));
    }
    return out;
  }
  // custom matcher: function(str) -> {match, start, end, groups, next}
  std::vector<Value> margs{Value(s)};
  Value r = apply(ctx, pattern, margs, input, env);
  // Undefined means no match. The matcher is called once and its result checked here even when the
  // limit is zero.
  if (!r.is_undefined() && !r.is_object()) fail("T1010", position);
  while (r.is_object() && static_cast<double>(out.size()) < limit) {
    RegexMatch m;
    const Value* mm = r.as_object().find("match");
    const Value* st = r.as_object().find("start");
    const Value* en = r.as_object().find("end");
    const Value* gr = r.as_object().find("groups");
    if (!mm || !mm->is_string()) fail("T1010", position);
    m.match = mm->as_string();
    // a matcher counts characters; the matches are kept as byte offsets
    m.start = st && st->is_number() ? byte_of_cp_index(s, st->as_number()) : 0;
    // Without a numeric end, it is derived from the start and the byte length of the match text,
    // capped at the end of the subject.
    m.end = en && en->is_number() ? byte_of_cp_index(s, en->as_number()) : std::min(s.size(), m.start + m.match.size());
    // Keeps the range from running backwards, so its length cannot underflow.
    if (m.end < m.start) m.end = m.start;
    if (gr && gr->is_array())
      for (const Value& g : gr->as_array().items) {
        m.groups.push_back(g.is_string() ? g.as_string() : std::string());
        m.group_set.push_back(g.is_string());
      }
    if (forbid_empty && m.match.empty()) fail("D1004", position);
    out.push_back(m);
    const Value* next = r.as_object().find("next");
    // Without a next function the matcher is taken to have no more matches; the one just read is
    // kept.
    if (!next || !next->is_function()) break;
    std::vector<Value> none;
    r = apply(ctx, *next, none, input, env);
  }
  return out;
}

}  // namespace qv::jsonata::detail
