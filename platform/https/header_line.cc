/*
 * Splits one header line at its first colon, so "X-At: 10:30" gives "x-at" and "10:30".
 */
#include "platform/https/header_line.h"

namespace qv::https {

std::optional<HeaderLine> read_header_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Tested before the colon search: a reason phrase may contain a colon, and the status line would
  // then pass for a header.
  if (is_status_line(line)) return std::nullopt;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  HeaderLine out;
  out.name.assign(line.substr(0, colon));
  for (char& c : out.name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  out.value.assign(value);
  return out;
}

}  // namespace qv::https
