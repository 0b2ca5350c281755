/*
 * Tests one name against the Windows naming rules and gives back the first reason it fails. The
 * order is fixed: empty, dot names, forbidden characters, trailing space or dot, length, then
 * reserved device names, so a name that breaks several rules reports only the earliest. The
 * reasons are constants with static storage, so the returned view stays valid after the call.
 */
#include "contract/validation/file_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace qv::validation {
namespace {

constexpr std::string_view kEmpty = "이름을 입력하세요.";
constexpr std::string_view kDots = "쓸 수 없는 이름입니다.";
constexpr std::string_view kForbidden = "이름에 \\ / : * ? \" < > | 는 쓸 수 없습니다.";
constexpr std::string_view kTrailing = "이름은 공백이나 점으로 끝날 수 없습니다.";
constexpr std::string_view kTooLong = "이름이 너무 깁니다.";
constexpr std::string_view kReserved = "Windows가 예약한 이름이라 쓸 수 없습니다.";

bool forbidden(UChar32 c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// Only the part before the first dot counts, in either letter case: "con.txt" gives the stem "con"
// and is reserved, while "com0" and "console" are not.
bool reserved_stem(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  // Trailing white space (Unicode White_Space) is dropped, code point by code point from the end.
  while (!stem.empty()) {
    int32_t i = static_cast<int32_t>(stem.size());
    UChar32 c = 0;
    // U8_PREV moves i back to the start of the last code point, so i becomes the length of the
    // shortened stem. A malformed sequence gives a negative c and ends the trimming.
    U8_PREV(reinterpret_cast<const uint8_t*>(stem.data()), 0, i, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    stem = stem.substr(0, static_cast<std::size_t>(i));
  }
  if (stem.size() != 3 && stem.size() != 4) return false;
  // The length test above keeps the stem within these four slots.
  std::array<char, 4> up{};
  for (std::size_t i = 0; i < stem.size(); ++i) {
    char ch = stem[i];
    up[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  std::string_view s(up.data(), stem.size());
  if (s == "CON" || s == "PRN" || s == "AUX" || s == "NUL") return true;
  if (s.size() == 4 && (s.substr(0, 3) == "COM" || s.substr(0, 3) == "LPT")) return s[3] >= '1' && s[3] <= '9';
  return false;
}

}  // namespace

std::optional<std::string_view> file_name_error(std::string_view name) {
  if (name.empty()) return kEmpty;
  if (name == "." || name == "..") return kDots;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  std::size_t units = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && forbidden(c)) return kForbidden;
    // Length is counted in UTF-16 units, not bytes: 255 Hangul syllables pass although they take
    // 765 bytes, and a character above U+FFFF takes two units.
    units += (c > 0xFFFF) ? 2 : 1;  // a malformed byte counts as one replacement unit
  }
  if (name.back() == ' ' || name.back() == '.') return kTrailing;
  if (units > 255) return kTooLong;
  if (reserved_stem(name)) return kReserved;
  return std::nullopt;
}

}  // namespace qv::validation
