/*
 * Turns one JSON text into tokens, whole values or skipped stretches, moving a single cursor
 * (cur_) forward and throwing ParseError with a line and column on the first problem. String,
 * number and literal scanners sit at the bottom; the pull steps, the recursive parse_any and the
 * iterative skip all build on them. The pull steps share first_, which tells whether a container
 * was just opened, and depth_, the nesting budget left, which each close gives back. parse_any
 * gathers elements and members on the reader's stacks until their container closes. parse() runs
 * the whole sequence and returns the error as a value.
 */
#include "platform/json/reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/json/float_from_decimal.h"
#include "platform/json/internal.h"
#include "platform/json/writer.h"

namespace qv::json {

namespace {

using uchar = unsigned char;

// Multiplying kOnes by a byte value repeats that byte in all eight lanes, and kHigh picks the top
// bit of each lane. This lets one 64-bit operation test eight characters.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// memcpy allows p to be unaligned. At least 8 readable bytes must follow p. The callers count
// trailing zero bits to find the first match, so they depend on p[0] landing in the lowest byte,
// that is, on little-endian order.
inline uint64_t load8(const uchar* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// High bit set in the lowest byte (at least) that is '"', '\\', below 0x20 or from 0x80 up.
inline uint64_t string_special(uint64_t w) noexcept {
  // XOR turns a matching byte into zero, and (x - 1) & ~x then sets the top bit of a zero byte. A
  // borrow can also mark bytes above a real match, so only the lowest mark is exact, and that is
  // the only one callers use.
  uint64_t q = w ^ (kOnes * '"');
  uint64_t b = w ^ (kOnes * '\\');
  uint64_t zq = (q - kOnes) & ~q;
  uint64_t zb = (b - kOnes) & ~b;
  uint64_t ctl = (w - kOnes * 0x20) & ~w;
  return (zq | zb | ctl | w) & kHigh;
}

// The first byte from p on that is '"', '\\', below 0x20 or from 0x80 up; `end` when there is none.
inline const uchar* find_string_special(const uchar* p, const uchar* end) noexcept {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes from 0x80 up are negative, so "< 0x20" also catches them.
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmplt_epi8(v, space));
    int bits = _mm_movemask_epi8(m);
    // Bit i of the mask belongs to byte i, so the count of trailing zeros is the distance to the
    // first special byte.
    if (bits) return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t m = string_special(load8(p));
    // The mark is bit 7 of its byte, so dividing the bit index by 8 gives the byte index: a mark
    // at bit 23 means byte 2.
    if (m) return p + (__builtin_ctzll(m) >> 3);
    p += 8;
  }
  while (p < end && !(*p < 0x20 || *p == '"' || *p == '\\' || *p >= 0x80)) ++p;
  return p;
}

// Lookup tables filled at compile time and indexed by an unsigned byte. A plain char with a
// negative value would index before the array.
struct Tables {
  bool string_special[256];
  int8_t hex[256];
  constexpr Tables() : string_special(), hex() {
    for (int i = 0; i < 256; ++i) {
      string_special[i] = i < 0x20 || i == '"' || i == '\\' || i >= 0x80;
      // Every entry starts as -1, meaning "not a hex digit", so the loops below must run after
      // this one.
      hex[i] = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
      hex[c] = static_cast<int8_t>(c - '0');
    }
    for (int c = 'a'; c <= 'f'; ++c) hex[c] = static_cast<int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) hex[c] = static_cast<int8_t>(c - 'A' + 10);
  }
};
constexpr Tables kTables;

// A byte below '0' gives a negative difference that becomes a huge unsigned number, so one
// comparison checks both ends of the range.
inline bool is_digit(uchar c) noexcept { return static_cast<unsigned>(c - '0') < 10; }

// The value of eight ASCII digits (first digit in the lowest byte).
inline uint64_t parse_eight_digits(uint64_t w) noexcept {
  // Neighbours are merged in three rounds. For "12345678" the bytes become 1 to 8, then the even
  // bytes become 12, 34, 56 and 78 (at most 99, so no carry). The two multiplications add
  // 12*1000000 + 56*100 and 34*10000 + 78 in the upper 32 bits, which gives 12345678 after the
  // shift. All eight bytes must be digits.
  w -= 0x3030303030303030ull;
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return w;
}

// Checks one UTF-8 sequence starting at p (a byte >= 0x80); returns the byte after it, or p + 1 with
// `bad` set when the sequence is malformed.
inline const uchar* skip_utf8(const uchar* p, const uchar* end, bool& bad) noexcept {
  uchar c = *p;
  // The end check comes first, so a sequence cut off by the end of the input counts as malformed
  // and nothing past `end` is read.
  auto cont = [&](const uchar* q, uchar lo = 0x80, uchar hi = 0xBF) { return q < end && *q >= lo && *q <= hi; };
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
  // characters.
  if (c >= 0xC2 && c <= 0xDF) {
    if (cont(p + 1)) return p + 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    // The second byte carries the special limits: after 0xE0 it must be at least 0xA0, or the form
    // is overlong, and after 0xED at most 0x9F, or it encodes a surrogate.
    uchar lo = c == 0xE0 ? 0xA0 : 0x80;
    uchar hi = c == 0xED ? 0x9F : 0xBF;
    if (cont(p + 1, lo, hi) && cont(p + 2)) return p + 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    // In the same way 0xF0 needs at least 0x90 to avoid overlong forms, and 0xF4 at most 0x8F to
    // stay within U+10FFFF.
    uchar lo = c == 0xF0 ? 0x90 : 0x80;
    uchar hi = c == 0xF4 ? 0x8F : 0xBF;
    if (cont(p + 1, lo, hi) && cont(p + 2) && cont(p + 3)) return p + 4;
  }
  bad = true;
  return p + 1;
}

// Encodes one code point in one to four bytes; U+20AC becomes E2 82 AC. It checks nothing itself:
// scan_string has already refused lone surrogates, and a joined pair cannot exceed U+10FFFF.
void append_utf8(std::string& out, uint32_t cp) {
  char buf[4];
  size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Errors

void TextReader::position_of(size_t end_offset, uint32_t& line, uint32_t& column) const noexcept {
  size_t size = static_cast<size_t>(end_ - begin_);
  // Callers may pass one byte more than the text holds, so the offset is clamped before it is
  // used.
  if (end_offset > size) end_offset = size;
  const uchar* stop = begin_ + end_offset;
  size_t lines = 1;
  const uchar* line_start = begin_;
  for (const uchar* p = begin_; p < stop;) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(stop - p));
    if (!lf) break;
    ++lines;
    p = static_cast<const uchar*>(lf) + 1;
    line_start = p;
  }
  size_t col = static_cast<size_t>(stop - line_start);
  line = lines > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lines);
  column = col > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(col);
}

void TextReader::fail_at(std::string_view message, ErrorKind kind, size_t end_offset) const {
  uint32_t line, column;
  position_of(end_offset, line, column);
  throw ParseError(std::string(message), kind, line, column);
}

// Positions the error after what has been consumed so far, so callers must have moved cur_ past
// the value they complain about.
void TextReader::fail(std::string message, ErrorKind kind) const {
  uint32_t line, column;
  position_of(offset(), line, column);
  throw ParseError(std::move(message), kind, line, column);
}

// Blames the byte under the cursor: the + 1 includes that byte, so the column points at it. With
// no byte left the same message is reported as an end-of-input error instead.
void TextReader::fail_here(std::string_view message) const {
  if (cur_ >= end_) fail_eof(message);
  fail_at(message, ErrorKind::Syntax, offset() + 1);
}

void TextReader::fail_eof(std::string_view message) const {
  fail_at(message, ErrorKind::Eof, static_cast<size_t>(end_ - begin_));
}

// ---------------------------------------------------------------------------------------------------------
// Tokens

std::string_view TextReader::scan_string() {
  const uchar* p = cur_;
  // `run` marks the start of the raw bytes not yet copied to scratch_. Each escape copies them
  // before adding its own character, and the closing quote copies the rest.
  const uchar* run = p;
  bool escaped = false;
  bool bad_utf8 = false;
  for (;;) {
    p = find_string_special(p, end_);
    if (p >= end_) {
      cur_ = end_;
      fail_eof(msg::kEofString);
    }
    uchar c = *p;
    if (c == '"') {
      std::string_view out;
      if (escaped) {
        scratch_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        out = scratch_;
      } else {
        out = std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      }
      cur_ = p + 1;
      // Malformed UTF-8 is remembered and reported only here, positioned after the closing quote.
      // A bad escape, a control character or a missing quote later in the same string is therefore
      // reported in its place.
      if (bad_utf8) fail_at(msg::kInvalidUnicode, ErrorKind::Syntax, offset());
      return out;
    }
    if (c == '\\') {
      if (!escaped) {
        // scratch_ is cleared at the first escape only, since it may still hold an earlier string
        // and clearing again would lose the start of this one.
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      ++p;  // the backslash
      if (p >= end_) fail_eof(msg::kEofString);
      uchar e = *p++;
      switch (e) {
        case '"': scratch_.push_back('"'); break;
        case '\\': scratch_.push_back('\\'); break;
        case '/': scratch_.push_back('/'); break;
        case 'b': scratch_.push_back('\b'); break;
        case 'f': scratch_.push_back('\f'); break;
        case 'n': scratch_.push_back('\n'); break;
        case 'r': scratch_.push_back('\r'); break;
        case 't': scratch_.push_back('\t'); break;
        case 'u': {
          auto hex4 = [&](const uchar* q) -> uint32_t {
            // Fewer than four remaining bytes is an end-of-input error even if one of them is no
            // hex digit.
            if (end_ - q < 4) fail_eof(msg::kEofString);
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
              int h = kTables.hex[q[i]];
              if (h < 0) fail_at(msg::kInvalidEscape, ErrorKind::Syntax, static_cast<size_t>(q + i - begin_) + 1);
              v = (v << 4) | static_cast<uint32_t>(h);
            }
            return v;
          };
          uint32_t cp = hex4(p);
          p += 4;
          // A low surrogate cannot come first. With this case gone, the next test only has to look
          // for a high surrogate that needs its partner.
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail_at(msg::kLoneSurrogate, ErrorKind::Syntax, static_cast<size_t>(p - begin_));
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p >= end_) fail_eof(msg::kEofString);
            if (*p != '\\') fail_at(msg::kUnexpectedEndOfHexEscape, ErrorKind::Syntax, static_cast<size_t>(p - begin_) + 1);
            if (p + 1 >= end_) fail_eof(msg::kEofString);
            if (p[1] != 'u') {
              fail_at(msg::kUnexpectedEndOfHexEscape, ErrorKind::Syntax, static_cast<size_t>(p - begin_) + 2);
            }
            // p is still on the second backslash, so its digits start at p + 2, and the whole
            // second escape is 6 bytes long.
            uint32_t lo = hex4(p + 2);
            p += 6;
            if (lo < 0xDC00 || lo > 0xDFFF) {
              fail_at(msg::kLoneSurrogate, ErrorKind::Syntax, static_cast<size_t>(p - begin_));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(scratch_, cp);
          break;
        }
        default: fail_at(msg::kInvalidEscape, ErrorKind::Syntax, static_cast<size_t>(p - begin_));
      }
      run = p;
      continue;
    }
    if (c < 0x20) {
      cur_ = p;
      fail_here(msg::kControlCharacter);
    }
    // Consecutive non-ASCII bytes are checked here without going back to the search, which would
    // stop at each of them again. The bytes stay part of the current run and are copied or viewed
    // unchanged.
    do {
      p = skip_utf8(p, end_, bad_utf8);
    } while (p < end_ && *p >= 0x80);
  }
}

// Nonzero in the lowest byte of w that is not an ASCII digit (and possibly in later bytes), zero when all
// eight are digits. A carry out of a byte from 0xFA up can only disturb the bytes after it.
inline uint64_t non_digits(uint64_t w) noexcept {
  // A digit has high nibble 3 both as it is and after adding 6 ('9' + 6 is 0x3F, while ':' + 6 is
  // 0x40). The two nibbles are packed into one byte, so a digit gives 0x33 and the XOR leaves
  // zero.
  return ((w & 0xF0F0F0F0F0F0F0F0ull) | (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
         0x3333333333333333ull;
}

// Reads a run of digits from p on into `mant` (wrapping past 19 digits: the caller counts them).
inline const uchar* scan_digits(const uchar* p, const uchar* end, uint64_t& mant) noexcept {
  static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  while (end - p >= 8) {
    uint64_t w = load8(p);
    uint64_t stop = non_digits(w);
    if (stop == 0) {
      mant = mant * 100000000ull + parse_eight_digits(w);
      p += 8;
      continue;
    }
    // k < 8 leading digits: move them to the top of the word behind '0' bytes and read all eight.
    unsigned k = static_cast<unsigned>(__builtin_ctzll(stop)) >> 3;
    // With k == 0 the shift below would be by 64 bits, which is undefined, so that case adds
    // nothing and just returns p. For "1234," k is 4, the padded word reads "00001234", and mant
    // becomes mant * 10000 + 1234.
    if (k != 0) {
      uint64_t padded = (w << (64 - 8 * k)) | (0x3030303030303030ull >> (8 * k));
      mant = mant * kScale[k] + parse_eight_digits(padded);
    }
    return p + k;
  }
  while (p < end && is_digit(*p)) {
    mant = mant * 10 + (*p - '0');
    ++p;
  }
  return p;
}

// Expects cur_ on a digit or '-'. The syntax is checked first while digits gather in mant. The
// result is then Uint or Int when an integer fits, and Double otherwise.
Number TextReader::scan_number() {
  const uchar* start = cur_;
  const uchar* p = cur_;
  auto eof = [&]() {
    cur_ = end_;
    fail_eof(msg::kEofValue);
  };
  // Moves the cursor to the offending byte first, because fail_here takes its position from cur_
  // and turns into an end-of-input error when nothing is left.
  auto bad = [&](const uchar* at) {
    cur_ = at;
    fail_here(msg::kInvalidNumber);
  };
  bool neg = *p == '-';
  if (neg) {
    ++p;
    if (p == end_) eof();
  }
  // mant takes every digit of the integer part and the fraction; it is exact while there are at most 19.
  uint64_t mant = 0;
  const uchar* int_begin = p;
  if (*p == '0') {
    ++p;
    // A leading zero must stand alone, so "01" fails on its second digit.
    if (p < end_ && is_digit(*p)) bad(p);
  } else if (is_digit(*p)) {
    p = scan_digits(p, end_, mant);
  } else {
    bad(p);
  }
  size_t int_digits = static_cast<size_t>(p - int_begin);
  size_t frac_digits = 0;
  bool integral = true;
  if (p < end_ && *p == '.') {
    ++p;
    if (p == end_) eof();
    if (!is_digit(*p)) bad(p);
    const uchar* frac_begin = p;
    // The fraction continues in the same mant: "12.5" gives mant 125 with one fraction digit, and
    // the scale is put right through exp10 later.
    p = scan_digits(p, end_, mant);
    frac_digits = static_cast<size_t>(p - frac_begin);
    integral = false;
  }
  int64_t exp10 = 0;
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p == end_) eof();
    bool eneg = false;
    if (*p == '+' || *p == '-') {
      eneg = *p == '-';
      ++p;
      if (p == end_) eof();
    }
    if (!is_digit(*p)) bad(p);
    int64_t e = 0;
    while (p < end_ && is_digit(*p)) {
      // Growth stops once e reaches 100000, so e never exceeds 999999 however many digits follow.
      // Further digits are still consumed, since they belong to the number.
      if (e < 100000) e = e * 10 + (*p - '0');
      ++p;
    }
    exp10 = eneg ? -e : e;
    integral = false;
  }
  cur_ = p;
  Number n;
  if (integral) {
    uint64_t v = mant;
    bool fits = int_digits <= 19;
    // Twenty digits may or may not fit 64 bits, and mant may have wrapped, so the digits are added
    // up again with overflow checks. 18446744073709551615 fits; one more does not and becomes a
    // Double.
    if (int_digits == 20) {
      v = 0;
      fits = true;
      for (const uchar* q = int_begin; q < int_begin + 20; ++q) {
        fits &= !__builtin_mul_overflow(v, 10u, &v);
        fits &= !__builtin_add_overflow(v, static_cast<uint64_t>(*q - '0'), &v);
      }
    }
    if (fits) {
      if (!neg) {
        n.type = Number::Uint;
        n.u = v;
        return n;
      }
      // Negative zero has no integer form, so "-0" goes on to become the double -0.0. The upper
      // limit is 2^63 itself, as -9223372036854775808 is a valid int64_t, and 0 - v in unsigned
      // arithmetic reaches it without signed overflow.
      if (v != 0 && v <= (uint64_t{1} << 63)) {
        n.type = Number::Int;
        n.i = static_cast<int64_t>(0 - v);
        return n;
      }
    }
  }
  n.type = Number::Double;
  if (int_digits + frac_digits <= 19) {
    // The fraction digits were read as whole ones, so the exponent drops by their count: "12.5"
    // becomes 125 with exponent -1.
    exp10 -= static_cast<int64_t>(frac_digits);
    // Exact when the digits fit a double's mantissa and the power of ten is exactly representable.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Up to 2^53 the integer is exact as a double, and so are the powers of ten up to 1e22. The
    // single division or multiplication is then the only rounding, as in 125 / 10 = 12.5.
    if (mant <= (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
      double d = static_cast<double>(mant);
      d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
      n.d = neg ? -d : d;
      return n;
    }
    // Other powers of ten, and significands of more than 53 bits.
    double d;
    if (float_from_decimal(mant, exp10, d)) {
      if (!std::isfinite(d)) fail_at(msg::kNumberOutOfRange, ErrorKind::Syntax, offset());
      n.d = neg ? -d : d;
      return n;
    }
  }
  // Longer digit runs and the few cases left undecided above.
  double d = 0;
  // This reads the original text from `start`, sign included, so unlike the branches above the
  // result must not be negated again.
  auto res = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p), d);
  // from_chars reports this for values too large and too small alike. strtod tells them apart: an
  // overflow gives infinity and is refused, while a tiny value gives zero or a subnormal and is
  // kept. The copy supplies the terminating zero that strtod needs.
  if (res.ec == std::errc::result_out_of_range) {
    std::string copy(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
    errno = 0;
    d = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(d)) fail_at(msg::kNumberOutOfRange, ErrorKind::Syntax, offset());
  } else if (res.ec != std::errc() || !std::isfinite(d)) {
    fail_at(msg::kNumberOutOfRange, ErrorKind::Syntax, offset());
  }
  n.d = d;
  return n;
}

void TextReader::scan_literal(std::string_view word) {
  // cur_ is on the first letter, which matches.
  if (static_cast<size_t>(end_ - cur_) >= word.size() && std::memcmp(cur_, word.data(), word.size()) == 0) {
    cur_ += word.size();
    return;
  }
  // The quick comparison failed, so the letters are walked one by one to place the error: "trux"
  // fails on the 'x', while "tru" at the end of the text is an end-of-input error.
  ++cur_;
  for (size_t i = 1; i < word.size(); ++i) {
    if (cur_ == end_) fail_eof(msg::kEofValue);
    if (*cur_ != static_cast<uchar>(word[i])) fail_here(msg::kExpectedIdent);
    ++cur_;
  }
}

void TextReader::enter() {
  // The limit is checked before the bracket is consumed, so the error points at the bracket. A
  // budget of 3 allows two open containers and refuses the third. Each successful enter() must be
  // matched by one ++depth_ at the closing bracket.
  if (depth_ <= 1) fail_here(msg::kRecursionLimit);
  --depth_;
  ++cur_;
}

// ---------------------------------------------------------------------------------------------------------
// Pull interface: the full forms behind the inline fast paths in reader.h (every case those leave, errors
// included). Each starts again from the reader's unchanged state.

std::string_view TextReader::read_string_slow() {
  if (peek() != '"') fail_invalid_type("a string");
  ++cur_;
  return scan_string();
}

bool TextReader::read_bool_slow() {
  Event e = peek_event();
  if (e == Event::True) {
    scan_literal("true");
    return true;
  }
  if (e == Event::False) {
    scan_literal("false");
    return false;
  }
  fail_invalid_type("a boolean");
}

void TextReader::read_null_slow() {
  if (peek_event() != Event::Null) fail_invalid_type("unit");
  scan_literal("null");
}

void TextReader::begin_array_slow() {
  if (peek() != '[') fail_invalid_type("a sequence");
  enter();
  // One flag serves all levels. This works because the outer container's own step cleared it
  // before handing out the element, and each way through the inner container clears it again
  // before control returns to the outer one.
  first_ = true;
}

bool TextReader::next_element_slow() {
  skip_blanks();
  if (cur_ == end_) fail_eof(msg::kEofList);
  uchar c = *cur_;
  if (first_) {
    first_ = false;
    if (c == ']') {
      ++cur_;
      ++depth_;
      return false;
    }
    // No comma is expected before the first element. cur_ stays on its first byte, whatever that
    // is, so for "[,": the read of the element reports the error.
    return true;
  }
  if (c == ']') {
    ++cur_;
    ++depth_;
    return false;
  }
  if (c != ',') fail_here(msg::kExpectedCommaOrBracket);
  ++cur_;
  skip_blanks();
  if (cur_ == end_) fail_eof(msg::kEofValue);
  // Checked here so that "[1,]" is reported as a trailing comma and not as a missing value.
  if (*cur_ == ']') fail_here(msg::kTrailingComma);
  return true;
}

// For callers that have taken all the elements they want: only the closing bracket may follow. In
// "[1, 2]" after one element, the comma is passed first so that the error points at the 2.
void TextReader::end_array_exact() {
  first_ = false;
  skip_blanks();
  if (cur_ == end_) fail_eof(msg::kEofList);
  uchar c = *cur_;
  if (c == ']') {
    ++cur_;
    ++depth_;
    return;
  }
  if (c == ',') {
    ++cur_;
    skip_blanks();
    if (cur_ == end_) fail_eof(msg::kEofList);
    if (*cur_ == ']') fail_here(msg::kTrailingComma);
  }
  fail_here(msg::kTrailingCharacters);
}

void TextReader::begin_object_slow() {
  if (peek() != '{') fail_invalid_type("a map");
  enter();
  first_ = true;
}

// On success cur_ is after the key's closing quote and the colon is still unread, so expect_colon
// must come before the value. A key with escapes lives in scratch_ and is overwritten by the next
// escaped string, so use or copy it before reading on.
bool TextReader::next_key_slow(std::string_view& key) {
  skip_blanks();
  if (cur_ == end_) fail_eof(msg::kEofObject);
  uchar c = *cur_;
  if (c == '}') {
    if (!first_) {
      // fine: closing after a member
    }
    first_ = false;
    ++cur_;
    ++depth_;
    return false;
  }
  // A first member needs no comma, so in "{," the comma itself is refused below as a key that is
  // not a string.
  if (first_) {
    first_ = false;
  } else {
    if (c != ',') fail_here(msg::kExpectedCommaOrBrace);
    ++cur_;
    skip_blanks();
    if (cur_ == end_) fail_eof(msg::kEofValue);
    c = *cur_;
    if (c == '}') fail_here(msg::kTrailingComma);
  }
  if (c != '"') fail_here(msg::kKeyMustBeString);
  ++cur_;
  key = scan_string();
  return true;
}

void TextReader::expect_colon_slow() {
  skip_blanks();
  if (cur_ == end_) fail_eof(msg::kEofObject);
  if (*cur_ != ':') fail_here(msg::kExpectedColon);
  ++cur_;
}

void TextReader::finish() {
  skip_blanks();
  if (cur_ != end_) fail_here(msg::kTrailingCharacters);
}

// Names the next value for an error message. Scalars are consumed, arrays and objects are left at
// their bracket. A scalar that is itself malformed throws its own error here, which then replaces
// the type error.
std::string TextReader::describe_next() {
  switch (peek_event()) {
    case Event::End: fail_eof(msg::kEofValue);
    case Event::Null: scan_literal("null"); return "null";
    case Event::True: scan_literal("true"); return describe_bool(true);
    case Event::False: scan_literal("false"); return describe_bool(false);
    case Event::Number: return scan_number().describe();
    case Event::String: ++cur_; return describe_string(scan_string());
    case Event::BeginArray: return "sequence";
    case Event::BeginObject: return "map";
    default: fail_here(msg::kExpectedValue);
  }
}

void TextReader::fail_invalid_type(std::string_view expecting) {
  // Must run before fail(), which takes its position from the cursor: after the description, that
  // is the end of a scalar or the start of a container.
  std::string found = describe_next();
  fail(invalid_type(found, expecting));
}

// ---------------------------------------------------------------------------------------------------------
// Whole values

Value Number::to_value() const noexcept {
  switch (type) {
    case Uint: return Value(u);
    case Int: return Value(i);
    default: return Value(d);
  }
}

std::string Number::describe() const {
  switch (type) {
    case Uint: return describe_uint(u);
    case Int: return describe_int(i);
    default: return describe_double(d);
  }
}

Value TextReader::read_value(Duplicates duplicates) {
  // parse_any neither reads nor changes first_, so it is cleared here; an enclosing next_element
  // or next_key then expects a comma or a closing bracket.
  first_ = false;
  Value v;
  ValueInternals::place(&v, duplicates == Duplicates::LastWins ? parse_any<true>() : parse_any<false>());
  return v;
}

namespace {

inline ValueInternals::Bits number_bits(const Number& n) noexcept {
  switch (n.type) {
    case Number::Uint: return ValueInternals::uint_bits(n.u);
    case Number::Int: return ValueInternals::int_bits(n.i);
    default: return ValueInternals::double_bits(n.d);
  }
}

}  // namespace

// A value as words (see ValueInternals::Bits). Elements and entries are built in place on the reader's
// stacks, each with room made before its value is read, so that no value is held anywhere else while
// something can fail.
template <bool kMerge>
ValueInternals::Bits TextReader::parse_any() {
  using Bits = ValueInternals::Bits;
  // An element or member value: strings and numbers are read here rather than in a nested call.
  auto element = [this]() -> Bits {
    skip_blanks();
    if (cur_ != end_) {
      uchar c = *cur_;
      if (c == '"') {
        std::string_view s;
        // On success quick_string has already moved cur_ past the closing quote. On failure cur_
        // is still on the opening quote, so the code below steps over it and scans in full.
        if (quick_string(cur_ + 1, s)) {
          if (s.size() <= 14) return ValueInternals::short_string_bits_wide(s.data(), s.size());  // the text goes on
          return ValueInternals::string_bits(s.data(), s.size());
        }
        ++cur_;
        s = scan_string();
        return ValueInternals::string_bits(s.data(), s.size());
      }
      if (is_digit(c) || c == '-') return number_bits(scan_number());
    }
    // Containers, literals, a missing value and the end of the input all go through the full
    // switch. The recursion is bounded because each container passes enter() first.
    return parse_any<kMerge>();
  };
  skip_blanks();
  if (cur_ == end_) fail_eof(msg::kEofValue);
  switch (*cur_) {
    case '"': {
      std::string_view s;
      if (!quick_string(cur_ + 1, s)) {
        ++cur_;
        s = scan_string();
      }
      return ValueInternals::string_bits(s.data(), s.size());
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return number_bits(scan_number());
    case 't': scan_literal("true"); return ValueInternals::bool_bits(true);
    case 'f': scan_literal("false"); return ValueInternals::bool_bits(false);
    case 'n': scan_literal("null"); return ValueInternals::null_bits();
    case '[': {
      enter();
      skip_blanks();
      if (cur_ == end_) fail_eof(msg::kEofList);
      if (*cur_ == ']') {
        ++cur_;
        ++depth_;
        return ValueInternals::array_bits(nullptr);
      }
      // Nested arrays share this stack, so each one owns only the slots from its own base up. In
      // [1,[2,3]] the inner array starts at base 1, takes its two values away again, and then
      // becomes slot 1 of the outer one.
      size_t base = stack_.size();
      for (;;) {
        stack_.reserve_one();  // nested reads give back what they take: the room stays
        // The value is read completely before its slot is pushed, as nested arrays push and remove
        // their own elements on top of the stack meanwhile.
        Bits b = element();
        ValueInternals::place(stack_.push_unchecked(), b);
        skip_blanks();
        if (cur_ == end_) fail_eof(msg::kEofList);
        uchar c = *cur_;
        if (c == ',') {
          ++cur_;
          skip_blanks();
          if (cur_ == end_) fail_eof(msg::kEofValue);
          if (*cur_ == ']') fail_here(msg::kTrailingComma);
          continue;
        }
        if (c == ']') {
          ++cur_;
          break;
        }
        fail_here(msg::kExpectedCommaOrBracket);
      }
      ++depth_;
      size_t n = stack_.size() - base;
      // src is still read after forget_from, which therefore must leave the elements' memory as it
      // is. Nothing may be pushed on the stack until adopt_array_rep has taken them over.
      Value* src = stack_.at(base);
      stack_.forget_from(base);
      return ValueInternals::array_bits(ValueInternals::adopt_array_rep(src, n));
    }
    case '{': {
      enter();
      skip_blanks();
      if (cur_ == end_) fail_eof(msg::kEofObject);
      if (*cur_ == '}') {
        ++cur_;
        ++depth_;
        return ValueInternals::object_bits(nullptr);
      }
      size_t base = members_.size();
      for (;;) {
        // Both ways into this loop, after the opening brace and after a comma, have skipped blanks
        // and ruled out the end of input, so *cur_ can be read.
        if (*cur_ != '"') fail_here(msg::kKeyMustBeString);
        members_.reserve_one();
        Bits name;
        std::string_view key;
        if (quick_string(cur_ + 1, key) && key.size() <= 14) {
          name = ValueInternals::short_string_bits_wide(key.data(), key.size());  // the text goes on
        } else {
          // Two cases arrive here. A key over 14 bytes that quick_string did read has a non-null
          // pointer, and cur_ is already past it; scanning again would swallow what follows. Only
          // a null pointer means that the key is still unread.
          if (key.data() == nullptr) {
            ++cur_;
            key = scan_string();
          }
          name = ValueInternals::string_bits(key.data(), key.size());
        }
        // Kept as an index because a nested object can make the stack grow, which would leave m
        // pointing to old memory once the value is read.
        size_t at = members_.size();
        Member* m = members_.push_unchecked();
        ValueInternals::place(&m->name, name);
        // Unlike an array element, a member is on the stack while its value is read. The null
        // keeps it a complete member if that read throws.
        ValueInternals::place(&m->value, ValueInternals::null_bits());
        skip_blanks();
        if (cur_ == end_) fail_eof(msg::kEofObject);
        if (*cur_ != ':') fail_here(msg::kExpectedColon);
        ++cur_;
        Bits v = element();
        ValueInternals::place(&members_.at(at)->value, v);  // nested reads may have moved the stack
        skip_blanks();
        if (cur_ == end_) fail_eof(msg::kEofObject);
        uchar c = *cur_;
        if (c == ',') {
          ++cur_;
          skip_blanks();
          if (cur_ == end_) fail_eof(msg::kEofValue);
          if (*cur_ == '}') fail_here(msg::kTrailingComma);
          continue;
        }
        if (c == '}') {
          ++cur_;
          break;
        }
        fail_here(msg::kExpectedCommaOrBrace);
      }
      ++depth_;
      size_t n = members_.size() - base;
      Member* src = members_.at(base);
      members_.forget_from(base);
      // kMerge is true for Duplicates::LastWins and tells the adoption step how to treat repeated
      // names; up to this point duplicates are kept as separate members.
      return ValueInternals::object_bits(ValueInternals::adopt_object_rep(src, n, kMerge));
    }
    default: fail_here(msg::kExpectedValue);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Skipping

void TextReader::skip_string() {
  // cur_ is after the opening quote.
  const uchar* p = cur_;
  for (;;) {
    for (;;) {
      // Whole words are tested while 8 bytes remain and the table handles the rest. Either way p
      // ends on a special byte or at end_.
      if (end_ - p >= 8) {
        uint64_t m = string_special(load8(p)) ;
        if (m) {
          p += __builtin_ctzll(m) >> 3;
          break;
        }
        p += 8;
        continue;
      }
      while (p < end_ && !kTables.string_special[*p]) ++p;
      break;
    }
    if (p >= end_) {
      cur_ = end_;
      fail_eof(msg::kEofString);
    }
    uchar c = *p;
    if (c == '"') {
      cur_ = p + 1;
      return;
    }
    if (c == '\\') {
      ++p;
      if (p >= end_) fail_eof(msg::kEofString);
      uchar e = *p++;
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
          if (end_ - p < 4) fail_eof(msg::kEofString);
          for (int i = 0; i < 4; ++i) {
            if (kTables.hex[p[i]] < 0) fail_at(msg::kInvalidEscape, ErrorKind::Syntax, static_cast<size_t>(p + i - begin_) + 1);
          }
          p += 4;
          break;
        default: fail_at(msg::kInvalidEscape, ErrorKind::Syntax, static_cast<size_t>(p - begin_));
      }
      continue;
    }
    if (c < 0x20) {
      cur_ = p;
      fail_here(msg::kControlCharacter);
    }
    ++p;  // bytes from 0x80 up are not checked while skipping
  }
}

void TextReader::skip_number() {
  // Syntax only; a number cut short by the end of the input is "invalid number".
  const uchar* p = cur_;
  auto bad = [&](const uchar* at) {
    cur_ = at;
    // fail_here would report an end-of-input error at this point, so the syntax error is raised
    // directly.
    if (at >= end_) fail_at(msg::kInvalidNumber, ErrorKind::Syntax, static_cast<size_t>(end_ - begin_));
    fail_here(msg::kInvalidNumber);
  };
  if (*p == '-') ++p;
  if (p >= end_) bad(p);
  if (*p == '0') {
    ++p;
    if (p < end_ && is_digit(*p)) bad(p);
  } else if (is_digit(*p)) {
    while (p < end_ && is_digit(*p)) ++p;
  } else {
    bad(p);
  }
  if (p < end_ && *p == '.') {
    ++p;
    if (p >= end_ || !is_digit(*p)) bad(p);
    while (p < end_ && is_digit(*p)) ++p;
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) ++p;
    if (p >= end_ || !is_digit(*p)) bad(p);
    while (p < end_ && is_digit(*p)) ++p;
  }
  cur_ = p;
}

// Walks one value without recursion, keeping one byte per open container, so deep nesting costs
// heap memory and not call stack. Without within_depth no nesting limit applies. On return cur_ is
// directly after the value.
void TextReader::skip(bool within_depth) {
  first_ = false;
  std::string open;  // the bracket stack: '[' or '{'
  // Opening one more container with the budget that the ones open have left (read_value's `enter`).
  auto budget = [&] {
    // depth_ itself does not change while skipping; the open containers are subtracted instead.
    // With depth_ 3 and two open, 3 <= 3 refuses the third, just where enter() would.
    if (within_depth && depth_ <= open.size() + 1) fail_here(msg::kRecursionLimit);
  };
  for (;;) {
    // A value is due.
    skip_blanks();
    if (cur_ == end_) fail_eof(msg::kEofValue);
    switch (*cur_) {
      case '"': ++cur_; skip_string(); break;
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
      case '9': skip_number(); break;
      case 't': scan_literal("true"); break;
      case 'f': scan_literal("false"); break;
      case 'n': scan_literal("null"); break;
      case '[':
        budget();
        ++cur_;
        skip_blanks();
        if (cur_ == end_) fail_eof(msg::kEofList);
        if (*cur_ == ']') {
          ++cur_;
          // An empty container is never pushed: leaving the switch goes straight to the code for a
          // finished value.
          break;
        }
        open.push_back('[');
        continue;  // an element is due
      case '{':
        budget();
        ++cur_;
        skip_blanks();
        if (cur_ == end_) fail_eof(msg::kEofObject);
        if (*cur_ == '}') {
          ++cur_;
          break;
        }
        open.push_back('{');
        goto key_due;
      default: fail_here(msg::kExpectedValue);
    }
    // A value ended: close containers or move to the next element or member.
    for (;;) {
      // An empty stack means that the value just finished is the one to skip. Blanks after it are
      // left unread.
      if (open.empty()) return;
      skip_blanks();
      char top = open.back();
      if (cur_ == end_) fail_eof(top == '[' ? msg::kEofList : msg::kEofObject);
      uchar c = *cur_;
      if (c == ',') {
        ++cur_;
        if (top == '[') goto value_due;
        goto key_due;
      }
      if (top == '[' && c == ']') {
        ++cur_;
        open.pop_back();
        // The closed container is itself a finished value of the one around it, so the loop checks
        // again: "]]" closes two levels in two rounds.
        continue;
      }
      if (top == '{' && c == '}') {
        ++cur_;
        open.pop_back();
        continue;
      }
      fail_here(top == '[' ? msg::kExpectedCommaOrBracket : msg::kExpectedCommaOrBrace);
    }
  key_due:
    skip_blanks();
    if (cur_ == end_) fail_eof(msg::kEofValue);
    if (*cur_ != '"') fail_here(msg::kKeyMustBeString);
    ++cur_;
    skip_string();
    skip_blanks();
    if (cur_ == end_) fail_eof(msg::kEofObject);
    if (*cur_ != ':') fail_here(msg::kExpectedColon);
    ++cur_;
  // Reached by jump after an array comma and by falling through after a colon. The empty statement
  // ends the loop body, so the next round reads the value.
  value_due:;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Documents

Result<Value, ParseError> parse(std::string_view text, Duplicates duplicates) {
  // A document of some size is counted as it is built, so that it can be given back whole when it goes
  // untouched (see ArrayRep); dropping a small one costs less than the count.
  constexpr size_t kCountedFrom = 2048;
  try {
    TextReader reader(text);
    if (text.size() < kCountedFrom) {
      Value v = reader.read_value(duplicates);
      reader.finish();
      return v;
    }
    // Opened before the first value is built so that the count covers the whole document.
    blocks::TallyScope tally;
    Value v = reader.read_value(duplicates);
    // Trailing text is checked before sealing, so only a document accepted as a whole is sealed
    // with its count.
    reader.finish();
    ValueInternals::seal(v, tally.finish());
    return v;
  } catch (ParseError& e) {
    // Only parse errors become a returned value; other exceptions, such as std::bad_alloc, pass
    // through to the caller.
    return Err(std::move(e));
  }
}

}  // namespace qv::json
