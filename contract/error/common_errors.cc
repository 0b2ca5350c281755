/*
 * Walks UTF-8 text by code point and builds counting, cutting, white space search, validation and
 * repair on that walk, with path and big-endian helpers beside them. The private decoder accepts
 * only complete, shortest-form sequences and reports anything else as length 0. Its callers must
 * then advance by themselves: counting, cutting and searching step one byte, repair skips the
 * whole broken prefix, and validation gives up. No function keeps state, so they can be called in
 * any order.
 */
#include "contract/error/common_errors.h"

#include <cstdint>

namespace qv {
namespace {

// Decodes one character at `i`; returns its length, or 0 when the bytes there are not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  char32_t c;
  char32_t min;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // min is the smallest code point that needs this many bytes; the check after the loop uses it
    // to reject overlong forms.
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for E2 82 AC, c goes 0x02, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return n;
}

// The length of the maximal prefix at `i` that starts a valid sequence but does not complete it (at least 1).
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // The narrower bounds for the second byte exclude overlong forms, surrogates and values above
    // U+10FFFF, so ED A0 80 yields length 1 and not 3.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  while (k < n && i + k < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) break;
    // Only the second byte has special bounds; later ones take the full continuation range.
    lo = 0x80, hi = 0xBF;
    ++k;
  }
  return k;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool contains_unicode_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode(s, i, c);
    if (n == 0) {
      ++i;
      continue;
    }
    if (is_unicode_white_space(c)) return true;
    i += n;
  }
  return false;
}

std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode(s, i, c);
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

std::string_view cut_chars(std::string_view s, std::size_t max_chars) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Testing before decoding makes the cut fall between characters, and a limit of 0 gives an
    // empty view.
    if (count == max_chars) return s.substr(0, i);
    char32_t c;
    const std::size_t n = decode(s, i, c);
    i += n == 0 ? 1 : n;
    ++count;
  }
  return s;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode(s, i, c);
    if (n != 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    // One replacement character for each maximal start of a sequence that cannot be completed.
    out += "\xEF\xBF\xBD";
    // For E2 82 followed by a letter this skips two bytes, giving one mark; the letter is then
    // decoded normally.
    i += invalid_prefix_length(s, i);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::filesystem::path last_component(const std::filesystem::path& path) {
  std::string_view text = path.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // For the root alone the loop keeps its one slash, and filename() is then empty.
  const std::filesystem::path name = std::filesystem::path(text).filename();
  if (name == "." || name == "..") return {};
  return name;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  return parent.empty() ? file : parent;
}

std::uint32_t read_u32_be(std::string_view s) {
  // The casts to unsigned char stop bytes from 0x80 up from sign-extending into the higher ones;
  // 00 00 01 02 reads as 258.
  return (std::uint32_t{static_cast<unsigned char>(s[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(s[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(s[2])} << 8) | std::uint32_t{static_cast<unsigned char>(s[3])};
}

}  // namespace qv
