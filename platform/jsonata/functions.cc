// The function library, text helpers and regular expressions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_set>

#include "platform/jsonata/eval.h"
#include "platform/jsonata/format/format.h"
#include "platform/jsonata/jsonata.h"

namespace qv::jsonata::detail {

// ------------------------------------------------------------------ UTF-8

void appendUtf8(std::string& out, uint32_t cp) {
  // The thresholds are where UTF-8 needs one more byte: below 0x80 one, below 0x800 two, below
  // 0x10000 three, otherwise four. U+20AC becomes E2 82 AC. Surrogates are not refused: U+D800
  // gives ED A0 80, a form that writeJsonString recognizes and escapes.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {
// Decodes one code point at s[i]; advances i. Bad bytes decode as themselves.
uint32_t decodeAt(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { ++i; return c; }
  // The lead byte alone sets the length: 0xF0 and up is 4 bytes, 0xE0 is 3, 0xC0 is 2. A
  // continuation byte in lead position gets 1.
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A stray continuation byte, or a sequence cut off by the end of the text, gives its raw byte
  // value. The index still moves by one, so loops that call this function always make progress.
  if (len == 1 || i + len > s.size()) { ++i; return c; }
  // The mask drops the length marker from the lead byte. For three bytes it is 0xFF >> 4 = 0x0F,
  // so 0xE2 leaves 2; with 82 AC behind it the result is 0x20AC.
  uint32_t cp = c & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}
}  // namespace

// Counts the bytes that do not have the form 10xxxxxx, which in well-formed UTF-8 is one per
// character: C3 A9 counts once. This avoids decoding, and for such text it agrees with the size of
// toCodepoints.
size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<uint32_t> toCodepoints(std::string_view s) {
  std::vector<uint32_t> out;
  // A character takes at least one byte, so the byte count is an upper bound and the vector does
  // not grow while decoding.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(decodeAt(s, i));
  return out;
}

std::string fromCodepoints(const uint32_t* cps, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) appendUtf8(out, cps[i]);
  return out;
}

namespace {
// Regex matches are kept as byte offsets while expressions see character indexes, and this
// converts the first to the second. In a text starting with a two-byte character, byte offset 2
// becomes index 1. The cost grows with the offset, and the offset must not exceed the text size.
size_t cpIndexOfByte(std::string_view s, size_t byteOff) { return utf8Length(s.substr(0, byteOff)); }
// The byte offset of a character index (a negative or too large index gives the start or the end).
size_t byteOfCpIndex(std::string_view s, double index) {
  // Written as a negated comparison so that NaN also lands on the start of the text.
  if (!(index > 0)) return 0;
  size_t i = 0;
  // Steps over whole characters, so the result falls on a character boundary. A fractional index
  // rounds up: 1.5 skips two characters.
  for (double k = 0; k < index && i < s.size(); ++k) decodeAt(s, i);
  return i;
}
}  // namespace

// ------------------------------------------------------------ JSON text

// Integers print exactly; other numbers with 15 significant digits.
std::string numberText(double d) {
  // Comparing with zero also catches -0, which "%.0f" would print as "-0".
  if (d == 0) return "0";
  double ad = std::fabs(d);
  char buf[40];
  if (d == std::trunc(d)) {
    // The bound is 2^53. Below it a double holds every integer exactly, so "%.0f" prints at most
    // 16 digits and a sign, which fits the buffer.
    if (ad < 9007199254740992.0) {
      snprintf(buf, sizeof buf, "%.0f", d);
      return buf;
    }
    return format::js_number_to_string(d);  // integral values are not rounded
  }
  // These bounds match where "%.15g" stays in plain notation: it turns to an exponent below 1e-4
  // and from 1e15 on. Trailing zeros are dropped too, so 0.1 + 0.2 prints as 0.3.
  if (ad >= 1e-4 && ad < 1e15) {
    // 15 significant digits, plain notation: the same text as the general rule, faster
    snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
  }
  // round to 15 significant digits, then the shortest text of that number
  snprintf(buf, sizeof buf, "%.15g", d);
  // The printf text can't be returned directly, because its exponent form differs from the
  // JavaScript one: 0.00005 prints as 5e-05 there but must read 0.00005. Parsing it back keeps the
  // rounding and leaves the layout to js_number_to_string.
  return format::js_number_to_string(std::strtod(buf, nullptr));
}

namespace {

// Works on bytes, not characters. Multi-byte UTF-8 passes through unescaped, since its bytes are
// all above 0x7F and match no case label; the one exception is an encoded surrogate.
void writeJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          // Surrogates U+D800 to U+DFFF encode as ED followed by A0 to BF, while the ordinary
          // characters U+D000 to U+D7FF have 80 to 9F there. Testing the top three bits of the
          // second byte separates them, and the size test keeps the reads inside the text.
          out += buf;
        } else if (c == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
          // a lone surrogate (kept from a \u escape)
          size_t j = i;
          uint32_t cp = decodeAt(s, j);
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", cp);
          out += buf;
          // decodeAt leaves j just past the sequence, and the loop adds one to i, hence the step
          // back.
          i = j - 1;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Appends to one shared buffer while recursing through arrays and objects. Stack depth and buffer
// size are checked on entry for each value, so deep or huge data stops during the walk instead of
// after the whole text has been built.
void writeJson(std::string& out, const Value& v, bool pretty, int indent, int position) {
  checkStack(position);
  checkStringSize(out.size(), position);
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      out += "null";
      return;
    case Value::Type::Boolean:
      out += v.asBool() ? "true" : "false";
      return;
    case Value::Type::Number: {
      double d = v.asNumber();
      // JSON has no text for NaN or infinity. A number nested in an array or object fails here
      // with D1001, whereas stringify reports a bare one as D3001.
      if (!std::isfinite(d)) failValue("D1001", position, v);
      out += numberText(d);
      return;
    }
    case Value::Type::String:
      writeJsonString(out, v.asString());
      return;
    case Value::Type::Function:
      // A function inside an array or object becomes an empty JSON string, the counterpart of the
      // empty text stringify gives for a bare function.
      out += "\"\"";
      return;
    case Value::Type::Array: {
      const auto& items = v.asArray().items;
      if (items.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const Value& x : items) {
        if (!first) out += ',';
        first = false;
        if (pretty) { out += '\n'; out.append((indent + 1) * 2, ' '); }
        // An undefined item is written as null, so the items after it keep their positions. Object
        // members have no position to keep and are skipped instead.
        if (x.isUndefined()) out += "null";
        else writeJson(out, x, pretty, indent + 1, position);
      }
      if (pretty) { out += '\n'; out.append(indent * 2, ' '); }
      out += ']';
      return;
    }
    case Value::Type::Object: {
      const auto& members = v.asObject().members;
      // Commas and the closing line break depend on members actually written, not on the member
      // count. An object whose members are all undefined therefore prints as {} in pretty mode
      // too.
      bool any = false;
      out += '{';
      for (auto& [k, x] : members) {
        if (x.isUndefined()) continue;
        if (any) out += ',';
        any = true;
        if (pretty) { out += '\n'; out.append((indent + 1) * 2, ' '); }
        writeJsonString(out, k);
        out += pretty ? ": " : ":";
        writeJson(out, x, pretty, indent + 1, position);
      }
      if (any && pretty) { out += '\n'; out.append(indent * 2, ' '); }
      out += '}';
      return;
    }
  }
}

}  // namespace

// A string at the top comes back as it is, without quotes or escapes; quoting applies only to
// strings inside an array or object. An undefined value reaches writeJson and reads "null", so
// callers that want undefined to stay undefined must test for it first, as fString does.
std::string stringify(const Value& v, bool pretty, int position) {
  if (v.isString()) return v.asString();
  if (v.isFunction()) return "";
  if (v.isNumber()) {
    if (!std::isfinite(v.asNumber())) failValue("D3001", position, v);
    return numberText(v.asNumber());
  }
  std::string out;
  writeJson(out, v, pretty, 0, position);
  checkStringSize(out.size(), position);
  return out;
}

// ------------------------------------------------------------ regular expressions

namespace {

// Owns one compiled pattern. Users hold it as shared_ptr<void>, and the deleter set by
// make_shared<Regex> still runs this destructor. Copying the struct itself would free the code
// twice.
struct Regex {
  pcre2_code* code = nullptr;
  ~Regex() { if (code) pcre2_code_free(code); }
};

// Match limits, one context per thread.
struct MatchContext {
  pcre2_match_context* ctx = nullptr;
  MatchContext() {
    ctx = pcre2_match_context_create(nullptr);
    // These limits bound the work of a backtracking pattern; when one is hit, regexSearch reports
    // it through failTooLarge. The heap limit counts kibibytes, so 64 * 1024 means 64 MiB.
    pcre2_set_match_limit(ctx, 10'000'000);
    pcre2_set_depth_limit(ctx, 10'000);
    pcre2_set_heap_limit(ctx, 64 * 1024);
  }
  ~MatchContext() { pcre2_match_context_free(ctx); }
};

// The context is created on a thread's first search and freed when that thread ends, so searches
// on different threads share no PCRE2 match state.
pcre2_match_context* matchContext() {
  thread_local MatchContext mc;
  return mc.ctx;
}

}  // namespace

std::shared_ptr<void> compileRegex(const std::string& pattern, bool icase, bool multiline, int position) {
  uint32_t opts = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NO_UTF_CHECK;
  if (icase) opts |= PCRE2_CASELESS;
  // Without the multiline flag, PCRE2's $ would also match before a final line break.
  // DOLLAR_ENDONLY limits it to the very end, as in JavaScript.
  if (multiline) opts |= PCRE2_MULTILINE;
  else opts |= PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
  int err = 0;
  PCRE2_SIZE off = 0;
  // The mask removes PCRE2_NO_UTF_CHECK again, so the pattern is validated as UTF-8 while it is
  // compiled.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   opts & ~PCRE2_NO_UTF_CHECK, &err, &off, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) failValue("S0303", position, Value(pattern));
  auto r = std::make_shared<Regex>();
  r->code = code;
  return r;
}

// Finds the first match at or after byte offset `from` and fills m with byte offsets and copies of
// the text. The whole subject is passed along with the offset, so ^ and lookbehind still see what
// lies before it. On false, m is left as it was.
bool regexSearch(const std::shared_ptr<void>& re, const std::string& subject, size_t from, RegexMatch& m) {
  auto* r = static_cast<Regex*>(re.get());
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(r->code, nullptr);
  int rc = pcre2_match(r->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md,
                       matchContext());
  // No match, as well as errors other than the three limits, ends as false. The match data is
  // freed before failTooLarge can throw, so no path leaks it.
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
  // The loop runs to the pattern's capture count, so groups and groupSet have one entry per group
  // whatever took part. With (a)|(b)|(c) on "b", rc is 3: group 1 is unset, group 2 is "b", and
  // group 3 lies beyond rc and is recorded as unset too.
  for (uint32_t g = 1; g <= capCount; ++g) {
    if (g < groups && static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET) {
      m.groups.push_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      m.groupSet.push_back(true);
    } else {
      m.groups.emplace_back();
      m.groupSet.push_back(false);
    }
  }
  // The offsets in ov point into the match data, so this may run only after the last substr.
  pcre2_match_data_free(md);
  return true;
}

namespace {

// Builds the {match, index, groups} object that $match returns and that a replacement function
// receives. The index counts characters, while m holds bytes.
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
  // After a match that consumed text, the search resumes at its end. After an empty one it would
  // find the same spot again, so a whole character is skipped; stepping one byte could land inside
  // a character.
  if (m.end > m.start) return m.end;
  size_t i = m.end;
  // An empty match at the end gives an offset past the text, which makes the loop in allMatches
  // stop.
  if (i >= s.size()) return s.size() + 1;
  decodeAt(s, i);
  return i;
}

}  // namespace

namespace {

// The result of calling a regex: {match, start, end, groups, next}, where next() gives the match
// after this one's end (undefined when there is none; an empty one is an error).
Value callResult(const std::shared_ptr<void>& regex, const Value& subject, const RegexMatch& m) {
  // The `next` function is a small iterator: it keeps the regex, the subject and the place to
  // resume, and regexNextCall later builds another result from them. This is the same shape that
  // allMatches expects from a custom matcher.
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
  // Wrapped in a Value at once, so the new object has a counted owner before the remaining fields
  // are filled in.
  Value nextValue(next);
  next->name = "next";
  next->regex = regex;
  next->proc = subject;
  // This is a byte offset, because regexSearch takes one; the `end` member above holds the same
  // position counted in characters.
  next->from = m.end;
  obj.append("next", nextValue);
  return o;
}

}  // namespace

// Calling a regex like a function searches from the start of its first argument. A missing or
// non-string argument and a failed search both give undefined, so a caller can't tell them apart.
Value regexCall(const FunctionData& fn, std::vector<Value>& args) {
  if (args.empty() || !args[0].isString()) return Value();
  RegexMatch m;
  if (!regexSearch(fn.regex, args[0].asString(), 0, m)) return Value();
  return callResult(fn.regex, args[0], m);
}

Value regexNextCall(const FunctionData& fn) {
  RegexMatch m;
  if (!regexSearch(fn.regex, fn.proc.asString(), fn.from, m)) return Value();
  // An empty match would leave `from` unchanged for the following call, and a loop over next()
  // would not end. It is reported as D1004 instead.
  if (m.end == m.start) fail("D1004");
  return callResult(fn.regex, fn.proc, m);
}

// ------------------------------------------------------------ native functions

Value callNative(Ctx& ctx, const FunctionData& fn, std::vector<Value>& args) {
  // Passes the arguments as a read-only view of the vector, valid for the length of the call. An
  // error in the result is turned into a thrown Failure, so native functions fail the same way as
  // built-in ones.
  NativeResult r = (*fn.native)(std::span<const Value>(args.data(), args.size()));
  if (r.error) {
    Failure f;
    const std::string& msg = r.error->message;
    // a message that starts with an error code ("T0410: ...") keeps that code
    if (msg.size() > 6 && msg[5] == ':' && std::isupper(static_cast<unsigned char>(msg[0])) &&
        std::isdigit(static_cast<unsigned char>(msg[1]))) {
      f.code = msg.substr(0, 5);
      // "T0410: bad value" gives the code T0410 and the detail "bad value"; the space after the
      // colon may be missing. The size test above guarantees that index 6 exists.
      f.detail = msg.substr(msg[6] == ' ' ? 7 : 6);
    } else {
      // A message without a code of its own gets one from the kind of error, and the full message
      // becomes the detail.
      switch (r.error->kind) {
        case NativeErrorKind::TypeError: f.code = "T0410"; break;
        case NativeErrorKind::ReferenceError: f.code = "T1005"; break;
        case NativeErrorKind::EvaluationError: f.code = "D3137"; break;
      }
      f.detail = msg;
    }
    f.token = fn.name;
    f.hasToken = true;
    f.useDetail = true;
    throw f;
  }
  return r.value;
}

// ------------------------------------------------------------ library

int64_t evalNowMillis(Ctx& ctx);

namespace {

using Args = std::vector<Value>;
// Gives the library functions one common signature, so that makeTable can store them in a single
// column, and makes ctx, a, input and env available by name in their bodies.
#define FN(name) Value name(Ctx& ctx, Args& a, const Value& input, Frame* env)

// Rewraps an error of the format library as a Failure with the same code and message. As it does
// not return, the catch blocks that call it need no return value.
[[noreturn]] void formatFailure(const format::FormatError& e) {
  Failure f;
  f.code = e.code;
  f.detail = e.message;
  if (!e.value.empty()) {
    f.value = Value(e.value);
    f.hasValue = true;
  }
  throw f;
}

// A missing argument reads as undefined, so functions can test optional arguments without looking
// at a.size(). The result refers either into `a` or to a shared static, so it must not be used
// after `a` is changed or gone.
const Value& arg(Args& a, size_t i) {
  static const Value undef;
  return i < a.size() ? a[i] : undef;
}

// Wraps items in a sequence rather than a plain array. The two behave differently for the caller,
// so functions that must return a real array use makeArray.
Value seqOf(std::vector<Value> items) {
  Value s = makeSequence();
  s.asArray().items = std::move(items);
  return s;
}

// --- strings
FN(fString) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  bool pretty = arg(a, 1).isBool() && arg(a, 1).asBool();
  return Value(stringify(x, pretty, -1));
}

// Works on code points, so a character is not cut in half. A negative start counts from the end:
// for "hello", -3, 2 the start is index 2, the end is 5 - 3 + 2 = 4, and the result is "ll".
FN(fSubstring) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  auto cps = toCodepoints(s.asString());
  double len = static_cast<double>(cps.size());
  double start = arg(a, 1).asNumber();
  start = std::trunc(start);
  // A negative start that reaches back beyond the text means the beginning: -9 on "hello" becomes
  // 0, and a length then counts from there.
  if (len + start < 0) start = 0;
  auto sliceIdx = [&](double x) {
    if (x < 0) x = std::max(0.0, len + x);
    return std::min(x, len);
  };
  double b = sliceIdx(start);
  double e = len;
  if (!arg(a, 2).isUndefined()) {
    double length = std::trunc(arg(a, 2).asNumber());
    if (length <= 0) return Value(std::string());
    // For a negative start the end is computed from the text length, not from the start itself.
    // Otherwise -3 with length 3 would end at 0 and give nothing instead of the last three
    // characters.
    double end = start >= 0 ? start + length : len + start + length;
    e = sliceIdx(end);
  }
  // Covers a start at or beyond the end of the text. It also keeps the difference passed below
  // positive.
  if (e <= b) return Value(std::string());
  return Value(fromCodepoints(cps.data() + static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

FN(fSubstringBefore) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  if (arg(a, 1).isUndefined()) return s;
  size_t p = s.asString().find(arg(a, 1).asString());
  // Without the separator the whole text comes back, here and in fSubstringAfter, so the result
  // doesn't tell whether it was found. An empty separator is found at 0: this function then gives
  // an empty text and the other one the whole text.
  if (p == std::string::npos) return s;
  return Value(s.asString().substr(0, p));
}

FN(fSubstringAfter) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  if (arg(a, 1).isUndefined()) return s;
  const std::string& c = arg(a, 1).asString();
  size_t p = s.asString().find(c);
  if (p == std::string::npos) return s;
  // Searching by bytes is enough: in well-formed UTF-8 the bytes of a full character match only at
  // a character boundary.
  return Value(s.asString().substr(p + c.size()));
}

FN(fLowercase) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  std::string out;
  icu::UnicodeString::fromUTF8(s.asString()).toLower().toUTF8String(out);
  return Value(std::move(out));
}

FN(fUppercase) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  std::string out;
  // ICU maps whole strings rather than single characters, so the length can change: "ß" becomes
  // "SS".
  icu::UnicodeString::fromUTF8(s.asString()).toUpper().toUTF8String(out);
  return Value(std::move(out));
}

FN(fLength) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  return Value(utf8Length(s.asString()));
}

FN(fTrim) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  std::string out;
  // Whitespace is remembered instead of written, and becomes one space when the next other
  // character arrives. Inner runs therefore shrink to one space, while leading and trailing ones
  // vanish: "  a \t b " gives "a b".
  bool space = false;
  for (char c : s.asString()) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  }
  return Value(std::move(out));
}

FN(fPad) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  // The sign of the width picks the side and its size the total length in characters: 5 pads "foo"
  // on the right, -5 on the left.
  double width = std::trunc(arg(a, 1).asNumber());
  std::string ch = arg(a, 2).isString() && !arg(a, 2).asString().empty() ? arg(a, 2).asString() : " ";
  // Checked before the casts to long below, which are undefined for a double out of range.
  if (std::fabs(width) > static_cast<double>(kMaxStringBytes)) failTooLarge(-1);
  long padLen = static_cast<long>(std::fabs(width)) - static_cast<long>(utf8Length(s.asString()));
  if (padLen <= 0) return s;
  auto chCps = toCodepoints(ch);
  std::vector<uint32_t> pad;
  // A fill text of several characters repeats and may be cut: "foo" padded to 8 with "-+" needs
  // five characters and gives "foo-+-+-". The remainder needs a non-empty fill, which the default
  // of one space ensures.
  for (long i = 0; i < padLen; ++i) pad.push_back(chCps[i % chCps.size()]);
  std::string padding = fromCodepoints(pad.data(), pad.size());
  return Value(width > 0 ? s.asString() + padding : padding + s.asString());
}

FN(fContains) {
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
  // A custom matcher signals a match by returning an object; the object's content is not looked at
  // here.
  return Value::boolean(r.isObject());
}

// Collects matches of a regex (or a custom matcher function) over s.
std::vector<RegexMatch> allMatches(Ctx& ctx, const Value& pattern, const std::string& s, double limit,
                                   const Value& input, Frame* env, bool forbidEmpty, int position) {
  std::vector<RegexMatch> out;
  if (pattern.isFunction() && pattern.asFunction().kind == FunctionData::Kind::Regex) {
    // The built-in regex is searched directly, without building result objects or next functions.
    // Offsets stay in bytes throughout this branch.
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
  Args margs{Value(s)};
  Value r = apply(ctx, pattern, margs, input, env);
  // Undefined is the regular way for a matcher to say that nothing was found. Any other value that
  // isn't an object breaks the protocol and fails with T1010.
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
    // Without an `end`, the match is taken to cover as many bytes as its text, cut at the end of
    // the subject.
    m.end = en && en->isNumber() ? byteOfCpIndex(s, en->asNumber()) : std::min(s.size(), m.start + m.match.size());
    // The callers jump to m.end after copying the text before a match, so an end before the start
    // is pulled up and counts as an empty match at the start.
    if (m.end < m.start) m.end = m.start;
    if (gr && gr->isArray())
      for (const Value& g : gr->asArray().items) {
        // Both vectors grow together, because matchObject reads them by the same index. An item
        // that is not a string counts as a group that took no part.
        m.groups.push_back(g.isString() ? g.asString() : std::string());
        m.groupSet.push_back(g.isString());
      }
    if (forbidEmpty && m.match.empty()) fail("D1004", position);
    out.push_back(m);
    const Value* next = r.asObject().find("next");
    // A matcher that offers no `next` function ends the list after this match; otherwise its next
    // result is handled by the same loop.
    if (!next || !next->isFunction()) break;
    Args none;
    r = apply(ctx, *next, none, input, env);
  }
  return out;
}

FN(fSplit) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  // Stands for "no limit": a count of pieces held in memory can't reach it, so the loops need no
  // separate case.
  double limit = 1e300;
  if (!arg(a, 2).isUndefined()) {
    limit = arg(a, 2).asNumber();
    if (limit < 0) failValue("D3020", -1, arg(a, 2));
    // The loops below compare a count with the limit, so a fraction would let one more piece
    // through: 2.5 would admit a third.
    limit = std::floor(limit);
  }
  const std::string& str = s.asString();
  std::vector<Value> out;
  const Value& sep = arg(a, 1);
  if (sep.isUndefined()) return Value();
  if (sep.isString()) {
    const std::string& d = sep.asString();
    // An empty separator splits into single characters. It needs its own branch, since find would
    // report a hit at the same place without moving on.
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
        // The text after the last separator is a piece of its own, even when empty: "a,b," gives
        // "a", "b" and "". If the limit is reached first, the rest is dropped, so "a,b,c" with
        // limit 2 gives just "a" and "b".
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
    // The matches are collected without the limit, so an empty match fails even when it lies
    // beyond the pieces that would be kept.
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

FN(fJoin) {
  const Value& arr = arg(a, 0);
  if (arr.isUndefined()) return Value();
  std::string sep = arg(a, 1).isString() ? arg(a, 1).asString() : "";
  std::string out;
  bool first = true;
  for (const Value& x : arr.asArray().items) {
    if (!first) out += sep;
    first = false;
    out += x.asString();
    // Checked after each item, so joining many long texts stops soon after passing the limit.
    checkStringSize(out.size());
  }
  return Value(std::move(out));
}

FN(fMatch) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  double limit = 1e300;
  if (!arg(a, 2).isUndefined()) {
    limit = arg(a, 2).asNumber();
    if (limit < 0) failValue("D3040", -1, arg(a, 2));
  }
  if (arg(a, 1).isUndefined()) return Value();
  // Empty matches are allowed here, unlike in $split and $replace, because nextFrom moves a regex
  // search on past them.
  auto ms = allMatches(ctx, arg(a, 1), s.asString(), limit, input, env, false, -1);
  std::vector<Value> out;
  for (auto& m : ms) out.push_back(matchObject(s.asString(), m));
  return seqOf(std::move(out));
}

FN(fReplace) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  const Value& pattern = arg(a, 1);
  const Value& repl = arg(a, 2);
  if (pattern.isUndefined() || repl.isUndefined()) return Value();
  // An empty pattern would be found again at the same position, and the loop below would not move
  // forward.
  if (pattern.isString() && pattern.asString().empty()) failValue("D3010", -1, pattern);
  double limit = 1e300;
  if (!arg(a, 3).isUndefined()) {
    limit = arg(a, 3).asNumber();
    if (limit < 0) failValue("D3011", -1, arg(a, 3));
  }
  const std::string& str = s.asString();
  // Both kinds of pattern are first reduced to a list of byte ranges, so the code that builds the
  // output is shared. The limit is applied while collecting.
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
    // Copies the unchanged text between the previous match and this one.
    out.append(str, pos, m.start - pos);
    if (repl.isString()) {
      const std::string& r = repl.asString();
      // With a plain string pattern the replacement is literal; $ has a special meaning only for a
      // regex or a matcher function.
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
          // "$$" stands for one dollar sign, and below "$0" stands for the whole match.
          if (i < r.size() && r[i] == '$') {
            out += '$';
            ++i;
          } else if (i < r.size() && r[i] == '0') {
            out += m.match;
            ++i;
          } else {
            size_t ng = m.groups.size();
            // Reads as many digits as the number of groups has: 9 groups give one digit, 12 give
            // two. With 9 groups "$12" is therefore group 1 followed by the text "2".
            int maxDigits = ng == 0 ? 1 : static_cast<int>(std::floor(std::log10(static_cast<double>(ng)))) + 1;
            auto parseDigits = [&](int n) -> long {
              long v = 0;
              int k = 0;
              for (; k < n && i + k < r.size() && isdigit(static_cast<unsigned char>(r[i + k])); ++k)
                v = v * 10 + (r[i + k] - '0');
              return k == 0 ? -1 : v;
            };
            long idx = parseDigits(maxDigits);
            // If the longer number names no group, one digit less is tried. With 12 groups "$15"
            // becomes group 1 followed by "5".
            if (maxDigits > 1 && idx > static_cast<long>(ng)) idx = parseDigits(maxDigits - 1);
            if (idx >= 0) {
              // A number that still names no group adds nothing to the output, but its digits are
              // consumed all the same.
              if (ng > 0 && idx >= 1 && static_cast<size_t>(idx) <= ng) out += m.groups[idx - 1];
              // The digits in idx's decimal form equal the digits read: a leading 0 was already
              // taken by the "$0" case, so there are no lost zeros.
              i += std::to_string(idx).size();
            } else {
              // A dollar sign followed by neither a digit nor another dollar sign stays as it is.
              // The character after it is handled by the next turn of the loop.
              out += '$';
            }
          }
        }
      }
    } else {
      Value mo = matchObject(str, m);
      Args rargs{mo};
      Value r = apply(ctx, repl, rargs, input, env);
      // The replacement function must give a string; other values, undefined included, fail with
      // D3012 instead of being converted.
      if (!r.isString()) failValue("D3012", -1, r);
      out += r.asString();
    }
    pos = m.end;
    checkStringSize(out.size());
  }
  out.append(str, pos, std::string::npos);
  return Value(std::move(out));
}

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

FN(fBase64encode) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  // each character as one byte (Latin-1), as browsers' btoa does
  auto cps = toCodepoints(s.asString());
  std::string bytes;
  for (uint32_t c : cps) bytes += static_cast<char>(c & 0xFF);
  std::string out;
  size_t i = 0;
  while (i + 2 < bytes.size()) {
    // Three bytes form 24 bits that are read as four 6-bit indexes: "Man" is 0x4D616E and gives
    // "TWFu".
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kB64[v >> 18]; out += kB64[(v >> 12) & 63]; out += kB64[(v >> 6) & 63]; out += kB64[v & 63];
    i += 3;
  }
  // One byte left over gives two characters and "==", two bytes give three and "=": "M" becomes
  // "TQ==" and "Ma" becomes "TWE=".
  if (i + 1 == bytes.size()) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kB64[v >> 18]; out += kB64[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kB64[v >> 18]; out += kB64[(v >> 12) & 63]; out += kB64[(v >> 6) & 63]; out += '=';
  }
  return Value(std::move(out));
}

FN(fBase64decode) {
  const Value& s = arg(a, 0);
  if (s.isUndefined()) return Value();
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s.asString()) {
    const char* p = std::strchr(kB64, c);
    // Padding, line breaks and other characters outside the alphabet are skipped, not refused. The
    // test for 0 is needed because strchr also finds the terminating null of the table.
    if (c == '=' || !p || c == 0) continue;
    // Old bits may run off the top of acc, which does no harm: between characters fewer than 8
    // bits are still waiting to be written.
    acc = (acc << 6) | static_cast<uint32_t>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  std::string out;
  // The mirror of fBase64encode: one byte becomes the character with that number, so byte E9 gives
  // U+00E9. The bytes are not read as UTF-8.
  for (unsigned char b : bytes) appendUtf8(out, b);
  return Value(std::move(out));
}

Value decodeUri(const Value& s, bool component, const char* name) {
  if (s.isUndefined()) return Value();
  const std::string& str = s.asString();
  std::string out;
  // Failures carry the whole input and the name of the calling function, so the message can show
  // both.
  auto bad = [&]() {
    Failure f;
    f.code = "D3140";
    f.value = s;
    f.hasValue = true;
    f.token = name;
    f.hasToken = true;
    throw f;
  };
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] != '%') {
      out += str[i];
      continue;
    }
    if (i + 2 >= str.size() + 0 && i + 2 > str.size() - 1 + 1) bad();
    auto hex = [&](size_t at) -> int {
      if (at + 2 > str.size()) return -1;
      auto hv = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int h = hv(str[at]), l = hv(str[at + 1]);
      if (h < 0 || l < 0) return -1;
      return h * 16 + l;
    };
    int b = hex(i + 1);
    if (b < 0) bad();
    // The first byte announces how many escaped bytes belong to the character: C3 means 2, E2
    // means 3. Zero marks a byte that can't start one, such as 80.
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) bad();
    std::string seq(1, static_cast<char>(b));
    size_t j = i + 3;
    for (int k = 1; k < len; ++k) {
      // The remaining bytes must be escaped too and be continuation bytes: "%C3%A9" decodes to one
      // character, while "%C3x" fails.
      if (j >= str.size() || str[j] != '%') bad();
      int c = hex(j + 1);
      if (c < 0 || (c & 0xC0) != 0x80) bad();
      seq += static_cast<char>(c);
      j += 3;
    }
    // $decodeUrl leaves escapes of characters that have a role in a URL untouched, because
    // decoding them would change its structure: "%2F" stays as it is, but becomes "/" in
    // $decodeUrlComponent.
    if (len == 1 && !component && std::strchr(";/?:@&=+$,#", static_cast<char>(b))) {
      out.append(str, i, 3);
    } else {
      out += seq;
    }
    // j stands just after the last escape read, and the loop adds one.
    i = j - 1;
  }
  return Value(std::move(out));
}

FN(fDecodeUrlComponent) { return decodeUri(arg(a, 0), true, "decodeUrlComponent"); }
FN(fDecodeUrl) { return decodeUri(arg(a, 0), false, "decodeUrl"); }

// --- numbers
bool isJsonNumberText(const std::string& s) {
  // Accepts an optional minus, digits, an optional fraction and an optional exponent, and needs
  // the whole text to fit. "-1.5e3" and "007" pass; "+1", ".5", "1." and text with spaces around
  // it do not. This keeps strtod from taking forms such as "inf" or "0x1p3".
  size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] >= '0' && s[i] <= '9') {
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  return i == n;
}

FN(fNumber) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.isNumber()) return x;
  if (x.isBool()) return Value(x.asBool() ? 1.0 : 0.0);
  if (x.isString()) {
    const std::string& s = x.asString();
    if (isJsonNumberText(s)) {
      double d = std::strtod(s.c_str(), nullptr);
      // A number too large for a double, such as "1e999", falls through and ends in the D3030
      // failure.
      if (std::isfinite(d)) return Value(d);
    }
    // Hexadecimal, octal and binary texts need at least one digit after the prefix and take no
    // sign. "0x1F" gives 1 * 16 + 15 = 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' || s[1] == 'b' || s[1] == 'B')) {
      int base = (s[1] == 'x' || s[1] == 'X') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 2;
      // Collected in a double, so a long run of digits loses precision instead of overflowing an
      // integer.
      double v = 0;
      bool ok = true;
      for (size_t i = 2; i < s.size(); ++i) {
        int d;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else { ok = false; break; }
        if (d >= base) { ok = false; break; }
        v = v * base + d;
      }
      if (ok) return Value(v);
    }
  }
  failValue("D3030", -1, x);
}

FN(fAbs) { return arg(a, 0).isUndefined() ? Value() : Value(std::fabs(arg(a, 0).asNumber())); }
FN(fFloor) { return arg(a, 0).isUndefined() ? Value() : Value(std::floor(arg(a, 0).asNumber())); }
FN(fCeil) { return arg(a, 0).isUndefined() ? Value() : Value(std::ceil(arg(a, 0).asNumber())); }

double shiftDecimal(double x, int places) {
  // x * 10^places without binary rounding drift: go through the shortest text
  std::string t = format::js_number_to_string(x);
  // Moves the decimal point by editing the exponent in the text. With 2 places, 1.005 becomes
  // "1.005e2" and reads as 100.5, where multiplying by 100 would give 100.49999999999999. An
  // exponent already there is added in: 1.5e-7 becomes "1.5e-5".
  size_t e = t.find('e');
  std::string mant = e == std::string::npos ? t : t.substr(0, e);
  long exp = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
  std::string s = mant + "e" + std::to_string(exp + places);
  return std::strtod(s.c_str(), nullptr);
}

FN(fRound) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  double v = x.asNumber();
  int precision = arg(a, 1).isNumber() ? static_cast<int>(arg(a, 1).asNumber()) : 0;
  if (precision) v = shiftDecimal(v, precision);
  // Rounds halves to the even neighbour. Adding 0.5 and taking the floor rounds halves up, and the
  // test below steps back if that gave an odd number: 2.5 goes to 3 and back to 2, 3.5 stays at 4,
  // and -1.5 goes to -1 and then to -2.
  double r = std::floor(v + 0.5);
  double diff = r - v;
  if (std::fabs(diff) == 0.5 && std::fabs(std::fmod(r, 2)) == 1) r -= 1;
  // Undoes the first shift through text as well, so the result is the double nearest to the
  // rounded decimal.
  if (precision) r = shiftDecimal(r, -precision);
  // Looks idle, but it replaces -0 with 0, since the two compare equal.
  if (r == 0) r = 0;
  return Value(r);
}

FN(fPower) {
  const Value& b = arg(a, 0);
  if (b.isUndefined()) return Value();
  double r = std::pow(b.asNumber(), arg(a, 1).asNumber());
  // Catches overflow as well as NaN, for instance from a fractional power of a negative number.
  // Both operands go into the failure.
  if (!std::isfinite(r)) {
    Failure f;
    f.code = "D3061";
    f.value = b;
    f.value2 = arg(a, 1);
    f.hasValue = true;
    throw f;
  }
  return Value(r);
}

FN(fSqrt) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asNumber() < 0) failValue("D3060", -1, x);
  return Value(std::sqrt(x.asNumber()));
}

FN(fRandom) {
  // One generator per thread, seeded on first use, so threads need no lock and a sequence can't be
  // repeated from outside.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return Value(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
}

FN(fFormatNumber) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  format::DecimalFormat df;
  // Copies the members whose value is a string into the format settings. Others are passed over
  // without an error.
  if (arg(a, 2).isObject())
    for (auto& [k, v] : arg(a, 2).asObject().members)
      if (v.isString()) df.set(k, v.asString());
  try {
    return Value(format::format_number(x.asNumber(), arg(a, 1).asString(), df));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

FN(fFormatBase) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    std::optional<double> radix;
    // Without a base argument the optional stays empty, and format_base is left to choose.
    if (arg(a, 1).isNumber()) radix = arg(a, 1).asNumber();
    return Value(format::format_base(x.asNumber(), radix));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

FN(fFormatInteger) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    return Value(format::format_integer(x.asNumber(), arg(a, 1).asString()));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

FN(fParseInteger) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    auto r = format::parse_integer(x.asString(), arg(a, 1).asString());
    // An empty optional becomes undefined rather than an error; failures reported by the library
    // take the catch path.
    return r ? Value(*r) : Value();
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

// --- aggregation
FN(fSum) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  // An empty array sums to 0, while the maximum, minimum and average of one are undefined, since
  // no such value exists.
  double s = 0;
  for (const Value& v : x.asArray().items) s += v.asNumber();
  return Value(s);
}

FN(fCount) {
  const Value& x = arg(a, 0);
  // Unlike the functions around it, a missing argument gives a value here: nothing counts as 0.
  if (x.isUndefined()) return Value(0);
  return Value(x.asArray().items.size());
}

FN(fMax) {
  const Value& x = arg(a, 0);
  if (x.isUndefined() || x.asArray().items.empty()) return Value();
  // Starting below every number lets the first item win; the empty array has already been sent
  // back, so this start value does not leak out for lack of items.
  double m = -INFINITY;
  for (const Value& v : x.asArray().items) m = std::max(m, v.asNumber());
  return Value(m);
}

FN(fMin) {
  const Value& x = arg(a, 0);
  if (x.isUndefined() || x.asArray().items.empty()) return Value();
  double m = INFINITY;
  for (const Value& v : x.asArray().items) m = std::min(m, v.asNumber());
  return Value(m);
}

FN(fAverage) {
  const Value& x = arg(a, 0);
  if (x.isUndefined() || x.asArray().items.empty()) return Value();
  double s = 0;
  for (const Value& v : x.asArray().items) s += v.asNumber();
  return Value(s / static_cast<double>(x.asArray().items.size()));
}

// --- boolean
FN(fBoolean) { return toBoolean(arg(a, 0)); }
FN(fNot) {
  // Undefined is passed through instead of being negated to true. To ask whether something is
  // there, expressions use $exists.
  if (arg(a, 0).isUndefined()) return Value();
  return Value::boolean(!truthy(arg(a, 0)));
}
FN(fExists) { return Value::boolean(!arg(a, 0).isUndefined()); }

// --- arrays
FN(fAppend) { return appendValues(arg(a, 0), arg(a, 1)); }

FN(fReverse) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  // With fewer than two items there is nothing to reorder, so the argument itself is returned
  // without a copy.
  if (x.asArray().items.size() <= 1) return x;
  std::vector<Value> items(x.asArray().items.rbegin(), x.asArray().items.rend());
  return makeArray(std::move(items));
}

FN(fShuffle) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asArray().items.size() <= 1) return x;
  // Shuffles a copy, because the argument may be shared with other parts of the expression.
  std::vector<Value> items = x.asArray().items;
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::shuffle(items.begin(), items.end(), rng);
  return makeArray(std::move(items));
}

// A hash that agrees with deepEqual (object members in any order).
size_t valueHash(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined: return 1;
    case Value::Type::Null: return 2;
    case Value::Type::Boolean: return v.asBool() ? 3 : 4;
    case Value::Type::Number: {
      double d = v.asNumber();
      // Turns -0 into 0, as the two compare equal and so must have the same hash.
      if (d == 0) d = 0;
      return std::hash<double>{}(d);
    }
    case Value::Type::String: return std::hash<std::string>{}(v.asString());
    case Value::Type::Array: {
      checkStack(-1);
      size_t h = 5;
      // Multiplying before mixing makes the order of the items count, so [1, 2] and [2, 1]
      // normally hash differently.
      for (const Value& x : v.asArray().items) h = h * 1000003u ^ valueHash(x);
      return h;
    }
    case Value::Type::Object: {
      size_t h = 6;
      // Addition gives the same sum in whatever order the members come, so {"a":1,"b":2} and
      // {"b":2,"a":1} get the same hash.
      for (auto& [k, x] : v.asObject().members) h += std::hash<std::string>{}(k) * 31u + valueHash(x);
      return h;
    }
    // Functions hash by identity, as there is no content to compare.
    case Value::Type::Function: return std::hash<const void*>{}(v.heap());
  }
  return 0;
}

FN(fDistinct) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (!x.isArray() || x.asArray().items.size() <= 1) return x;
  std::vector<Value> out;
  // Maps a hash to positions in `out`. Positions stay valid when the vector grows, which pointers
  // to its items would not.
  std::unordered_multimap<size_t, size_t> seen;
  for (const Value& v : x.asArray().items) {
    size_t h = valueHash(v);
    bool dup = false;
    auto range = seen.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      // Equal hashes are only a hint, and deepEqual decides. The first of several equal items is
      // kept, in its original place.
      if (deepEqual(out[it->second], v)) {
        dup = true;
        break;
      }
    }
    if (dup) continue;
    seen.emplace(h, out.size());
    out.push_back(v);
  }
  // a sequence stays a sequence (one item collapses); an array stays an array
  if (!x.asArray().sequence) return makeArray(std::move(out));
  return seqOf(std::move(out));
}

// Stable merge sort; swap(a, b) is true when a must come after b.
void mergeSort(std::vector<Value>& v, const std::function<bool(const Value&, const Value&)>& swap) {
  const size_t n = v.size();
  std::vector<Value> tmp(n);
  // Merges runs of 1, 2, 4 and more items from v into tmp and then swaps the two. Three items take
  // two passes: first 0 with 1 and 2 alone, then 0-1 with 2.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right item goes first only if the callback asks for it, so equal items keep their
        // order. The indexes stay in range whatever it answers; a contradictory callback can spoil
        // the order but not cause reads outside the array, a guarantee std::stable_sort does not
        // give.
        if (swap(v[i], v[j])) tmp[k++] = v[j++];
        else tmp[k++] = v[i++];
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}

FN(fSort) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asArray().items.size() <= 1) return x;
  std::vector<Value> items = x.asArray().items;
  // Without a function the items must be all numbers or all strings; a mixture fails with D3070.
  // Strings are compared byte by byte, which for UTF-8 is code point order and not that of a
  // language.
  if (arg(a, 1).isUndefined()) {
    bool nums = true, strs = true;
    for (const Value& v : items) {
      nums = nums && v.isNumber();
      strs = strs && v.isString();
    }
    if (!nums && !strs) failValue("D3070", -1, x);
    if (nums)
      std::stable_sort(items.begin(), items.end(), [](const Value& p, const Value& q) { return p.asNumber() < q.asNumber(); });
    else
      std::stable_sort(items.begin(), items.end(), [](const Value& p, const Value& q) { return p.asString() < q.asString(); });
  } else {
    const Value fn = arg(a, 1);
    // One argument vector serves all comparisons and is refilled each time, which saves an
    // allocation per call.
    Args cargs;
    mergeSort(items, [&](const Value& p, const Value& q) {
      cargs.clear();
      cargs.push_back(p);
      cargs.push_back(q);
      return truthy(apply(ctx, fn, cargs, input, env));
    });
  }
  return makeArray(std::move(items));
}

FN(fZip) {
  size_t len = SIZE_MAX;
  for (const Value& x : a) {
    // One undefined argument makes the result empty: the length is 0 from here on and later arrays
    // can't raise it. That also keeps the loop below from calling asArray on it.
    if (x.isUndefined()) { len = 0; continue; }
    len = std::min(len, x.asArray().items.size());
  }
  // With no arguments the length would still be SIZE_MAX.
  if (a.empty()) len = 0;
  std::vector<Value> out;
  for (size_t i = 0; i < len; ++i) {
    std::vector<Value> tuple;
    for (const Value& x : a) tuple.push_back(x.asArray().items[i]);
    out.push_back(makeArray(std::move(tuple)));
  }
  return makeArray(std::move(out));
}

// --- objects
void keysInto(const Value& x, std::vector<Value>& out, std::unordered_set<std::string>& seen) {
  // Collects keys in the order of first appearance, through arrays nested to any depth. The set
  // filters repeats, and values that are neither arrays nor objects add nothing.
  checkStack(-1);
  if (x.isArray()) {
    for (const Value& v : x.asArray().items) keysInto(v, out, seen);
  } else if (x.isObject()) {
    for (auto& [k, v] : x.asObject().members)
      if (seen.insert(k).second) out.emplace_back(k);
  }
}

FN(fKeys) {
  std::vector<Value> out;
  std::unordered_set<std::string> seen;
  keysInto(arg(a, 0), out, seen);
  return seqOf(std::move(out));
}

Value lookupIn(const Value& x, const std::string& key) {
  if (x.isArray()) {
    checkStack(-1);
    std::vector<Value> out;
    for (const Value& v : x.asArray().items) {
      // Items without the key are skipped, and an array result is spread into the output. Looking
      // up "a" in [{"a":1},{"a":[2,3]}] gives 1, 2, 3.
      Value r = lookupIn(v, key);
      if (r.isUndefined()) continue;
      if (r.isArray()) for (const Value& y : r.asArray().items) out.push_back(y);
      else out.push_back(r);
    }
    return seqOf(std::move(out));
  }
  if (x.isObject()) {
    const Value* v = x.asObject().find(key);
    return v ? *v : Value();
  }
  return Value();
}

FN(fLookup) { return lookupIn(arg(a, 0), arg(a, 1).asString()); }

FN(fSpread) {
  const Value& x = arg(a, 0);
  if (x.isArray()) {
    checkStack(-1);
    std::vector<Value> out;
    for (const Value& v : x.asArray().items) {
      std::vector<Value> one{v};
      // Calls itself with one item at a time, so nested arrays flatten into one list:
      // [{"a":1,"b":2},{"c":3}] gives three objects with one member each. Values other than arrays
      // and objects come through unchanged.
      Value r = fSpread(ctx, one, input, env);
      if (r.isArray()) for (const Value& y : r.asArray().items) out.push_back(y);
      else if (!r.isUndefined()) out.push_back(r);
    }
    return seqOf(std::move(out));
  }
  if (x.isObject()) {
    std::vector<Value> out;
    for (auto& [k, v] : x.asObject().members) {
      Value o = makeObject();
      o.asObject().append(k, v);
      out.push_back(o);
    }
    return seqOf(std::move(out));
  }
  return x;
}

FN(fMerge) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  // The same key may occur in several of the input objects, so the members are added with `set`,
  // in input order.
  Value r = makeObject();
  for (const Value& o : x.asArray().items)
    for (auto& [k, v] : o.asObject().members) r.asObject().set(k, v);
  return r;
}

FN(fSift) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  Value r = makeObject();
  for (auto& [k, v] : x.asObject().members) {
    // The callback is offered the value, the key and the whole object, in this order; fEach calls
    // its function the same way.
    Value res = callWithArity(ctx, arg(a, 1), v, Value(k), x, input, env);
    if (truthy(res)) r.asObject().append(k, v);
  }
  // When no member passes, the result is undefined and not an empty object.
  if (r.asObject().size() == 0) return Value();
  return r;
}

FN(fEach) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::vector<Value> out;
  for (auto& [k, v] : x.asObject().members) {
    Value res = callWithArity(ctx, arg(a, 1), v, Value(k), x, input, env);
    if (!res.isUndefined()) out.push_back(res);
  }
  return seqOf(std::move(out));
}

FN(fError) {
  Failure f;
  f.code = "D3137";
  f.detail = arg(a, 0).isString() ? arg(a, 0).asString() : "$error() function evaluated";
  throw f;
}

FN(fAssert) {
  if (!truthy(arg(a, 0))) {
    Failure f;
    f.code = "D3141";
    f.detail = arg(a, 1).isString() ? arg(a, 1).asString() : "$assert() statement failed";
    throw f;
  }
  return Value();
}

FN(fType) {
  if (arg(a, 0).isUndefined()) return Value();
  // NaN and infinity fail here too, so an expression can't learn "number" as the type of a value
  // that has no JSON text.
  if (arg(a, 0).isNumber() && !std::isfinite(arg(a, 0).asNumber())) failValue("D1001", -1, arg(a, 0));
  return Value(typeName(arg(a, 0)));
}

// --- higher order
FN(fMap) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::vector<Value> out;
  const auto& items = x.asArray().items;
  out.reserve(items.size());
  size_t pending = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Value r = callWithArity(ctx, arg(a, 1), items[i], Value(i), x, input, env);
    if (r.isUndefined()) continue;
    // An array result weighs as many items as it holds, not one, and the total is checked before
    // the result is stored. A callback that returns large arrays is thus stopped while mapping.
    pending += r.isArray() ? r.asArray().items.size() : 1;
    checkItems(pending);
    out.push_back(std::move(r));
  }
  return seqOf(std::move(out));
}

FN(fFilter) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::vector<Value> out;
  const auto& items = x.asArray().items;
  for (size_t i = 0; i < items.size(); ++i) {
    Value r = callWithArity(ctx, arg(a, 1), items[i], Value(i), x, input, env);
    // The original item is kept; the callback's result serves only as the test.
    if (truthy(r)) out.push_back(items[i]);
  }
  return seqOf(std::move(out));
}

FN(fSingle) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  const auto& items = x.asArray().items;
  bool found = false;
  Value result;
  for (size_t i = 0; i < items.size(); ++i) {
    bool pass = true;
    // Without a function every item passes, so the array must then hold exactly one item. A second
    // hit fails with D3138 and no hit with D3139.
    if (!arg(a, 1).isUndefined()) pass = truthy(callWithArity(ctx, arg(a, 1), items[i], Value(i), x, input, env));
    if (pass) {
      if (found) fail("D3138", -1);
      found = true;
      result = items[i];
    }
  }
  if (!found) fail("D3139", -1);
  return result;
}

FN(fReduce) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  const Value& fn = arg(a, 1);
  int arity = functionArity(fn);
  // The function must take the accumulated value and an item. This is checked first, so it fails
  // even for an empty array.
  if (arity < 2) failValue("D3050", -1, fn);
  const auto& items = x.asArray().items;
  Value acc;
  size_t start = 0;
  // Without a start value the first item takes its place: [1, 2, 3] starts at 1 and calls the
  // function for 2 and 3. An empty array then gives undefined, as no call is made.
  if (arg(a, 2).isUndefined() && !items.empty()) {
    acc = items[0];
    start = 1;
  } else {
    acc = arg(a, 2);
  }
  for (size_t i = start; i < items.size(); ++i) {
    Args cargs{acc, items[i]};
    // The index and the array are passed only to functions that declare parameters for them. The
    // index is the position in the array, so it begins at 1 when the first item was used as the
    // start value.
    if (arity >= 3) cargs.push_back(Value(i));
    if (arity >= 4) cargs.push_back(x);
    acc = apply(ctx, fn, cargs, input, env);
  }
  return acc;
}

// --- date and time

FN(fNow) {
  try {
    std::optional<std::string_view> pic, tz;
    // A picture or zone that is missing or not a string leaves the optional empty, which
    // format_datetime receives as "not given".
    if (arg(a, 0).isString()) pic = arg(a, 0).asString();
    if (arg(a, 1).isString()) tz = arg(a, 1).asString();
    return Value(format::format_datetime(static_cast<double>(evalNowMillis(ctx)), pic, tz));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

FN(fMillis) { return Value(static_cast<double>(evalNowMillis(ctx))); }

FN(fFromMillis) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    std::optional<std::string_view> pic, tz;
    if (arg(a, 1).isString()) pic = arg(a, 1).asString();
    if (arg(a, 2).isString()) tz = arg(a, 2).asString();
    return Value(format::format_datetime(x.asNumber(), pic, tz));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

FN(fToMillis) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    std::optional<std::string_view> pic;
    if (arg(a, 1).isString()) pic = arg(a, 1).asString();
    auto r = format::to_millis(x.asString(), pic, static_cast<double>(evalNowMillis(ctx)));
    // An empty result becomes undefined, so a caller can tell it from a time.
    return r ? Value(*r) : Value();
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

// --- eval
FN(fEval) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::shared_ptr<Program> prog;
  try {
    // A syntax error in the evaluated text is rewrapped as D3120 with the inner message as detail,
    // which separates it from an error in the surrounding expression.
    prog = parse(x.asString());
  } catch (Failure& f) {
    Failure g;
    g.code = "D3120";
    g.detail = messageFor(f);
    throw g;
  }
  // The context keeps a share of the parsed program, so the tree still exists after this call has
  // returned.
  ctx.evalPrograms.push_back(prog);
  Value focus = a.size() > 1 && !arg(a, 1).isUndefined() ? arg(a, 1) : input;
  // An array given explicitly as context is wrapped as the single item of a sequence, so it is
  // seen as one value and not taken item by item. Input inherited from the caller is left as it
  // is.
  if (focus.isArray() && !focus.asArray().sequence && a.size() > 1) {
    Value w = makeSequence(focus);
    w.asArray().outerWrapper = true;
    focus = w;
  }
  try {
    return evaluate(ctx, prog->root, focus, env);
  } catch (Failure& f) {
    // U1001 passes through unchanged, so that the outer evaluation sees its own code; other
    // failures become D3121 with the inner message as detail.
    if (f.code == "U1001") throw;
    Failure g;
    g.code = "D3121";
    g.detail = messageFor(f);
    throw g;
  }
}

#undef FN

std::vector<BuiltinDef> makeTable() {
  // Each row ties a name to its signature and function. The functions rely on the signature for
  // argument types: fSum calls asArray and asNumber without a check because "sum" declares an
  // array of numbers. Changing one side means checking the other.
  std::vector<BuiltinDef> t = {
      {"sum", "<a<n>:n>", fSum, nullptr},
      {"count", "<a:n>", fCount, nullptr},
      {"max", "<a<n>:n>", fMax, nullptr},
      {"min", "<a<n>:n>", fMin, nullptr},
      {"average", "<a<n>:n>", fAverage, nullptr},
      {"string", "<x-b?:s>", fString, nullptr},
      {"substring", "<s-nn?:s>", fSubstring, nullptr},
      {"substringBefore", "<s-s:s>", fSubstringBefore, nullptr},
      {"substringAfter", "<s-s:s>", fSubstringAfter, nullptr},
      {"lowercase", "<s-:s>", fLowercase, nullptr},
      {"uppercase", "<s-:s>", fUppercase, nullptr},
      {"length", "<s-:n>", fLength, nullptr},
      {"trim", "<s-:s>", fTrim, nullptr},
      {"pad", "<s-ns?:s>", fPad, nullptr},
      {"match", "<s-f<s:o>n?:a<o>>", fMatch, nullptr},
      {"contains", "<s-(sf):b>", fContains, nullptr},
      {"replace", "<s-(sf)(sf)n?:s>", fReplace, nullptr},
      {"split", "<s-(sf)n?:a<s>>", fSplit, nullptr},
      {"join", "<a<s>s?:s>", fJoin, nullptr},
      {"formatNumber", "<n-so?:s>", fFormatNumber, nullptr},
      {"formatBase", "<n-n?:s>", fFormatBase, nullptr},
      {"formatInteger", "<n-s:s>", fFormatInteger, nullptr},
      {"parseInteger", "<s-s:n>", fParseInteger, nullptr},
      {"number", "<(nsb)-:n>", fNumber, nullptr},
      {"floor", "<n-:n>", fFloor, nullptr},
      {"ceil", "<n-:n>", fCeil, nullptr},
      {"round", "<n-n?:n>", fRound, nullptr},
      {"abs", "<n-:n>", fAbs, nullptr},
      {"sqrt", "<n-:n>", fSqrt, nullptr},
      {"power", "<n-n:n>", fPower, nullptr},
      {"random", "<:n>", fRandom, nullptr},
      {"boolean", "<x-:b>", fBoolean, nullptr},
      {"not", "<x-:b>", fNot, nullptr},
      {"map", "<af>", fMap, nullptr},
      {"zip", "<a+>", fZip, nullptr},
      {"filter", "<af>", fFilter, nullptr},
      {"single", "<af?>", fSingle, nullptr},
      {"reduce", "<afj?:j>", fReduce, nullptr},
      {"sift", "<o-f?:o>", fSift, nullptr},
      {"keys", "<x-:a<s>>", fKeys, nullptr},
      {"lookup", "<x-s:x>", fLookup, nullptr},
      {"append", "<xx:a>", fAppend, nullptr},
      {"exists", "<x:b>", fExists, nullptr},
      {"spread", "<x-:a<o>>", fSpread, nullptr},
      {"merge", "<a<o>:o>", fMerge, nullptr},
      {"reverse", "<a:a>", fReverse, nullptr},
      {"each", "<o-f:a>", fEach, nullptr},
      {"error", "<s?:x>", fError, nullptr},
      {"assert", "<bs?:x>", fAssert, nullptr},
      {"type", "<x:s>", fType, nullptr},
      {"sort", "<af?:a>", fSort, nullptr},
      {"shuffle", "<a:a>", fShuffle, nullptr},
      {"distinct", "<x:x>", fDistinct, nullptr},
      {"base64encode", "<s-:s>", fBase64encode, nullptr},
      {"base64decode", "<s-:s>", fBase64decode, nullptr},
      {"decodeUrlComponent", "<s-:s>", fDecodeUrlComponent, nullptr},
      {"decodeUrl", "<s-:s>", fDecodeUrl, nullptr},
      {"eval", "<sx?:x>", fEval, nullptr},
      {"toMillis", "<s-s?:n>", fToMillis, nullptr},
      {"fromMillis", "<n-s?s?:s>", fFromMillis, nullptr},
      {"now", "<s?s?:s>", fNow, nullptr},
      {"millis", "<:n>", fMillis, nullptr},
  };
  // The signatures are parsed once, when the table is built, so a call does not have to parse
  // text.
  for (auto& d : t) d.sig = parseSignature(d.signature, 0);
  return t;
}

// Holds the table and one function value per row. Members are built in the order written, so the
// table is complete before the constructor takes addresses of its rows.
struct BuiltinValues {
  std::vector<BuiltinDef> table = makeTable();
  std::vector<std::unique_ptr<FunctionData>> owned;  // outlives `values`
  std::unordered_map<std::string, Value> values;
  BuiltinValues() {
    for (auto& d : table) {
      owned.push_back(std::make_unique<FunctionData>(FunctionData::Kind::Builtin));
      FunctionData* f = owned.back().get();
      // Points into the table, so rows must not be added or moved after construction.
      f->builtin = &d;
      f->name = d.name;
      f->refs.fetch_add(1 << 30);  // owned here: counting never frees it
      values.emplace(d.name, Value(f));
    }
  }
};

const BuiltinValues& builtins() {
  // Built on first use, and the language guarantees that this happens once even when several
  // threads arrive together. Afterwards it is const, so the pointers handed out below stay valid
  // until the program ends.
  static const BuiltinValues b;
  return b;
}

}  // namespace

const std::vector<BuiltinDef>& builtinTable() { return builtins().table; }

// Gives the table row for a name, or null if there is no such function.
const BuiltinDef* findBuiltin(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? nullptr : it->second.asFunction().builtin;
}

// Gives the address of the stored function value itself, or null, and so avoids making another
// Value. The map does not change after construction, so the address stays good.
const Value* builtinPointer(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? nullptr : &it->second;
}

// Returns a Value of its own, and undefined for an unknown name, so the caller needs no null test.
Value builtinValue(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? Value() : it->second;
}

}  // namespace qv::jsonata::detail
