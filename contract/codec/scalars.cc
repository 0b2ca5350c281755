// The value codecs of scalars, and the entry steps of tuples, lists, maps and optional values.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "contract/codec/describe.h"
#include "contract/codec/name_table.h"
#include "platform/json/value.h"

namespace qv::codec {

// Query strings carry every value as text.
static bool query_text(Source& src, const Token& t) { return src.flavor() == Flavor::Query && t.kind == Next::String; }

// Text is accepted as a boolean only in the query form, and only in these exact spellings; `1` or
// `True` fails. On failure `v` keeps its old value.
bool Codec<bool>::read(Source& src, bool& v) {
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) {
    if (t.s == "true" || t.s == "false") {
      v = t.s == "true";
      return true;
    }
    return src.fail("provided string was not `true` or `false`");
  }
  if (t.kind != Next::Bool) return fail_invalid_type(src, t, "a boolean");
  v = t.b;
  return true;
}
void Codec<bool>::write(Emitter& out, const bool& v) { out.boolean(v); }


bool Codec<std::string>::read(Source& src, std::string& v) {
  Token t;
  // A positive result means the string is already in `v`, a negative one means the read failed,
  // and zero means another kind of value was found and is described by `t`.
  int r = src.string_or_token(v, t);
  if (r > 0) return true;
  if (r < 0) return false;
  return fail_invalid_type(src, t, "a string");
}
void Codec<std::string>::write(Emitter& out, const std::string& v) { out.string(v); }

// The decimal text of an integer, as a query string gives it.
template <class T>
static bool parse_int_text(Source& src, std::string_view s, T& v) {
  if (s.empty()) return src.fail("cannot parse integer from empty string");
  bool neg = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
    if (s.size() == 1) return src.fail("invalid digit found in string");
  }
  // An unsigned target refuses any minus sign, even in `-0`.
  if (neg && !std::is_signed_v<T>) return src.fail("invalid digit found in string");
  using W = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
  // Accumulates in 64 bits whatever the width of T; the checks below use the limits of T itself,
  // so the final cast loses nothing.
  W acc = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return src.fail("invalid digit found in string");
    // Scanning goes on after an overflow so that a later bad character still wins: `999x` read as
    // u8 reports an invalid digit, not a number too large.
    if (overflow) continue;
    W digit = static_cast<W>(c - '0');
    if (neg) {
      // Negative numbers are built downwards, since the minimum has no positive counterpart in T.
      // For i8 with acc -12, digit 8 gives a bound of -120 / 10 = -12 and is accepted as -128;
      // digit 9 gives -119 / 10 = -11, and -12 is below it, so it overflows.
      if (acc < (static_cast<W>(std::numeric_limits<T>::min()) + digit) / 10) overflow = true;
      else acc = acc * 10 - digit;
    } else {
      // Tested before multiplying, so acc itself never wraps. For u8 with acc 25, digit 5 gives a
      // bound of 250 / 10 = 25 and yields 255; digit 6 gives 249 / 10 = 24 and overflows.
      if (acc > (static_cast<W>(std::numeric_limits<T>::max()) - digit) / 10) overflow = true;
      else acc = acc * 10 + digit;
    }
  }
  if (overflow) return src.fail(neg ? "number too small to fit in target type" : "number too large to fit in target type");
  v = static_cast<T>(acc);
  return true;
}

// An integer token outside the range of T is an invalid value; any other kind, a floating-point
// token included, is an invalid type. `name` is the expected type as the message shows it.
template <class T>
static bool read_int(Source& src, T& v, std::string_view name) {
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) return parse_int_text(src, t.s, v);
  if (t.kind == Next::U64) {
    if (t.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      v = static_cast<T>(t.u);
      return true;
    }
    return fail_invalid_value(src, t, name);
  }
  if (t.kind == Next::I64) {
    if constexpr (std::is_signed_v<T>) {
      if (t.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        v = static_cast<T>(t.i);
        return true;
      }
    }
    return fail_invalid_value(src, t, name);
  }
  return fail_invalid_type(src, t, name);
}

// Reading keeps the exact width through read_int, while writing widens to the emitter's 64-bit
// call of the same signedness.
#define QV_CODEC_INT(T, NAME, WRITE)                                                        \
  bool Codec<T>::read(Source& src, T& v) { return read_int<T>(src, v, NAME); }           \
  void Codec<T>::write(Emitter& out, const T& v) { out.WRITE(v); }
QV_CODEC_INT(std::uint8_t, "u8", u64)
QV_CODEC_INT(std::uint16_t, "u16", u64)
QV_CODEC_INT(std::uint32_t, "u32", u64)
QV_CODEC_INT(std::uint64_t, "u64", u64)
QV_CODEC_INT(std::int8_t, "i8", i64)
QV_CODEC_INT(std::int16_t, "i16", i64)
QV_CODEC_INT(std::int32_t, "i32", i64)
QV_CODEC_INT(std::int64_t, "i64", i64)
#undef QV_CODEC_INT

bool Codec<Usize>::read(Source& src, Usize& v) { return read_int<std::uint64_t>(src, v.value, "usize"); }

// Integer tokens are accepted too, so 3 reads as 3.0; integers with more digits than T can hold
// are rounded.
template <class T>
static bool read_float(Source& src, T& v, std::string_view name) {
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) {
    std::string text(t.s);
    char* end = nullptr;
    double d = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // strtod skips leading blanks and stops quietly at the first character it cannot use, so both
    // are checked here: ` 1.5` and `1.5x` fail. The empty test comes first because `end` is still
    // null then.
    if (text.empty() || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0])))
      return src.fail("invalid float literal");
    v = static_cast<T>(d);
    return true;
  }
  switch (t.kind) {
    case Next::U64:
      v = static_cast<T>(t.u);
      return true;
    case Next::I64:
      v = static_cast<T>(t.i);
      return true;
    case Next::F64:
      v = static_cast<T>(t.f);
      return true;
    default:
      return fail_invalid_type(src, t, name);
  }
}
bool Codec<double>::read(Source& src, double& v) { return read_float(src, v, "f64"); }
void Codec<double>::write(Emitter& out, const double& v) { out.f64(v); }
bool Codec<float>::read(Source& src, float& v) { return read_float(src, v, "f32"); }
void Codec<float>::write(Emitter& out, const float& v) { out.f64(static_cast<double>(v)); }

bool Codec<json::Value>::read(Source& src, json::Value& v) { return src.any_value(v); }
void Codec<json::Value>::write(Emitter& out, const json::Value& v) { out.value(v); }

bool Codec<NonZeroU32>::read(Source& src, NonZeroU32& v) {
  static constexpr std::string_view kExpecting = "a nonzero u32";
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) {
    // Parsed into a local, so a zero is refused before the member is touched.
    std::uint32_t n = 0;
    if (!parse_int_text(src, t.s, n)) return false;
    if (n == 0) return src.fail("number would be zero for non-zero type");
    v.value = n;
    return true;
  }
  if (t.kind == Next::U64) {
    if (t.u != 0 && t.u <= 0xFFFFFFFFu) {
      v.value = static_cast<std::uint32_t>(t.u);
      return true;
    }
    return fail_invalid_value(src, t, kExpecting);
  }
  // A negative integer is still a number, so it is reported as an invalid value rather than an
  // invalid type.
  if (t.kind == Next::I64) return fail_invalid_value(src, t, kExpecting);
  return fail_invalid_type(src, t, kExpecting);
}

// The length from enter_seq is dropped: a tuple that is too short is found by tuple_next, element
// by element.
bool enter_tuple(Source& src, std::size_t, std::string_view expecting) {
  if (src.peek() != Next::Seq) return fail_invalid_type_next(src, expecting);
  std::size_t n = 0;
  return src.enter_seq(n);
}

// `index` is the zero-based position of the element about to be read, which is also the count
// already read. A sequence that ends after two elements therefore fails at index 2 with "invalid
// length 2".
bool tuple_next(Source& src, std::size_t index, std::string_view expecting) {
  int more = src.seq_next();
  if (more < 0) {
    note_index(src, index);
    return false;
  }
  if (more == 0) return fail_invalid_length(src, index, expecting);
  return true;
}

bool enter_list(Source& src, std::size_t& length) {
  if (src.peek() != Next::Seq) return fail_invalid_type_next(src, "a sequence");
  return src.enter_seq(length);
}

bool enter_text_map(Source& src, std::size_t& length) {
  if (src.peek() != Next::Map) return fail_invalid_type_next(src, "a map");
  return src.enter_map(length);
}

// Returns the indexes of the distinct keys in byte order, each standing for the last occurrence of
// its key: `b`, `a`, `b` gives 1, 2.
std::vector<std::uint32_t> late_key_order(const std::vector<std::string>& keys) {
  // Sorted by the first eight bytes as one number (most significant first: the order of the bytes),
  // by the whole keys where those are equal, and by index among equal keys.
  struct Entry {
    std::uint64_t head;
    std::uint32_t index;
  };
  std::vector<Entry> entries(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    entries[i] = {__builtin_bswap64(detail::name_head(keys[i])), static_cast<std::uint32_t>(i)};
  // Equal heads do not prove equal keys, as longer keys may differ after the eighth byte, so the
  // whole keys decide. The index settles ties because std::sort is not stable, and the skipping
  // below needs the last occurrence at the end of its run.
  std::sort(entries.begin(), entries.end(), [&keys](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    const int c = std::string_view(keys[a.index]).compare(keys[b.index]);
    return c != 0 ? c < 0 : a.index < b.index;
  });
  std::vector<std::uint32_t> order;
  order.reserve(entries.size());
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (j + 1 < entries.size() && entries[j].head == entries[j + 1].head &&
        keys[entries[j].index] == keys[entries[j + 1].index])
      continue;  // a repeated key: its last value wins
    order.push_back(entries[j].index);
  }
  return order;
}

// Returns false only when reading fails. On true with `was_null` false nothing has been consumed,
// and the caller must still read the value; a null has been consumed.
bool take_null(Source& src, bool& was_null) {
  was_null = false;
  if (src.peek() != Next::Null) return true;
  Token t;
  if (!src.scalar(t)) return false;
  was_null = true;
  return true;
}

}  // namespace qv::codec
