/*
 * Reads the host of a URL as an IPv6 address, an IPv4 address, a domain or an opaque text.
 * parse_host picks the path: a leading bracket leads to parse_ipv6, opaque input is checked and
 * percent-encoded, and the rest is decoded, turned into ASCII and shown to ends_in_a_number. That
 * test commits the host to parse_ipv4: a failure there is the final result and never falls back to
 * a domain.
 */
#include "platform/url/host.h"

#include <string>

#include "platform/url/percent.h"

namespace qv::url {

namespace {

// "%" is not listed, so an opaque host with percent escapes passes this check.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Holds only for characters that is_hex accepts. Setting the bit 0x20 folds upper case onto lower:
// "C" (0x43) becomes "c" (0x63), so 12.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// One part of an IPv4 address; values past 2^32 saturate (they fail later all the same).
bool parse_ipv4_number(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // "0x" alone leaves no digits and counts as 0.
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    // A leading zero means octal: "010" is 8 and "08" is refused. A single "0" stays decimal.
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return false;
    v = v * radix + d;
    // The cap lies above 2^32, the highest limit that parse_ipv4 sets, and is small enough that
    // the next multiplication cannot overflow.
    if (v > (uint64_t{1} << 33)) v = uint64_t{1} << 33;
  }
  out = v;
  return true;
}

constexpr UrlError kIpv4Error{"IPv4-non-numeric-part"};

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    // One trailing dot is ignored, as in parse_ipv4.
    domain.remove_suffix(1);
    if (domain.empty()) return false;  // the text was "."
  }
  size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  // Digits are tested apart from the number parser because "09" is no valid octal number but must
  // still count as one here, so that parse_ipv4 refuses the host.
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

qv::Result<uint32_t, UrlError> parse_ipv4(std::string_view input) {
  // Four parts and the empty one that a trailing dot leaves, as in "1.2.3.4.".
  std::string_view parts[5];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 5) return qv::Err(UrlError{"IPv4-too-many-parts"});
    parts[count++] = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A single empty part is kept, so empty input fails as a non-numeric part.
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return qv::Err(UrlError{"IPv4-too-many-parts"});
  uint64_t numbers[4];
  for (size_t i = 0; i < count; ++i) {
    if (!parse_ipv4_number(parts[i], numbers[i])) return qv::Err(kIpv4Error);
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return qv::Err(UrlError{"IPv4-out-of-range-part"});
  }
  // The last part fills all the bytes that the others leave: after one other part it has 8 * (5 -
  // 2) = 24 bits.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return qv::Err(UrlError{"IPv4-out-of-range-part"});
  uint64_t v = numbers[count - 1];
  // The earlier parts take the bytes from the top: "127.1" is 1 + (127 << 24) = 0x7F000001.
  for (size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(v);
}

// Fills the pieces from the left and notes in `compress` the index that follows a "::"; the pieces
// behind it are moved to the end once their number is known.
qv::Result<std::array<uint16_t, 8>, UrlError> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = input.size();
  // Gives -1 past the end, so looking ahead needs no separate bounds check.
  auto at = [&](size_t k) -> int { return k < n ? static_cast<unsigned char>(input[k]) : -1; };
  const UrlError bad{"IPv6-invalid-code-point"};
  if (at(p) == ':') {
    if (at(p + 1) != ':') return qv::Err(UrlError{"IPv6-invalid-compression"});
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return qv::Err(UrlError{"IPv6-too-many-pieces"});
    // This is the second colon of a "::", since the first was consumed after the piece before it.
    if (at(p) == ':') {
      if (compress != -1) return qv::Err(UrlError{"IPv6-multiple-compression"});
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return qv::Err(UrlError{"IPv4-in-IPv6-invalid-code-point"});
      // The digits were read as hex; go back and read them again as decimal.
      p -= length;
      // The IPv4 tail takes two pieces, so it can start at index 6 at the latest.
      if (piece > 6) return qv::Err(UrlError{"IPv4-in-IPv6-too-many-pieces"});
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return qv::Err(UrlError{"IPv4-in-IPv6-invalid-code-point"});
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p))))
          return qv::Err(UrlError{"IPv4-in-IPv6-invalid-code-point"});
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          // A part that is already 0 takes no further digit, so "01" is refused.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return qv::Err(UrlError{"IPv4-in-IPv6-invalid-code-point"});
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return qv::Err(UrlError{"IPv4-in-IPv6-out-of-range-part"});
          ++p;
        }
        // Two parts share one piece: 192 and 168 become 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return qv::Err(UrlError{"IPv4-in-IPv6-too-few-parts"});
      // The tail has used up the input and stored its own pieces, so the store below must be
      // skipped.
      break;
    } else if (at(p) == ':') {
      ++p;
      // Refuses a single colon at the end; in "1::" the second colon is still to come.
      if (at(p) == -1) return qv::Err(bad);
    } else if (at(p) != -1) {
      return qv::Err(bad);
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Swaps the pieces behind the gap with the zeros at the end, last one first. "1::2" has 2 at
    // index 2 with `compress` 2 and `piece` 3, so one swap moves it to index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return qv::Err(UrlError{"IPv6-too-few-pieces"});
  }
  return address;
}

qv::Result<Host, UrlError> parse_host(std::string_view input, bool opaque) {
  Host host;
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2) return qv::Err(UrlError{"IPv6-unclosed"});
    QV_TRY_ASSIGN(host.ipv6, parse_ipv6(input.substr(1, input.size() - 2)));
    host.kind = HostKind::kIpv6;
    return host;
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return qv::Err(UrlError{"host-invalid-code-point"});
    }
    host.kind = input.empty() ? HostKind::kEmpty : HostKind::kOpaque;
    percent_encode(host.text, input, percent_sets::kC0Control);
    return host;
  }
  // Decoding comes before the number test, so an address written with percent escapes is
  // recognised too.
  std::string domain = to_valid_utf8(percent_decode(input));
  QV_TRY_ASSIGN(std::string ascii, domain_to_ascii(domain));
  if (ends_in_a_number(ascii)) {
    QV_TRY_ASSIGN(host.ipv4, parse_ipv4(ascii));
    host.kind = HostKind::kIpv4;
    return host;
  }
  host.kind = HostKind::kDomain;
  host.text = std::move(ascii);
  return host;
}

}  // namespace qv::url
