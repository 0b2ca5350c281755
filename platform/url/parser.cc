// The URL parser: the basic URL parser's state machine over UTF-8 bytes. Every character the machine
// branches on is ASCII, so bytes of non-ASCII code points simply flow into the buffers and are
// percent-encoded by the sets of each component.
#include <cstddef>
#include <string>

#include "platform/url/host.h"
#include "platform/url/percent.h"
#include "platform/url/url.h"

namespace qv::url {

namespace {

// The state says how the next byte is to be read. Two steps go back over text already read:
// kScheme restarts the input when there is no scheme, and kAuthority returns to the start of the
// host.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Lies outside 0 to 255, so no input byte equals it. The helpers below take int so that they can
// be given it; it is neither letter nor digit.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Path text keeps its escapes undecoded, so the escaped spellings of a dot have to be recognised
// as well.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Accepts "C|" as well as "C:"; kPath rewrites the first form to the second when it stores the
// segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }
// The letter must be a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// Bytes that are not UTF-8 become U+FFFD first (the input is a string of code points); then leading and
// trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
std::string preprocess(std::string_view raw) {
  // `input` is a view of `text`, so the converted copy has to live until the end of the function.
  const std::string text = to_valid_utf8(raw);
  const std::string_view input = text;
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (size_t i = b; i < e; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// Each round hands the byte at `p` to the current state and then moves on by one. A state that
// wants its successor to see the same byte steps back with --p first. The end of input is passed
// as kEof in the same way, and the loop stops once a state leaves `p` there. `base` may be null;
// the states that dereference it unchecked are entered only after a null check in kScheme or
// kNoScheme.
qv::Result<Url, UrlError> parse(std::string_view raw_input, const Url* base) {
  const std::string input = preprocess(raw_input);
  const std::string_view s = input;
  // Signed, because `p` drops to -1 when a state steps back from the first byte.
  const ptrdiff_t n = static_cast<ptrdiff_t>(s.size());
  Url url;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  ptrdiff_t p = 0;
  auto fail = [](std::string_view reason) { return qv::Err(UrlError{reason}); };
  auto remaining_starts_with = [&](char c) { return p + 1 < n && s[p + 1] == c; };

  while (true) {
    // Without the cast a 0xFF byte could turn into -1 where char is signed, and pass for kEof.
    const int c = p < n ? static_cast<unsigned char>(s[p]) : kEof;
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          // The order of these tests matters: "file" is also special but has states of its own,
          // and a special scheme equal to the base's may still be relative, as in "http:x" against
          // an http base.
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (url.is_special() && base != nullptr && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            // An opaque path is held as exactly one segment, which kOpaquePath appends to as
            // path[0].
            url.path.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          // What looked like a scheme was not one, as in "a/b". The text is read again from its
          // first byte: -1 becomes 0 at the end of the round.
          buffer.clear();
          url.scheme.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        // Against a base with an opaque path only a fragment can be resolved, since there are no
        // segments to be relative to.
        if (base == nullptr || (base->opaque_path && c != '#')) return fail("missing-scheme-non-relative-URL");
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = std::string();
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Must come first, because is_special() below depends on the scheme.
        url.scheme = base->scheme;
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (url.is_special() && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          // At the end of input nothing more is changed, so an empty reference gives the base
          // without its fragment.
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // Drops the base's last segment: "c" against "/a/b" leaves "a", and kPath then adds
            // "c", giving "/a/c".
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (url.is_special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash keeps the base's authority but not its path, so the new path starts
          // empty.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) ++p;
        else --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // The previous '@' turned out to belong to the credentials. For "a@b@h" the username is
          // first "a", then "%40b" is added, giving "a%40b"; kUserinfo keeps '%', so the escape is
          // not encoded twice.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (size_t i = 0; i < buffer.size(); ++i) {
            // Only the first ':' separates the name from the password. Later ones are encoded:
            // "u:p:q@h" has the password "p%3Aq".
            if (buffer[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, std::string_view(&buffer[i], 1),
                           percent_sets::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("host-missing");
          p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("host-missing");
          QV_TRY_ASSIGN(url.host, parse_host(buffer, !url.is_special()));
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          --p;
          if (url.is_special() && buffer.empty()) return fail("host-missing");
          QV_TRY_ASSIGN(url.host, parse_host(buffer, !url.is_special()));
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            // Testing after each digit keeps `port` at 655359 or less, so no run of digits can
            // overflow it. Leading zeros are harmless, and "h:" with no digits sets no port.
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return fail("port-out-of-range");
            }
            // The scheme's default port is stored as no port, so both spellings give the same URL.
            if (static_cast<int>(port) == default_port(url.scheme)) url.port.reset();
            else url.port = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return fail("port-invalid");
        }
        break;

      case State::kFile:
        url.scheme = "file";
        url.host = Host{};
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter in the reference replaces the base's whole path; otherwise only the
            // last segment goes. The test looks at the rest of the input, not just at `c`.
            if (!starts_with_windows_drive_letter(s.substr(static_cast<size_t>(p)))) shorten_path(url);
            else url.path.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(s.substr(static_cast<size_t>(p))) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::kPath;  // the buffer is the first path segment
          } else if (buffer.empty()) {
            url.host = Host{};
            state = State::kPathStart;
          } else {
            QV_TRY_ASSIGN(Host host, parse_host(buffer, !url.is_special()));
            // For file URLs "localhost" means the same as no host, so both are stored alike.
            if (host.kind == HostKind::kDomain && host.text == "localhost") host = Host{};
            url.host = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (url.is_special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (url.is_special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.is_special() && c == '\\');
          // A dot segment at the very end leaves an empty one behind to keep the trailing slash:
          // "/a/b/.." becomes "a", "". Before a slash nothing is added, since the next segment
          // follows.
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file path can be a drive, so "C|" is changed to "C:"
            // there and left alone elsewhere.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          // Encoding works on single bytes, so a multi-byte character can be passed in pieces.
          percent_encode(buffer, std::string_view(&s[p], 1), percent_sets::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before '?' or '#' would end the path, and would be trimmed on a new parse
          // if the query and fragment were later dropped. In a run of spaces only the last is
          // encoded.
          if (remaining_starts_with('?') || remaining_starts_with('#')) url.path[0] += "%20";
          else url.path[0].push_back(' ');
        } else if (c != kEof) {
          percent_encode(url.path[0], std::string_view(&s[p], 1), percent_sets::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          // Each step into this state has set the query to an empty string, so the dereference
          // holds and "?" alone gives an empty query rather than none. The fragment follows the
          // same rule.
          percent_encode(*url.query, std::string_view(&s[p], 1),
                         url.is_special() ? percent_sets::kSpecialQuery : percent_sets::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof) percent_encode(*url.fragment, std::string_view(&s[p], 1), percent_sets::kFragment);
        break;
    }
    // Tested before the increment: a state that stepped back from the end has `p` below `n`, so
    // its successor still gets kEof.
    if (p >= n) break;
    ++p;
  }
  return url;
}

// The base is parsed without a base of its own, so it must be absolute; its error is returned
// before `input` is looked at.
qv::Result<Url, UrlError> parse(std::string_view input, std::string_view base) {
  QV_TRY_ASSIGN(Url base_url, parse(base, nullptr));
  return parse(input, &base_url);
}

}  // namespace qv::url
