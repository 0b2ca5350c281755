/*
 * Tests names and characters and rewrites strings, without keeping state between calls. The name
 * tests look at single bytes, so a non-ASCII character fails them at its first byte.
 */
#include "contract/validation/text_rules.h"

#include <unicode/uchar.h>

#include "platform/text/utf8.h"

namespace qv::validation {

std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  char32_t cp;
  const std::size_t n = text::decode_utf8(text, i, cp);
  // The cast keeps a byte such as 0xFF at 255 where a signed char would widen to a huge value; `i`
  // must be below the text's size.
  if (n == 0) return static_cast<unsigned char>(text[i++]);
  i += n;
  return cp;
}

bool is_lower_snake_name(std::string_view text, std::size_t max) {
  if (text.empty() || text.size() > max || !(text[0] >= 'a' && text[0] <= 'z')) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool is_extension_name(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool is_word_code_point(std::uint32_t cp) {
  if (cp == '_') return true;
  if (cp > 0x10FFFF) return false;
  UChar32 c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(c);
  // Number types beyond decimal digits count too, so "½" (U+00BD) is a word character.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string pointer_token(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass over the input never escapes its own output again: "a/b~c" gives "a~1b~0c".
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

}  // namespace qv::validation
