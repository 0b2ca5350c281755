#pragma once
// Short keys and names compared inline (the engine's and the descriptions' lookups).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::codec::detail {

template <class W>
inline bool same_word(const char* p, const char* q) {
  W x, y;
  std::memcpy(&x, p, sizeof(W));
  std::memcpy(&y, q, sizeof(W));
  return x == y;
}

// Short keys, compared inline: the length, then whole words; a tail shorter than a word is covered
// by one more word that overlaps the previous one.
[[gnu::always_inline]] inline bool same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (!same_word<std::uint64_t>(p + i, q + i)) return false;
    }
    return n % 8 == 0 || same_word<std::uint64_t>(p + n - 8, q + n - 8);
  }
  if (n >= 4) return same_word<std::uint32_t>(p, q) && same_word<std::uint32_t>(p + n - 4, q + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// Names are short: their length and outer bytes spread them well enough (the descriptions' name
// tables and the untagged unions' first-key tables).
inline std::size_t name_hash(std::string_view s) {
  if (s.empty()) return 0;
  return s.size() * 0x9E3779B1u ^ (static_cast<unsigned char>(s[0]) * 0x85EBCA77u) ^
         (static_cast<unsigned char>(s[s.size() - 1]) * 0xC2B2AE3Du) ^
         (static_cast<unsigned char>(s[s.size() / 2]) * 0x27D4EB2Fu);
}

}  // namespace qv::codec::detail
