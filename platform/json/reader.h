// JSON text reading: parse a whole text into a Value, or pull tokens in document order with TextReader.
//
//   Value v = qv::json::parse(text);                        // throws ReadError
//   if (auto r = qv::json::try_parse(text); r) use(r.value); else log(r.error->text());
//
//   // Pull reading (what typed record readers use):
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
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a parsed Value does with a key repeated in one object.
enum class Duplicates : uint8_t {
  LastWins,  // the entry keeps the key's first position and takes the last value
  KeepAll,   // every entry is kept in document order (buffered content that must see repeats)
};

// A pull reader over one JSON text. Every method throws ReadError on failure; after a throw the reader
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
  Event peek_event() noexcept;

  // A saved cursor, to read a stretch of text twice (unions that try several shapes). Rewinding is also
  // allowed after a ReadError was thrown by a read that started after the mark.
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
  std::string_view read_string();
  // The next value must be a number (else the invalid-type error expecting "f64").
  Number read_number();
  // The next value must be true or false (else the invalid-type error expecting "a boolean").
  bool read_bool();
  // The next value must be null (else the invalid-type error expecting "unit").
  void read_null();

  // ---- arrays ----
  // Consumes '[' (the next byte must be one: else the invalid-type error expecting "a sequence") and takes
  // one level of depth.
  void begin_array();
  // Before each element: true when an element follows (a separating comma is consumed), false when the
  // closing ']' was consumed (the depth is given back). Raises "expected `,` or `]`", "trailing comma",
  // "EOF while parsing a list", and "EOF while parsing a value" right after a comma.
  bool next_element();
  // The end of a fixed-length array (a record's array form) after its last expected element: ']' closes
  // it; ", ]" is "trailing comma"; a further element or any other byte is "trailing characters" at that
  // byte; the end of the input is "EOF while parsing a list".
  void end_array_exact();

  // ---- objects ----
  // Consumes '{' (else the invalid-type error expecting "a map") and takes one level of depth.
  void begin_object();
  // Before each entry: true with the decoded key (the cursor just after its closing quote), false when the
  // closing '}' was consumed (the depth is given back). Raises "expected `,` or `}`", "trailing comma",
  // "key must be a string", "EOF while parsing an object", "EOF while parsing a value" right after a comma.
  bool next_key(std::string_view& key);
  // The ':' after a key: "expected `:`", or "EOF while parsing an object" at the end of the input.
  void expect_colon();

  // ---- whole values ----
  // Any JSON value, depth-limited, objects keeping document order.
  Value read_value(Duplicates duplicates = Duplicates::LastWins);
  // Passes over one value, checking its syntax (escapes, control bytes, numbers, literals, brackets, colons,
  // commas; not surrogate pairing nor UTF-8), without a depth limit. A number cut short by the end of the
  // input is "invalid number"; a comma before ']' is "expected value", before '}' "key must be a string".
  void skip_value();
  // After the top-level value: only blanks may follow, else "trailing characters" at the first other byte.
  void finish();

  // ---- errors ----
  // Throws a ReadError positioned at the last byte consumed (the errors of typed readers: invalid type,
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
  std::string_view scan_string();  // cursor after the opening quote
  Number scan_number();            // cursor on the first byte ('-' or digit)
  void scan_literal(std::string_view rest);
  void enter();                    // cursor on '[' or '{'
  [[noreturn]] void fail_here(std::string_view message) const;  // the byte at the cursor is at fault
  [[noreturn]] void fail_eof(std::string_view message) const;   // the text ended
  template <bool kMerge>
  Value parse_any();
  void skip_string();  // cursor after the opening quote
  void skip_number();  // cursor on the first byte

  const unsigned char* begin_;
  const unsigned char* cur_;
  const unsigned char* end_;
  uint32_t depth_;
  std::string scratch_;
  detail::RawStack<Value> stack_;     // elements of the arrays being built by read_value
  detail::RawStack<Member> members_;  // entries of the objects being built by read_value
  bool first_ = false;                // between begin_array/begin_object and the first next_*
};

// Parses a whole text (one value, then only blanks). Throws ReadError.
Value parse(std::string_view text);

struct ParseResult {
  Value value;
  std::optional<ReadError> error;
  explicit operator bool() const noexcept { return !error.has_value(); }
};
// Parses a whole text; never throws for bad input.
ParseResult try_parse(std::string_view text);

}  // namespace qv::json
