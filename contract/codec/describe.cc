// Descriptions: the builders' out-of-line parts, the texts computed once, and the name tables.

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/codec/same_key.h"

namespace qv::codec {

TypeDesc::TypeDesc() = default;
TypeDesc::TypeDesc(const TypeDesc&) = default;
TypeDesc::TypeDesc(TypeDesc&&) noexcept = default;
TypeDesc& TypeDesc::operator=(const TypeDesc&) = default;
TypeDesc& TypeDesc::operator=(TypeDesc&&) noexcept = default;
TypeDesc::~TypeDesc() = default;

using detail::name_hash;
using detail::same;

namespace detail {
void add_field(TypeDesc& d, std::string_view key, FieldOpts o, const FieldParts& parts) {
  FieldDesc f;
  f.key = std::string(key);
  if (o.presence == Presence::Auto) o.presence = parts.optional ? Presence::Optional : Presence::Required;
  f.presence = o.presence;
  f.omit = o.omit;
  f.offset = parts.offset;
  f.read = parts.read;
  f.write = parts.write;
  f.omitted = parts.omitted;
  f.type = parts.type;
  f.shape = parts.shape;
  for (auto a : o.aliases) f.aliases.emplace_back(a);
  f.doc = std::string(o.doc);
  d.fields.push_back(std::move(f));
}
void set_write_order(TypeDesc& d, std::initializer_list<std::string_view> keys) {
  d.write_order.clear();
  std::vector<bool> named(d.fields.size(), false);
  for (std::string_view k : keys) {
    std::size_t i = 0;
    while (i < d.fields.size() && d.fields[i].key != k) ++i;
    if (i == d.fields.size() || named[i]) {
      std::fprintf(stderr, "write order of %s: `%.*s` is no field or named twice\n", d.name.c_str(),
                   static_cast<int>(k.size()), k.data());
      std::abort();
    }
    named[i] = true;
    d.write_order.push_back(i);
  }
  if (d.write_order.size() != d.fields.size()) {
    std::fprintf(stderr, "write order of %s leaves fields out\n", d.name.c_str());
    std::abort();
  }
}
void add_variant(TypeDesc& d, const VariantName& n, const VariantParts& parts) {
  VariantDesc v;
  v.alt = parts.alt;
  v.unit = parts.unit;
  v.body = parts.body;
  v.shape = parts.shape;
  v.emplace = parts.emplace;
  v.get = parts.get;
  v.read = parts.read;
  v.write = parts.write;
  v.name = std::string(n.name);
  for (auto a : n.aliases) v.aliases.emplace_back(a);
  v.doc = std::string(n.doc);
  d.variants.push_back(std::move(v));
}
}  // namespace detail

template <class Item>
static std::string names_of(const std::vector<Item>& items, std::string Item::*main) {
  // Each item's names (main + aliases) sorted among themselves, items in declaration order.
  std::vector<std::string> all;
  for (const auto& it : items) {
    std::vector<std::string> mine{it.*main};
    mine.insert(mine.end(), it.aliases.begin(), it.aliases.end());
    if (mine.size() > 1) std::sort(mine.begin(), mine.end());
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::vector<std::string_view> views(all.begin(), all.end());
  return name_list(views);
}


static constexpr std::size_t kTableFrom = 6;  // fewer names are searched in order

template <class Item>
static int probe(const std::vector<std::int16_t>& table, const std::vector<Item>& items, std::string Item::*main,
                 std::string_view name) {
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
    const std::int16_t slot = table[at];
    if (slot < 0) return -1;
    const std::size_t item = static_cast<std::size_t>(slot) >> 5;  // the item; the low bits: which name
    const std::size_t which = static_cast<std::size_t>(slot) & 31;
    const auto& it = items[item];
    if (same(which == 0 ? std::string_view(it.*main) : std::string_view(it.aliases[which - 1]), name))
      return static_cast<int>(item);
  }
}

template <class Item>
static std::vector<std::int16_t> name_table(const std::vector<Item>& items, std::string Item::*main) {
  std::size_t names = 0;
  for (const auto& it : items) names += 1 + it.aliases.size();
  std::vector<std::int16_t> table;
  if (names < kTableFrom || items.size() > 1000) return table;
  for (const auto& it : items)
    if (it.aliases.size() > 30) return table;
  std::size_t size = 16;
  while (size < names * 2) size *= 2;
  table.assign(size, -1);
  auto put = [&](std::size_t item, std::size_t which) {
    const auto& it = items[item];
    std::string_view name = which == 0 ? std::string_view(it.*main) : std::string_view(it.aliases[which - 1]);
    if (probe(table, items, main, name) >= 0) return;  // an earlier name wins
    const std::size_t mask = size - 1;
    std::size_t at = name_hash(name) & mask;
    while (table[at] >= 0) at = (at + 1) & mask;
    table[at] = static_cast<std::int16_t>(item << 5 | which);
  };
  for (std::size_t i = 0; i < items.size(); ++i) put(i, 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t a = 0; a < items[i].aliases.size(); ++a) put(i, a + 1);
  return table;
}

void TypeDesc::finish() {
  // A member whose own type has a hand-written reader (value slots, action slots, blocks) is read by
  // it directly. Only members held by value: their descriptions never need this one, so asking for
  // them here cannot come back to it.
  for (auto& f : fields) {
    const Shape* shape = f.shape ? f.shape() : nullptr;
    if (shape == nullptr || shape->kind != Shape::Kind::Described || f.type == nullptr) continue;
    const TypeDesc* member = f.type();
    if (member != nullptr && member->custom_read != nullptr) f.read = member->custom_read;
  }
  if (kind == DescKind::Record) {
    length_text = expecting + (fields.size() == 1 ? " with 1 element"
                                                  : " with " + std::to_string(fields.size()) + " elements");
    field_list = names_of(fields, &FieldDesc::key);
  }
  variant_list = names_of(variants, &VariantDesc::name);
  field_table = name_table(fields, &FieldDesc::key);
  required_mask = 0;
  for (std::size_t i = 0; i < fields.size() && i < 64; ++i)
    if (fields[i].presence == Presence::Required) required_mask |= std::uint64_t{1} << i;
  variant_table = name_table(variants, &VariantDesc::name);
}

// The index of the entry named `key` (first by main name, then by alias), or -1.
template <class Entry, class Table>
static int find_named(const Table& table, const std::vector<Entry>& entries, std::string Entry::*name,
                      std::string_view key) {
  if (!table.empty()) return probe(table, entries, name, key);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (same(entries[i].*name, key)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const auto& a : entries[i].aliases)
      if (a == key) return static_cast<int>(i);
  }
  return -1;
}

int TypeDesc::find_field(std::string_view key) const { return find_named(field_table, fields, &FieldDesc::key, key); }

int TypeDesc::find_variant(std::string_view name) const {
  return find_named(variant_table, variants, &VariantDesc::name, name);
}

}  // namespace qv::codec
