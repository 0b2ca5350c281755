#include "contract/validation/path_safety.h"

#include <cctype>
#include <string>

#include "contract/validation/text_rules.h"

namespace qv::validation {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  s = std::move(out);
}

template <class F>
void each_piece(std::string_view text, char sep, F&& fn) {
  std::size_t start = 0;
  while (true) {
    std::size_t pos = text.find(sep, start);
    fn(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
}

}  // namespace

bool is_safe_request_path(std::string_view path) {
  if (path.empty()) return false;
  if (path.size() == 1) return path == "/";
  if (path[0] != '/') return false;
  if (path.find_first_of("#?\\") != std::string_view::npos) return false;
  if (has_unicode_space(path)) return false;
  if (ascii_lower(path).find("%00") != std::string::npos) return false;
  if (path == "//") return false;
  std::string_view body = path.substr(1);
  if (!body.empty() && body.back() == '/') body.remove_suffix(1);
  bool safe = true;
  each_piece(body, '/', [&](std::string_view segment) {
    if (!safe) return;
    std::string decoded = ascii_lower(segment);
    replace_all(decoded, "%2e", ".");
    replace_all(decoded, "%2f", "/");
    replace_all(decoded, "%5c", "/");
    each_piece(decoded, '/', [&](std::string_view piece) {
      if (piece == "." || piece == "..") safe = false;
    });
  });
  return safe;
}

bool is_valid_relative_path(std::string_view path, bool empty_allowed) {
  if (path.empty()) return empty_allowed;
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  bool valid = true;
  each_piece(path, '/', [&](std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") valid = false;
  });
  return valid;
}

}  // namespace qv::validation

namespace qv::validation {

// Reads the origin the way a URL parser would for the texts this test accepts, and refuses every
// text whose reading could differ: only ASCII letters, digits, "-" and "." in the host.
bool is_public_https_origin(std::string_view text) {
  if (has_unicode_space(text)) return false;
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return false;
  if (ascii_lower(text.substr(0, sep)) != "https") return false;
  std::string_view rest = text.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return false;
  std::string host = ascii_lower(rest);
  bool has_letter = false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;  // "/", ":", "@", "?", "#", "%", "[" and anything else
    has_letter = has_letter || (c >= 'a' && c <= 'z');
  }
  if (host.front() == '.' || host.find("..") != std::string::npos) return false;
  // An all-numeric host (dotted or not) is read as an IPv4 address.
  std::string last = host.substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
  if (host.back() == '.') {
    std::string trimmed = host.substr(0, host.size() - 1);
    last = trimmed.substr(trimmed.rfind('.') == std::string::npos ? 0 : trimmed.rfind('.') + 1);
  }
  bool last_numeric = !last.empty();
  if (last.size() >= 2 && last[0] == '0' && last[1] == 'x') {
    for (std::size_t i = 2; i < last.size(); ++i) last_numeric = last_numeric && std::isxdigit(static_cast<unsigned char>(last[i]));
  } else {
    for (char c : last) last_numeric = last_numeric && (c >= '0' && c <= '9');
  }
  if (!has_letter || last_numeric) return false;
  std::string bare = host.back() == '.' ? host.substr(0, host.size() - 1) : host;
  if (bare == "localhost" || (bare.size() > 10 && bare.compare(bare.size() - 10, 10, ".localhost") == 0)) return false;
  return true;
}

}  // namespace qv::validation
