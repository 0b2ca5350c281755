// Built-in functions of the string family: $string, $substring..., $pad, $join, base64 and URL decoding.
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/jsonata/utf8.h"

#include "platform/jsonata/builtins.h"
#include "platform/text/base64.h"

namespace qv::jsonata::detail {

// Converts, cuts, pads, joins and decodes text held as UTF-8. An undefined first argument gives
// undefined throughout. Where lengths or positions count, text is measured or decoded in code
// points, while separator searches work on bytes. The base64 pair treats one character as one
// byte: encoding takes the low byte of each code point, and decoding turns each byte back into a
// code point. Both URL decoders share decode_uri and differ in whether reserved characters are
// decoded.
QV_JSONATA_BUILTIN(builtin_string) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  // Only a real boolean true switches this on; other values are not converted.
  bool pretty = arg(a, 1).is_bool() && arg(a, 1).as_bool();
  return Value(stringify(x, pretty, -1));
}

QV_JSONATA_BUILTIN(builtin_substring) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  auto cps = to_codepoints(s.as_string());
  double len = static_cast<double>(cps.size());
  double start = arg(a, 1).as_number();
  start = std::trunc(start);
  // A negative start counts from the end; one that reaches back past the beginning is moved to 0.
  if (len + start < 0) start = 0;
  // Turns a position into an index from 0 to len, counting negative values from the end.
  auto slice_idx = [&](double x) {
    if (x < 0) x = std::max(0.0, len + x);
    return std::min(x, len);
  };
  double b = slice_idx(start);
  double e = len;
  if (!arg(a, 2).is_undefined()) {
    double length = std::trunc(arg(a, 2).as_number());
    if (length <= 0) return Value(std::string());
    // For "hello" with start -3 and length 2, b is 2 and end is 5 - 3 + 2 = 4, which gives "ll".
    double end = start >= 0 ? start + length : len + start + length;
    e = slice_idx(end);
  }
  // Also covers a start beyond the end, and keeps e - b positive for the unsigned cast below.
  if (e <= b) return Value(std::string());
  return Value(from_codepoints(cps.data() + static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

QV_JSONATA_BUILTIN(builtin_substring_before) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  if (arg(a, 1).is_undefined()) return s;
  // A byte search is enough, because in valid UTF-8 one character's encoding cannot begin inside
  // another's.
  size_t p = s.as_string().find(arg(a, 1).as_string());
  if (p == std::string::npos) return s;
  return Value(s.as_string().substr(0, p));
}

QV_JSONATA_BUILTIN(builtin_substring_after) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  if (arg(a, 1).is_undefined()) return s;
  const std::string& c = arg(a, 1).as_string();
  size_t p = s.as_string().find(c);
  if (p == std::string::npos) return s;
  // Skips the separator by its byte length, which fits the byte offset p.
  return Value(s.as_string().substr(p + c.size()));
}

QV_JSONATA_BUILTIN(builtin_lowercase) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  std::string out;
  icu::UnicodeString::fromUTF8(s.as_string()).toLower().toUTF8String(out);
  return Value(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_uppercase) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  std::string out;
  // Case mapping can change the length: "ß" becomes "SS".
  icu::UnicodeString::fromUTF8(s.as_string()).toUpper().toUTF8String(out);
  return Value(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_length) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  return Value(utf8_length(s.as_string()));
}

QV_JSONATA_BUILTIN(builtin_trim) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  std::string out;
  bool space = false;
  for (char c : s.as_string()) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
    } else {
      // A run of blanks is written as one space, and only when another character follows, so
      // blanks at either end vanish: "  a \n b " gives "a b".
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  }
  return Value(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_pad) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  double width = std::trunc(arg(a, 1).as_number());
  // An empty pad string is replaced by a space, since the modulo below would otherwise divide by
  // zero.
  std::string ch = arg(a, 2).is_string() && !arg(a, 2).as_string().empty() ? arg(a, 2).as_string() : " ";
  // Must come before the cast to long and the loop, so that a huge width is refused before
  // anything is built.
  if (std::fabs(width) > static_cast<double>(kMaxStringBytes)) fail_too_large(-1);
  long pad_len = static_cast<long>(std::fabs(width)) - static_cast<long>(utf8_length(s.as_string()));
  // Text already wide enough is returned whole; padding never shortens it.
  if (pad_len <= 0) return s;
  auto ch_cps = to_codepoints(ch);
  std::vector<uint32_t> pad;
  for (long i = 0; i < pad_len; ++i) pad.push_back(ch_cps[i % ch_cps.size()]);
  std::string padding = from_codepoints(pad.data(), pad.size());
  // The sign picks the side: "foo" with "#-" gives "foo#-" for width 5 and "#-foo" for -5.
  return Value(width > 0 ? s.as_string() + padding : padding + s.as_string());
}

QV_JSONATA_BUILTIN(builtin_join) {
  const Value& arr = arg(a, 0);
  if (arr.is_undefined()) return Value();
  std::string sep = arg(a, 1).is_string() ? arg(a, 1).as_string() : "";
  std::string out;
  bool first = true;
  for (const Value& x : arr.as_array().items) {
    // A flag is used because out may still be empty after an empty first item: "" and "a" joined
    // by "," give ",a".
    if (!first) out += sep;
    first = false;
    out += x.as_string();
    check_string_size(out.size());
  }
  return Value(std::move(out));
}


// A symbol's index in this string is its 6-bit value, which the decoder gets by pointer
// subtraction.
const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QV_JSONATA_BUILTIN(builtin_base64encode) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  // each character as one byte (Latin-1), as browsers' btoa does
  auto cps = to_codepoints(s.as_string());
  std::string bytes;
  for (uint32_t c : cps) bytes += static_cast<char>(c & 0xFF);
  return Value(qv::text::base64_encode(bytes));
}

// Lenient on purpose, as browsers' atob is: padding and symbols outside the alphabet are passed over.
QV_JSONATA_BUILTIN(builtin_base64decode) {
  const Value& s = arg(a, 0);
  if (s.is_undefined()) return Value();
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s.as_string()) {
    const char* p = std::strchr(kB64, c);
    // The c == 0 test is needed because strchr also finds the terminating zero of the alphabet.
    if (c == '=' || !p || c == 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(p - kB64);
    bits += 6;
    // Emits a byte as soon as eight bits are collected. "QQ==" supplies 12 bits, giving the byte
    // 0x41 ("A"), and the last four are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  std::string out;
  for (unsigned char b : bytes) append_utf8(out, b);
  return Value(std::move(out));
}

Value decode_uri(const Value& s, bool component, const char* name) {
  if (s.is_undefined()) return Value();
  const std::string& str = s.as_string();
  std::string out;
  // Always throws, so the code after a call to bad() can rely on the checked condition.
  auto bad = [&]() {
    Failure f;
    f.code = "D3140";
    f.value = s;
    f.has_value = true;
    f.token = name;
    f.has_token = true;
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
    // The lead byte tells how many escapes form one character; a stray continuation byte gives 0
    // and fails. "%C3%A9" has lead byte C3, so two escapes are read.
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) bad();
    std::string seq(1, static_cast<char>(b));
    size_t j = i + 3;
    for (int k = 1; k < len; ++k) {
      if (j >= str.size() || str[j] != '%') bad();
      int c = hex(j + 1);
      // Each following escape must have the bit form 10xxxxxx, or the sequence is refused.
      if (c < 0 || (c & 0xC0) != 0x80) bad();
      seq += static_cast<char>(c);
      j += 3;
    }
    // When a whole URL is decoded, reserved characters keep their escape, since decoding them
    // could change its structure: "%2F" stays, "%20" becomes a space.
    if (len == 1 && !component && std::strchr(";/?:@&=+$,#", static_cast<char>(b))) {
      out.append(str, i, 3);
    } else {
      out += seq;
    }
    // j already points past the last escape, and the loop's own ++i makes up for the minus one.
    i = j - 1;
  }
  return Value(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_decode_url_component) { return decode_uri(arg(a, 0), true, "decodeUrlComponent"); }
QV_JSONATA_BUILTIN(builtin_decode_url) { return decode_uri(arg(a, 0), false, "decodeUrl"); }

}  // namespace qv::jsonata::detail
