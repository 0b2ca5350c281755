/*
 * Reads the header's comma-separated items from left to right, keeping one verdict for "br" and
 * one for "*", and compares them only after the last item, so it does not matter which of the two
 * comes first. A weight or parameter that cannot be read, on whichever coding, ends the scan with
 * a refusal.
 */
#include "shell/content_coding.h"

#include <cctype>

namespace qv::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A weight: "0" to "1" with up to three decimals. Whether it is above zero; none when it does not read.
std::optional<bool> weight_above_zero(std::string_view q) {
  if (q.empty() || (q[0] != '0' && q[0] != '1')) return std::nullopt;
  bool above = q[0] == '1';
  if (q.size() == 1) return above;
  // At most five characters, as in "0.001", which counts as above zero. "0." passes as zero, and
  // "1.001" fails further down because it exceeds 1.
  if (q[1] != '.' || q.size() > 5) return std::nullopt;
  for (char c : q.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    if (q[0] == '1' && c != '0') return std::nullopt;
    if (c != '0') above = true;
  }
  return above;
}

}  // namespace

bool accepts_brotli(std::optional<std::string_view> accept_encoding) {
  if (!accept_encoding) return false;
  // Empty means not listed, which differs from listed with weight zero: "br;q=0, *" leaves named
  // false and any true, and the answer is false. A repeated coding keeps its last weight.
  std::optional<bool> named, any;
  std::string_view rest = *accept_encoding;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t semi = item.find(';');
    const std::string_view coding = trim(item.substr(0, semi));
    bool above = true;
    if (semi != std::string_view::npos) {
      // Only the weight is a parameter here: "q=0.5" (the name in any case).
      std::string_view param = trim(item.substr(semi + 1));
      if (param.size() < 2 || std::tolower(static_cast<unsigned char>(param[0])) != 'q') return false;
      param = trim(param.substr(1));
      if (param.empty() || param[0] != '=') return false;
      auto w = weight_above_zero(trim(param.substr(1)));
      if (!w) return false;
      above = *w;
    }
    if (same_letters(coding, "br")) named = above;
    else if (coding == "*") any = above;
  }
  if (named) return *named;
  return any.value_or(false);
}

}  // namespace qv::shell
