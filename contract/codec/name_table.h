#pragma once
// The descriptions' name tables (internal to the codec): field keys and variant names looked up by
// their length and first bytes, kept in the table's own slots.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/codec/same_key.h"

namespace qv::codec::detail {

// The first min(n, 8) bytes of a name, zero-padded, read without going past its end.
[[gnu::always_inline]] inline std::uint64_t name_head(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  if (n >= 4) {  // two words that overlap in the middle
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return std::uint64_t{lo} | (std::uint64_t{hi} << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  const auto b = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return b(0) | b(n / 2) | b(n - 1);
}

inline std::size_t head_hash(std::uint64_t head, std::size_t size) {
  const std::uint64_t h = (head ^ (std::uint64_t{size} << 56) ^ size) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32);
}

inline NameSlot name_slot(std::string_view name, std::size_t item, std::size_t which) {
  NameSlot s;
  s.head = name_head(name);
  s.size = static_cast<std::uint32_t>(name.size());
  s.item = static_cast<std::int16_t>(item);
  s.which = static_cast<std::uint16_t>(which);
  return s;
}

template <class Item>
inline std::string_view slot_name(const NameSlot& s, const std::vector<Item>& items, std::string Item::*main) {
  const Item& it = items[static_cast<std::size_t>(s.item)];
  return s.which == 0 ? std::string_view(it.*main) : std::string_view(it.aliases[s.which - 1u]);
}

// Whether `slot` holds `name` (whose head is `head`).
template <class Item>
[[gnu::always_inline]] inline bool slot_holds(const NameSlot& slot, const std::vector<Item>& items,
                                              std::string Item::*main, std::string_view name, std::uint64_t head) {
  if (slot.head != head || slot.size != name.size()) return false;
  if (name.size() <= 8) return true;
  const std::string_view own = slot_name(slot, items, main);
  return same(own.substr(8), name.substr(8));
}

// The item named `name` in `table` (not empty), or -1.
template <class Item>
[[gnu::always_inline]] inline int probe_names(const std::vector<NameSlot>& table, const std::vector<Item>& items,
                                              std::string Item::*main, std::string_view name, std::uint64_t head) {
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = head_hash(head, name.size()) & mask;; at = (at + 1) & mask) {
    const NameSlot& s = table[at];
    if (s.item < 0) return -1;
    if (slot_holds(s, items, main, name, head)) return s.item;
  }
}

// The index of the item named `name` (first by main name, then by alias), or -1.
template <class Item>
[[gnu::always_inline]] inline int find_name(const std::vector<NameSlot>& table, const std::vector<Item>& items,
                                            std::string Item::*main, std::string_view name, std::uint64_t head) {
  if (!table.empty()) [[likely]] return probe_names(table, items, main, name, head);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (same(items[i].*main, name)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const auto& a : items[i].aliases)
      if (a == name) return static_cast<int>(i);
  }
  return -1;
}

inline int find_field_inline(const TypeDesc& d, std::string_view key) {
  return find_name(d.field_table, d.fields, &FieldDesc::key, key, name_head(key));
}
inline int find_variant_inline(const TypeDesc& d, std::string_view name) {
  return find_name(d.variant_table, d.variants, &VariantDesc::name, name, name_head(name));
}

}  // namespace qv::codec::detail
