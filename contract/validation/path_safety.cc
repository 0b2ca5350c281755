/*
 * Answers three separate yes-or-no questions about a text: whether it is an acceptable request
 * path, a valid relative path, or a public https origin. Nothing is rewritten for the caller;
 * decoding is done on a copy used only for the test. Both path tests split on slashes and reject
 * dot segments, but only the request path looks through percent-encoding.
 */
#include "contract/validation/path_safety.h"

#include <cctype>
#include <string>

#include "contract/validation/text_rules.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"

namespace qv::validation {
namespace {

// One pass from left to right; text that was put in is not searched again. `from` must not be
// empty, or i would never advance.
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

// Empty pieces are passed on too: "a//b" gives "a", "" and "b", and an empty text gives one empty
// piece.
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
  if (text::contains_unicode_white_space(path)) return false;
  if (ascii_lower(path).find("%00") != std::string::npos) return false;
  if (path == "//") return false;
  std::string_view body = path.substr(1);
  if (!body.empty() && body.back() == '/') body.remove_suffix(1);
  bool safe = true;
  each_piece(body, '/', [&](std::string_view segment) {
    if (!safe) return;
    // Encoded dots and separators are decoded before the comparison, so "/a/%2E%2e/b" is refused
    // like "/a/../b". A segment such as "x%2f..%5cy" splits again into "x", ".." and "y" and is
    // refused as well.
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
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // character.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  bool valid = true;
  each_piece(path, '/', [&](std::string_view segment) {
    // Refusing empty segments rules out a leading, trailing or doubled slash: "a/b.txt" passes,
    // "/a", "a/" and "a//b" do not.
    if (segment.empty() || segment == "." || segment == "..") valid = false;
  });
  return valid;
}

}  // namespace qv::validation

namespace qv::validation {

bool is_public_https_origin(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return false;
  const url::Url& u = *parsed;
  if (!u.host || u.host->kind != url::HostKind::kDomain) return false;
  if (u.scheme != "https") return false;
  const std::string& host = u.host->text;
  // ".localhost" has 10 characters, so the size test asks for at least one more in front and keeps
  // the offset from going below zero.
  if (host == "localhost" || (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0)) return false;
  if (!u.username.empty() || !u.password.empty() || u.port) return false;
  if (u.opaque_path || u.pathname() != "/") return false;
  // The parsed path alone does not show how the path was written, so the original text is examined
  // too: after the host it may hold one slash, and only as its last character.
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view rest = text.substr(sep + 3);
  std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos && slash + 1 != rest.size()) return false;
  if (u.query || u.fragment) return false;
  return !text::contains_unicode_white_space(text);
}

}  // namespace qv::validation
