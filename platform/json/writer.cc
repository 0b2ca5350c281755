/*
 * Turns JSON values into text by two routes that share the same number and string formatting. The
 * tree route walks a Value recursively and writes through a Buf, which holds the target string
 * oversized until it is destroyed. The streaming Writer appends to its string call by call and
 * keeps a stack of open containers, from which it works out commas, indentation and whether a key
 * or a value may come next. Its value() joins the two by running the tree route at the current
 * depth.
 */
#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/json/internal.h"

namespace qv::json {

namespace {

// Multiplying this by a byte value repeats that byte in all eight lanes of a word.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// What each byte is written as inside a string: 0 = itself, 'u' = \u00XX, else a backslash and that letter.
struct EscapeTable {
  char e[256];
  constexpr EscapeTable() : e() {
    for (int i = 0; i < 256; ++i) e[i] = i < 0x20 ? 'u' : 0;
    e[0x08] = 'b';
    e[0x09] = 't';
    e[0x0A] = 'n';
    e[0x0C] = 'f';
    e[0x0D] = 'r';
    e[static_cast<int>('"')] = '"';
    e[static_cast<int>('\\')] = '\\';
  }
};
constexpr EscapeTable kEscape;

// Tests eight bytes at once and returns zero exactly when none needs an escape. XOR turns a wanted
// byte into zero, and the subtraction then sets that lane's high bit; masking with the inverted
// input keeps bytes from 0x80 up from matching. A borrow can falsely flag a lane above a real
// match, as with 0x1F followed by 0x20, so only the lowest flag gives a position.
inline uint64_t needs_escape(uint64_t w) noexcept {
  uint64_t q = w ^ (kOnes * '"');
  uint64_t b = w ^ (kOnes * '\\');
  uint64_t zq = (q - kOnes) & ~q;
  uint64_t zb = (b - kOnes) & ~b;
  uint64_t ctl = (w - kOnes * 0x20) & ~w;
  return (zq | zb | ctl) & kHigh;
}

// An output buffer over a std::string that writes through a raw pointer. The string is sized ahead of the
// writes (`limit_` = its size) and cut back to the bytes written when the buffer goes.
class Buf {
 public:
  // Writing starts after what the string already holds, and with no spare bytes, so the first
  // non-empty write goes through grow().
  explicit Buf(std::string& s) : s_(s), n_(s.size()), limit_(s.size()) {}
  // Cuts off the unused tail, also when an exception unwinds. Until then the string's size runs
  // ahead of the text, so nothing else may append to it.
  ~Buf() { s_.resize(n_); }
  // Returns where the next k bytes go without counting them; the caller follows with advance() for
  // what it really used. A later call may reallocate the string, which makes earlier pointers
  // stale.
  char* room(size_t k) {
    if (n_ + k > limit_) [[unlikely]] grow(k);
    return s_.data() + n_;
  }
  void advance(size_t k) noexcept { n_ += k; }
  void put(char c) {
    *room(1) = c;
    ++n_;
  }
  void put(const char* p, size_t k) {
    std::memcpy(room(k), p, k);
    n_ += k;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }

 private:
  // Grow within doubled capacity: a Buf made for each small write (the streaming writer) must not touch
  // the whole string each time.
  __attribute__((noinline)) void grow(size_t k) {
    if (n_ + k > s_.capacity()) s_.reserve(std::max(s_.capacity() * 2, n_ + k + 256));
    // Exposes at least the k bytes asked for and otherwise about 256, capped by the capacity. With
    // 100 bytes written, k = 1 and capacity 1000, the size becomes 356, so only that stretch is
    // filled rather than all 1000.
    s_.resize(std::min(s_.capacity(), std::max(n_ + k, n_ + 256)));
    limit_ = s_.size();
  }

  std::string& s_;
  size_t n_;
  size_t limit_;
};

// Reserves the worst case once, so the loop can write through a bare pointer with no further
// checks. The text must not be a view into the string behind b, because room() may move that
// string.
void escape_into(Buf& b, std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  // Worst case every byte becomes six.
  char* o = b.room(s.size() * 6 + 2);
  char* const o0 = o;
  *o++ = '"';
  for (;;) {
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t m = needs_escape(w);
      // Copies all eight bytes before looking at the result. If one needs an escape, o moves on
      // only past the plain bytes before it, and the surplus is overwritten. The reservation
      // covers this, as at least eight input bytes remain.
      std::memcpy(o, p, 8);
      if (m) {
        // The lowest flag is the first byte in memory on a little-endian machine; its bit index
        // divided by eight is the count of plain bytes before it.
        size_t k = static_cast<size_t>(__builtin_ctzll(m) >> 3);
        p += k;
        o += k;
        goto escape;
      }
      p += 8;
      o += 8;
    }
    while (p < end && kEscape.e[*p] == 0) *o++ = static_cast<char>(*p++);
    if (p == end) break;
  escape : {
    unsigned char c = *p++;
    char e = kEscape.e[c];
    *o++ = '\\';
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      *o++ = 'u';
      *o++ = '0';
      *o++ = '0';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
    } else {
      *o++ = e;
    }
  }
  }
  *o++ = '"';
  b.advance(static_cast<size_t>(o - o0));
}

void put_uint(Buf& b, uint64_t u) {
  // 20 characters hold the longest case, 18446744073709551615.
  char* o = b.room(20);
  auto r = std::to_chars(o, o + 20, u);
  b.advance(static_cast<size_t>(r.ptr - o));
}

void put_int(Buf& b, int64_t i) {
  // The lowest int64_t, -9223372036854775808, also takes 20 characters with its sign.
  char* o = b.room(20);
  auto r = std::to_chars(o, o + 20, i);
  b.advance(static_cast<size_t>(r.ptr - o));
}

void put_f64(Buf& b, double d) {
  if (!std::isfinite(d)) {
    b.put("null", 4);
    return;
  }
  // 24 is the longest text format_f64 makes: sign, 17 digits, point and an exponent such as e-308.
  char* o = b.room(24);
  b.advance(format_f64(d, o));
}

void write_compact(Buf& b, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: b.put("null", 4); return;
    case Kind::Bool:
      if (v.as_bool()) {
        b.put("true", 4);
      } else {
        b.put("false", 5);
      }
      return;
    case Kind::Uint: put_uint(b, v.as_uint()); return;
    case Kind::Int: put_int(b, v.as_int()); return;
    case Kind::Double: put_f64(b, v.as_double()); return;
    case Kind::String: escape_into(b, ValueInternals::str(v)); return;
    case Kind::Array: {
      b.put('[');
      ArrayRep* rep = ValueInternals::array(v);
      // A container may have no rep at all; it is then written as an empty pair of brackets.
      if (rep) {
        Value* items = rep->items();
        for (uint32_t i = 0; i < rep->size; ++i) {
          if (i) b.put(',');
          write_compact(b, items[i]);
        }
      }
      b.put(']');
      return;
    }
    case Kind::Object: {
      b.put('{');
      ObjectRep* rep = ValueInternals::object(v);
      if (rep) {
        Member* items = rep->items();
        for (uint32_t i = 0; i < rep->size; ++i) {
          if (i) b.put(',');
          escape_into(b, ValueInternals::str(items[i].name));
          b.put(':');
          write_compact(b, items[i].value);
        }
      }
      b.put('}');
      return;
    }
  }
}

void indent(Buf& b, size_t level) {
  char* o = b.room(1 + level * 2);
  *o = '\n';
  std::memset(o + 1, ' ', level * 2);
  b.advance(1 + level * 2);
}

// The level is that of the line the value starts on: children go one level deeper, and the closing
// bracket returns to this level. The opening bracket is not indented here, since the caller has
// already placed it.
void write_pretty(Buf& b, const Value& v, size_t level) {
  switch (v.kind()) {
    case Kind::Array: {
      auto items = v.items();
      if (items.empty()) {
        b.put("[]", 2);
        return;
      }
      b.put('[');
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) b.put(',');
        indent(b, level + 1);
        write_pretty(b, items[i], level + 1);
      }
      indent(b, level);
      b.put(']');
      return;
    }
    case Kind::Object: {
      auto members = v.members();
      if (members.empty()) {
        b.put("{}", 2);
        return;
      }
      b.put('{');
      for (size_t i = 0; i < members.size(); ++i) {
        if (i) b.put(',');
        indent(b, level + 1);
        escape_into(b, members[i].key());
        b.put(": ", 2);
        write_pretty(b, members[i].value, level + 1);
      }
      indent(b, level);
      b.put('}');
      return;
    }
    // Scalars look the same in both styles.
    default: write_compact(b, v); return;
  }
}

}  // namespace

size_t format_f64(double d, char* buf) noexcept {
  if (!std::isfinite(d)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  char* o = buf;
  // Tests the sign bit rather than d < 0, so that minus zero keeps its sign and comes out as -0.0.
  if (std::signbit(d)) {
    *o++ = '-';
    d = -d;
  }
  if (d == 0) {
    std::memcpy(o, "0.0", 3);
    return static_cast<size_t>(o + 3 - buf);
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]xx (at least two exponent digits).
  char tmp[40];
  char* end = std::to_chars(tmp, tmp + sizeof(tmp), d, std::chars_format::scientific).ptr;
  // For 1e+16 the last four characters are e+16, so this hits the 'e'; for 1e+308 it lands on the
  // '+' and the next line steps back one.
  const char* ep = end - 4;  // on 'e' unless the exponent has three digits
  if (*ep != 'e') --ep;
  int e = ep[2] - '0';
  for (const char* q = ep + 3; q < end; ++q) e = e * 10 + (*q - '0');
  if (ep[1] == '-') e = -e;
  // The digits without the point: move the first one over the '.'.
  const char* digits = tmp;
  int n = 1;
  // A single digit, as in 5e-324, has no point to remove. Otherwise 1.25e+02 gives the digits 125
  // with n = 3; only the point is overwritten, so ep stays valid.
  if (ep != tmp + 1) {
    tmp[1] = tmp[0];
    digits = tmp + 1;
    n = static_cast<int>(ep - digits);
  }

  if (e >= -5 && e <= 15) {
    if (e < 0) {
      // Digits 125 with e = -3 copy four characters, 0.00, and then the digits: 0.00125.
      std::memcpy(o, "0.00000", static_cast<size_t>(1 - e));  // "0." and -e-1 zeros
      o += 1 - e;
      std::memcpy(o, digits, static_cast<size_t>(n));
      o += n;
    } else if (e < n - 1) {
      // The point falls inside the digits: 125 with e = 1 gives 12.5.
      std::memcpy(o, digits, static_cast<size_t>(e + 1));
      o += e + 1;
      *o++ = '.';
      std::memcpy(o, digits + e + 1, static_cast<size_t>(n - e - 1));
      o += n - e - 1;
    } else {
      // The digits end at or before the units place, so zeros fill the gap: 125 with e = 3 gives
      // 1250.0, and with e = 2 gives 125.0.
      std::memcpy(o, digits, static_cast<size_t>(n));
      o += n;
      std::memset(o, '0', static_cast<size_t>(e - n + 1));
      o += e - n + 1;
      *o++ = '.';
      *o++ = '0';
    }
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<size_t>(n - 1));
      o += n - 1;
    }
    *o++ = 'e';
    *o++ = ep[1];
    // The exponent without leading zeros.
    const char* q = ep + 2;
    // One check is enough, as only exponents below 10 are padded, to two digits: e-06 becomes e-6.
    if (*q == '0') ++q;
    std::memcpy(o, q, static_cast<size_t>(end - q));
    o += end - q;
  }
  return static_cast<size_t>(o - buf);
}

void write_f64(std::string& out, double d) {
  char buf[24];
  out.append(buf, format_f64(d, buf));
}

std::string f64_text(double d) {
  std::string s;
  write_f64(s, d);
  return s;
}

void write_uint(std::string& out, uint64_t u) {
  char buf[20];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + 20, u).ptr - buf));
}

void write_int(std::string& out, int64_t i) {
  char buf[20];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + 20, i).ptr - buf));
}

// Whether no byte of s needs an escape.
static bool plain_string(std::string_view s) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (needs_escape(w)) return false;
  }
  for (; p < end; ++p) {
    if (kEscape.e[*p] != 0) return false;
  }
  return true;
}

void write_escaped_string(std::string& out, std::string_view s) {
  // The limit of 64 leaves space for both quotes in the 66-byte array below.
  if (s.size() <= 64 && plain_string(s)) {
    // Short strings without escapes go straight in: a Buf would size the string ahead for every call.
    char buf[66];
    buf[0] = '"';
    std::memcpy(buf + 1, s.data(), s.size());
    buf[s.size() + 1] = '"';
    out.append(buf, s.size() + 2);
    return;
  }
  Buf b(out);
  escape_into(b, s);
}

void write(std::string& out, const Value& v, Style style) {
  // Existing content of out is kept; the text is added after it.
  Buf b(out);
  if (style == Style::Pretty) {
    write_pretty(b, v, 0);
  } else {
    write_compact(b, v);
  }
}

std::string to_string(const Value& v) {
  std::string s;
  write(s, v, Style::Compact);
  return s;
}

std::string to_pretty_string(const Value& v) {
  std::string s;
  write(s, v, Style::Pretty);
  return s;
}

// ---------------------------------------------------------------------------------------------------------
// Streaming writer

void Writer::newline_indent(size_t level) {
  out_.push_back('\n');
  out_.append(level * 2, ' ');
}

// Must run before any value or opening bracket is written. In an object, key() has already written
// the comma and colon, so this only uses up the pending key. In an array it writes the separator
// itself. It throws before touching the output.
void Writer::before_value() {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.object) {
    if (!f.key_done) throw std::logic_error("json writer: a value where a key is due");
    f.key_done = false;
    return;
  }
  if (!f.empty) out_.push_back(',');
  if (style_ == Style::Pretty) newline_indent(frames_.size());
  f.empty = false;
}

Writer& Writer::begin_object() {
  // Has to come before the push, because it updates the enclosing frame and not the new one.
  before_value();
  out_.push_back('{');
  frames_.push_back({true, true, false});
  return *this;
}

Writer& Writer::end_object() {
  // A pending key also counts as unbalanced, since its value has not been written.
  if (frames_.empty() || !frames_.back().object || frames_.back().key_done) {
    throw std::logic_error("json writer: unbalanced end_object");
  }
  bool empty = frames_.back().empty;
  frames_.pop_back();
  // After the pop the stack size is the parent's level, which lines the bracket up with the line
  // that opened it. An empty object skips this and stays {}.
  if (style_ == Style::Pretty && !empty) newline_indent(frames_.size());
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  frames_.push_back({false, true, false});
  return *this;
}

Writer& Writer::end_array() {
  // No check for a pending key is needed here, as key() refuses to run inside an array.
  if (frames_.empty() || frames_.back().object) throw std::logic_error("json writer: unbalanced end_array");
  bool empty = frames_.back().empty;
  frames_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_indent(frames_.size());
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view k) {
  // The same error covers two keys in a row, because the first is still waiting for its value.
  if (frames_.empty() || !frames_.back().object || frames_.back().key_done) {
    throw std::logic_error("json writer: a key outside an object");
  }
  Frame& f = frames_.back();
  if (!f.empty) out_.push_back(',');
  if (style_ == Style::Pretty) newline_indent(frames_.size());
  f.empty = false;
  f.key_done = true;
  write_escaped_string(out_, k);
  if (style_ == Style::Pretty) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null", 4);
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  if (b) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
  return *this;
}

Writer& Writer::uint(uint64_t u) {
  before_value();
  write_uint(out_, u);
  return *this;
}

Writer& Writer::integer(int64_t i) {
  before_value();
  write_int(out_, i);
  return *this;
}

Writer& Writer::number(double d) {
  before_value();
  write_f64(out_, d);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  write_escaped_string(out_, s);
  return *this;
}

Writer& Writer::value(const Value& v) {
  before_value();
  // Created only after before_value() has appended its separators directly, since Buf takes its
  // start from the string's size at this moment.
  Buf b(out_);
  if (style_ == Style::Pretty) {
    // Passing the current depth makes the nested lines continue the surrounding indentation:
    // inside one open array, an object's members get four blanks and its closing brace two.
    write_pretty(b, v, frames_.size());
  } else {
    write_compact(b, v);
  }
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  before_value();
  // Goes in unchanged, so in the pretty style its inner lines are not indented again.
  out_.append(json);
  return *this;
}

}  // namespace qv::json
