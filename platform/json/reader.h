// JSON text reading: parse a whole text into a Value, or pull tokens in document order with TextReader.
//
//   auto r = qv::json::parse(text);                         // Result<Value, ParseError>
//   if (r) use(*r); else log(r.error().text());
//
//   // Pull reading inside this library (TextReader throws ParseError; outside it, PullReader in
//   // pull_reader.h gives the same steps with failures as values):
//   qv::json::TextReader in(text);
//   in.begin_object();                                      // after checking in.peek_event()
//   std::string_view key;
//   while (in.next_key(key)) {                              // key valid until the next string is read
//     if (key == "id") { in.expect_colon(); id = std::string(in.read_string()); }
//     else { in.fail(std::string("unknown field `") + ...); }   // positioned at the key's closing quote
//   }                                                       // false: the `}` was consumed
//   in.finish();                                            // "trailing characters" unless only blanks follow
//
// Rules enforced for every text:
// - Blanks are space, tab, LF and CR only (no comments, no byte-order mark).
// - Nesting: the remaining depth starts at 128; entering an array or object takes one, and reaching 0
//   fails with "recursion limit exceeded" at the opening bracket: at most 127 levels may be open.
//   skip_value() is not depth-limited (it keeps its bracket stack on the heap).
// - Strings: escapes \" \\ \/ \b \f \n \r \t \uXXXX; surrogate escapes must form a pair; raw bytes below
//   0x20 are refused; the bytes of every string read must be valid UTF-8.
// - Numbers: JSON syntax; an integer without fraction/exponent that fits is Uint (>= 0) or Int (< 0);
//   "-0", larger integers and every fraction/exponent form is a double; a double beyond the double range
//   fails with "number out of range", one too small becomes 0.
// - Errors carry " at line L column C": lines count LF bytes from 1, the column is the byte count from the
//   line start. A syntax error points at the byte at fault (at the end of the text: the last byte, so an
//   empty text is "line 1 column 0"); errors raised with fail() point at the last byte consumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/base/result.h"
#include "platform/json/error.h"
#include "platform/json/value.h"

namespace qv::json {

inline constexpr uint32_t kDefaultDepth = 128;

namespace detail {
// A growable stack of values that are moved out by bit-copying (Value and Member are relocatable).
template <class T>
class RawStack {
 public:
  RawStack() = default;
  RawStack(const RawStack&) = delete;
  RawStack& operator=(const RawStack&) = delete;
  RawStack(RawStack&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  RawStack& operator=(RawStack&& o) noexcept {
    if (this != &o) {
      clear();
      std::free(data_);
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.data_ = nullptr;
      o.size_ = o.cap_ = 0;
    }
    return *this;
  }
  ~RawStack() {
    for (size_t i = 0; i < size_; ++i) data_[i].~T();
    std::free(data_);
  }
  void push(T&& v) {
    if (size_ == cap_) grow();
    new (data_ + size_) T(std::move(v));
    ++size_;
  }
  // Makes room for one more entry, so that the next push_unchecked cannot fail.
  void reserve_one() {
    if (size_ == cap_) grow();
  }
  // Takes the room made by reserve_one; the caller writes the whole entry before anything can fail.
  T* push_unchecked() noexcept { return data_ + size_++; }
  size_t size() const noexcept { return size_; }
  T* at(size_t i) noexcept { return data_ + i; }
  // Forgets the entries from `base` on (their owner took them over by bit-copy).
  void forget_from(size_t base) noexcept { size_ = base; }
  void clear() noexcept {
    for (size_t i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }

 private:
  void grow() {
    size_t cap = cap_ ? cap_ * 2 : 64;
    void* p = std::realloc(static_cast<void*>(data_), cap * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    cap_ = cap;
  }
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// The first byte in [p, p + 16) that is '"', '\\', below 0x20 or from 0x80 up (what ends the plain run of
// a string), or null when there is none. Needs 16 readable bytes.
inline const unsigned char* find_string_stop16(const unsigned char* p) noexcept {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed compare: bytes from 0x80 up are negative, so "< 0x20" also catches them.
  __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                           _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  int bits = _mm_movemask_epi8(m);
  return bits ? p + __builtin_ctz(static_cast<unsigned>(bits)) : nullptr;
#else
  for (int i = 0; i < 16; ++i) {
    unsigned char c = p[i];
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return p + i;
  }
  return nullptr;
#endif
}

// Past a run of well-formed two- and three-byte UTF-8 sequences starting at `p` (a byte from 0x80 up), at the
// first byte below 0x80; null for anything else (a four-byte or malformed sequence, or fewer than four
// bytes left), which the full scan then reads.
inline const unsigned char* skip_utf8_quick(const unsigned char* p, const unsigned char* end) noexcept {
  for (;;) {
    if (end - p < 4) return nullptr;
    unsigned c = *p;
    if (c < 0x80) return p;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
      unsigned hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
      if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return nullptr;
      p += 3;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if ((p[1] & 0xC0) != 0x80) return nullptr;
      p += 2;
    } else {
      return nullptr;
    }
  }
}
}  // namespace detail

// A number as read from text.
struct Number {
  enum Type : uint8_t { Uint, Int, Double };
  Type type;
  union {
    uint64_t u;
    int64_t i;
    double d;
  };
  Value to_value() const noexcept;
  std::string describe() const;  // "integer `5`", "floating point `1.5`"
};

// What the next value in the text starts with (after blanks).
enum class Event : uint8_t {
  End,          // end of the input
  Null,         // 'n'
  True,         // 't'
  False,        // 'f'
  Number,       // '-' or a digit
  String,       // '"'
  BeginArray,   // '['
  BeginObject,  // '{'
  EndArray,     // ']'
  EndObject,    // '}'
  Invalid,      // any other byte (starts no value)
};

namespace detail {
// The event each first byte of a value announces.
struct StartEvents {
  Event of[256];
  constexpr StartEvents() : of() {
    for (int i = 0; i < 256; ++i) of[i] = Event::Invalid;
    of[static_cast<int>('n')] = Event::Null;
    of[static_cast<int>('t')] = Event::True;
    of[static_cast<int>('f')] = Event::False;
    of[static_cast<int>('-')] = Event::Number;
    for (int c = '0'; c <= '9'; ++c) of[c] = Event::Number;
    of[static_cast<int>('"')] = Event::String;
    of[static_cast<int>('[')] = Event::BeginArray;
    of[static_cast<int>('{')] = Event::BeginObject;
    of[static_cast<int>(']')] = Event::EndArray;
    of[static_cast<int>('}')] = Event::EndObject;
  }
};
inline constexpr StartEvents kStartEvents{};
}  // namespace detail

// What a parsed Value does with a key repeated in one object.
enum class Duplicates : uint8_t {
  LastWins,  // the entry keeps the key's first position and takes the last value
  KeepAll,   // every entry is kept in document order (buffered content that must see repeats)
};

// A pull reader over one JSON text. Every method throws ParseError on failure; after a throw the reader
// may only be rewound to an earlier mark (or dropped). The text must outlive the reader. Movable, not
// copyable.
class TextReader {
 public:
  explicit TextReader(std::string_view text, uint32_t depth = kDefaultDepth) noexcept
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        cur_(begin_),
        end_(begin_ + text.size()),
        depth_(depth) {}

  // ---- cursor ----
  std::string_view text() const noexcept {
    return {reinterpret_cast<const char*>(begin_), static_cast<size_t>(end_ - begin_)};
  }
  // Bytes consumed so far.
  size_t offset() const noexcept { return static_cast<size_t>(cur_ - begin_); }
  uint32_t remaining_depth() const noexcept { return depth_; }
  void skip_blanks() noexcept {
    while (cur_ != end_ && is_blank(*cur_)) ++cur_;
  }
  // Skips blanks; the next byte (0-255) without consuming it, or -1 at the end of the input.
  int peek() noexcept {
    skip_blanks();
    return cur_ == end_ ? -1 : *cur_;
  }
  // Skips blanks and classifies the next byte.
  Event peek_event() noexcept {
    skip_blanks();
    return cur_ == end_ ? Event::End : start_event(*cur_);
  }

  // A saved cursor, to read a stretch of text twice (unions that try several shapes). Rewinding is also
  // allowed after a ParseError was thrown by a read that started after the mark.
  struct Mark {
    size_t offset;
    uint32_t depth;
    bool first;
  };
  Mark mark() const noexcept { return {offset(), depth_, first_}; }
  void rewind(Mark m) noexcept {
    cur_ = begin_ + m.offset;
    depth_ = m.depth;
    first_ = m.first;
    stack_.clear();  // leftovers of an interrupted read_value
    members_.clear();
  }

  // ---- scalars (each skips blanks first) ----
  // The next value must be a string (else the invalid-type error expecting "a string"). The view points
  // into the text, or into the reader's scratch buffer when the string holds escapes: it stays valid until
  // the next string is read.
  std::string_view read_string() {
    skip_blanks();
    std::string_view s;
    if (cur_ != end_ && *cur_ == '"' && quick_string(cur_ + 1, s)) return s;
    return read_string_slow();
  }
  // The next value must be a number (else the invalid-type error expecting "f64").
  Number read_number() {
    if (peek_event() != Event::Number) fail_invalid_type("f64");
    return scan_number();
  }
  // The next value must be true or false (else the invalid-type error expecting "a boolean").
  bool read_bool() {
    skip_blanks();
    size_t left = static_cast<size_t>(end_ - cur_);
    if (left >= 4 && std::memcmp(cur_, "true", 4) == 0) {
      cur_ += 4;
      return true;
    }
    if (left >= 5 && std::memcmp(cur_, "false", 5) == 0) {
      cur_ += 5;
      return false;
    }
    return read_bool_slow();
  }
  // The next value must be null (else the invalid-type error expecting "unit").
  void read_null() {
    skip_blanks();
    if (end_ - cur_ >= 4 && std::memcmp(cur_, "null", 4) == 0) {
      cur_ += 4;
      return;
    }
    read_null_slow();
  }

  // ---- arrays ----
  // Consumes '[' (the next byte must be one: else the invalid-type error expecting "a sequence") and takes
  // one level of depth.
  void begin_array() {
    skip_blanks();
    if (cur_ != end_ && *cur_ == '[' && depth_ > 1) {
      --depth_;
      ++cur_;
      first_ = true;
      return;
    }
    begin_array_slow();
  }
  // Before each element: true when an element follows (a separating comma is consumed), false when the
  // closing ']' was consumed (the depth is given back). Raises "expected `,` or `]`", "trailing comma",
  // "EOF while parsing a list", and "EOF while parsing a value" right after a comma.
  bool next_element() {
    skip_blanks();
    if (cur_ != end_) {
      unsigned char c = *cur_;
      if (c == ']') {
        first_ = false;
        ++cur_;
        ++depth_;
        return false;
      }
      if (first_) {
        first_ = false;
        return true;
      }
      if (c == ',') {
        const unsigned char* p = skip_blanks_from(cur_ + 1);
        if (p != end_ && *p != ']') {
          cur_ = p;
          return true;
        }
      }
    }
    return next_element_slow();
  }
  // The end of a fixed-length array (a record's array form) after its last expected element: ']' closes
  // it; ", ]" is "trailing comma"; a further element or any other byte is "trailing characters" at that
  // byte; the end of the input is "EOF while parsing a list".
  void end_array_exact();

  // ---- objects ----
  // Consumes '{' (else the invalid-type error expecting "a map") and takes one level of depth.
  void begin_object() {
    skip_blanks();
    if (cur_ != end_ && *cur_ == '{' && depth_ > 1) {
      --depth_;
      ++cur_;
      first_ = true;
      return;
    }
    begin_object_slow();
  }
  // Before each entry: true with the decoded key (the cursor just after its closing quote), false when the
  // closing '}' was consumed (the depth is given back). Raises "expected `,` or `}`", "trailing comma",
  // "key must be a string", "EOF while parsing an object", "EOF while parsing a value" right after a comma.
  bool next_key(std::string_view& key) {
    skip_blanks();
    if (cur_ != end_) {
      const unsigned char* p = cur_;
      if (*p == '}') {
        first_ = false;
        ++cur_;
        ++depth_;
        return false;
      }
      if (*p == ',' && !first_) p = skip_blanks_from(p + 1);
      if (p != end_ && *p == '"' && (first_ || p != cur_) && quick_string(p + 1, key)) {
        first_ = false;
        return true;
      }
    }
    return next_key_slow(key);
  }
  // The ':' after a key: "expected `:`", or "EOF while parsing an object" at the end of the input.
  void expect_colon() {
    skip_blanks();
    if (cur_ != end_ && *cur_ == ':') {
      ++cur_;
      return;
    }
    expect_colon_slow();
  }

  // ---- whole values ----
  // Any JSON value, depth-limited, objects keeping document order.
  Value read_value(Duplicates duplicates = Duplicates::LastWins);
  // Passes over one value, checking its syntax (escapes, control bytes, numbers, literals, brackets, colons,
  // commas; not surrogate pairing nor UTF-8), without a depth limit. A number cut short by the end of the
  // input is "invalid number"; a comma before ']' is "expected value", before '}' "key must be a string".
  void skip_value() { skip(false); }
  // The same, with every array and object it passes over taken from the nesting budget as read_value takes
  // them: a value nested too deep fails with "recursion limit exceeded" at its opening bracket, as it would
  // when read (the skipped members of a record count towards the limit of the text that holds them).
  void skip_value_within_depth() { skip(true); }
  // After the top-level value: only blanks may follow, else "trailing characters" at the first other byte.
  void finish();

  // ---- errors ----
  // Throws a ParseError positioned at the last byte consumed (the errors of typed readers: invalid type,
  // missing field, ...).
  [[noreturn]] void fail(std::string message, ErrorKind kind = ErrorKind::Data) const;
  // Reads the next value far enough to describe it (a scalar is read to its end, its own syntax errors
  // winning; an array or object is not consumed: "sequence" / "map"), then throws
  // "invalid type: {found}, expected {expecting}" positioned at the last byte consumed. A byte that starts
  // no value gives "expected value", the end of the input "EOF while parsing a value".
  [[noreturn]] void fail_invalid_type(std::string_view expecting);
  // Like fail_invalid_type, but returns the description instead of throwing.
  std::string describe_next();
  // Line and column of the position just after `end_offset` consumed bytes.
  void position_of(size_t end_offset, uint32_t& line, uint32_t& column) const noexcept;
  // Throws a syntax/end-of-input error positioned after `end_offset` bytes.
  [[noreturn]] void fail_at(std::string_view message, ErrorKind kind, size_t end_offset) const;

 private:
  static bool is_blank(unsigned char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  const unsigned char* skip_blanks_from(const unsigned char* p) const noexcept {
    while (p != end_ && is_blank(*p)) ++p;
    return p;
  }
  static Event start_event(unsigned char c) noexcept { return detail::kStartEvents.of[c]; }
  // A string without escapes whose bytes from 0x80 up form two- and three-byte UTF-8 sequences, and whose
  // quote closes within the text: from `p` (after the opening quote) on, sets `out` to a view into the text,
  // moves the cursor past the closing quote and returns true. False (nothing changed) for every other
  // string, which the full scan then reads.
  bool quick_string(const unsigned char* p, std::string_view& out) noexcept {
    const unsigned char* const start = p;
    while (end_ - p >= 16) {
      const unsigned char* q = detail::find_string_stop16(p);
      if (!q) {
        p += 16;
        continue;
      }
      if (*q == '"') {
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(q - start));
        cur_ = q + 1;
        return true;
      }
      if (*q < 0x80) return false;
      p = detail::skip_utf8_quick(q, end_);
      if (!p) return false;
    }
    return false;
  }
  std::string_view read_string_slow();
  bool read_bool_slow();
  void read_null_slow();
  void begin_array_slow();
  bool next_element_slow();
  void begin_object_slow();
  bool next_key_slow(std::string_view& key);
  void expect_colon_slow();
  std::string_view scan_string();  // cursor after the opening quote
  Number scan_number();            // cursor on the first byte ('-' or digit)
  void scan_literal(std::string_view rest);
  void enter();                    // cursor on '[' or '{'
  [[noreturn]] void fail_here(std::string_view message) const;  // the byte at the cursor is at fault
  [[noreturn]] void fail_eof(std::string_view message) const;   // the text ended
  template <bool kMerge>
  detail::ValueWords parse_any();
  void skip_string();  // cursor after the opening quote
  void skip_number();  // cursor on the first byte
  void skip(bool within_depth);

  const unsigned char* begin_;
  const unsigned char* cur_;
  const unsigned char* end_;
  uint32_t depth_;
  std::string scratch_;
  detail::RawStack<Value> stack_;     // elements of the arrays being built by read_value
  detail::RawStack<Member> members_;  // entries of the objects being built by read_value
  bool first_ = false;                // between begin_array/begin_object and the first next_*
};

// Parses a whole text (one value, then only blanks), or gives the reader's failure.
Result<Value, ParseError> parse(std::string_view text, Duplicates duplicates = Duplicates::LastWins);

}  // namespace qv::json
