#pragma once
// Percent-encoding and decoding. One encoder: each caller names the set of bytes its text keeps as they
// are; every other byte is written %XX (upper-case hex).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::url {

// A set of bytes, made at compile time.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  // The bytes of `chars`.
  static constexpr ByteSet of(std::string_view chars) {
    ByteSet s;
    for (char c : chars) s.add(static_cast<unsigned char>(c));
    return s;
  }
  // The bytes from `first` to `last`, both included.
  static constexpr ByteSet range(unsigned char first, unsigned char last) {
    ByteSet s;
    for (unsigned c = first; c <= last; ++c) s.add(static_cast<unsigned char>(c));
    return s;
  }
  constexpr ByteSet operator|(const ByteSet& o) const {
    ByteSet s;
    for (std::size_t i = 0; i < 4; ++i) s.bits_[i] = bits_[i] | o.bits_[i];
    return s;
  }
  // The bytes of this set that are not in `o`.
  constexpr ByteSet operator-(const ByteSet& o) const {
    ByteSet s;
    for (std::size_t i = 0; i < 4; ++i) s.bits_[i] = bits_[i] & ~o.bits_[i];
    return s;
  }
  constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

 private:
  constexpr void add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

// How a text is percent-encoded: the bytes it keeps, and whether a space becomes "+" (forms) rather than
// "%20". Bytes from 0x80 up (the UTF-8 of every non-ASCII code point) are kept by no set.
struct PercentSet {
  ByteSet kept;
  bool space_as_plus = false;
};

namespace percent_sets {

inline constexpr ByteSet kAlphaDigit = ByteSet::range('A', 'Z') | ByteSet::range('a', 'z') | ByteSet::range('0', '9');

// The URL parser's sets, each keeping fewer bytes than the one before it.
// C0 controls and 0x7F encoded: opaque paths and opaque hosts.
inline constexpr PercentSet kC0Control{ByteSet::range(0x20, 0x7E)};
inline constexpr PercentSet kFragment{kC0Control.kept - ByteSet::of(" \"<>`")};
inline constexpr PercentSet kQuery{kC0Control.kept - ByteSet::of(" \"#<>")};
inline constexpr PercentSet kSpecialQuery{kQuery.kept - ByteSet::of("'")};
inline constexpr PercentSet kPath{kQuery.kept - ByteSet::of("?^`{}")};
inline constexpr PercentSet kUserinfo{kPath.kept - ByteSet::of("/:;=@[\\]|")};
// One component of a URL (a path segment, a query value): ALPHA, DIGIT and !'()*-._~ kept.
inline constexpr PercentSet kComponent{kUserinfo.kept - ByteSet::of("$%&+,")};
// A whole URL: the component's bytes and the delimiters #$&+,/:;=?@.
inline constexpr PercentSet kWholeUrl{kComponent.kept | ByteSet::of("#$&+,/:;=?@")};

// application/x-www-form-urlencoded: ALPHA, DIGIT and *-._ kept, space as "+".
inline constexpr PercentSet kForm{kAlphaDigit | ByteSet::of("*-._"), true};
// A path segment sent to a server that reads its paths the way it reads forms: the form's bytes kept,
// space as "%20".
inline constexpr PercentSet kFormSegment{kForm.kept};
// The path of a file URL: ALPHA, DIGIT, -._~ and "/".
inline constexpr PercentSet kFilePath{kAlphaDigit | ByteSet::of("-._~/")};
// A JSON Pointer in a URI fragment once "~" and "/" are escaped as "~0" and "~1": ALPHA, DIGIT and
// the fragment's sub-delimiters @!$&'()*+,-.:;=?_~.
inline constexpr PercentSet kPointerFragment{kAlphaDigit | ByteSet::of("@!$&'()*+,-.:;=?_~")};

}  // namespace percent_sets

// Appends `text` to `out`, each byte that `set` does not keep as %XX.
void percent_encode(std::string& out, std::string_view text, const PercentSet& set);
std::string percent_encoded(std::string_view text, const PercentSet& set);
// Appends the pairs (each with a key and a value, in their order) form-encoded: key=value joined by "&".
template <class Pairs>
void append_form_pairs(std::string& out, const Pairs& pairs) {
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    percent_encode(out, key, percent_sets::kForm);
    out.push_back('=');
    percent_encode(out, value, percent_sets::kForm);
  }
}
// Replaces each valid %XX with its byte, and with `plus_as_space` each "+" with a space (as forms write
// it); a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace qv::url
