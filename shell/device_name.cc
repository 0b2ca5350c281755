/*
 * Picks a device name by passing each candidate through one cleaning function, which trims both
 * ends and caps the length by character, so the cut never splits a multi-byte UTF-8 sequence. A
 * candidate that is blank after trimming gives no value, and the search moves on to the next
 * source.
 */
#include "shell/device_name.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::shell {

std::optional<std::string> resolve_device_name(std::string_view s) {
  // Characters are decoded one by one; a byte that does not decode is kept and counts as text.
  std::vector<std::pair<std::size_t, std::size_t>> chars;  // (start, length)
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    std::size_t n = text::decode_utf8(s, i, c);
    if (n == 0) n = 1, c = 0xFFFD;
    chars.emplace_back(i, n);
    i += n;
  }
  auto white = [&](std::size_t k) {
    char32_t c = 0;
    return text::decode_utf8(s, chars[k].first, c) != 0 && text::is_unicode_white_space(c);
  };
  std::size_t first = 0, last = chars.size();
  while (first < last && white(first)) ++first;
  while (last > first && white(last - 1)) --last;
  if (first == last) return std::nullopt;
  if (last - first > kDeviceNameMaxChars) last = first + kDeviceNameMaxChars;
  // Character positions become byte offsets again: for two blanks, "가" and a blank, the kept
  // character starts at byte 2 with length 3, so bytes 2 up to 5 are copied.
  const std::size_t from = chars[first].first;
  const std::size_t to = chars[last - 1].first + chars[last - 1].second;
  return std::string(s.substr(from, to - from));
}

std::string device_name(std::string_view given) {
  if (auto n = resolve_device_name(given)) return *n;
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"})
    if (const char* v = std::getenv(var))
      if (auto n = resolve_device_name(v)) return *n;
  // The zero fill and the size passed one short keep a final null byte even when a long name is
  // cut.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0)
    if (auto n = resolve_device_name(host)) return *n;
  return "quorvellanta";
}

}  // namespace qv::shell
