// Descriptions: the builders' out-of-line parts, the texts computed once, and the name tables.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/codec/name_table.h"
#include "contract/codec/same_key.h"

namespace qv::codec {

TypeDesc::TypeDesc() = default;
TypeDesc::TypeDesc(const TypeDesc&) = default;
TypeDesc::TypeDesc(TypeDesc&&) noexcept = default;
TypeDesc& TypeDesc::operator=(const TypeDesc&) = default;
TypeDesc& TypeDesc::operator=(TypeDesc&&) noexcept = default;
TypeDesc::~TypeDesc() = default;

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
  if (o.edition != 0 && !o.doc.empty()) {
    static constexpr std::string_view kNoteOpen[] = {"(", "(블록 세트 ", "(계약 "};
    f.doc = std::string(kNoteOpen[static_cast<std::size_t>(o.edition_note)]) + std::to_string(o.edition) + "판) ";
  }
  f.doc += o.doc;
  f.optional = parts.optional;
  f.edition = o.edition;
  f.checked_apart = o.checked_apart;
  f.walked_if = o.walked_if;
  d.fields.push_back(std::move(f));
}
namespace {
// The places of the named fields, in the order named; a key that is no field, or named twice, is a fault
// of the description.
std::vector<std::size_t> named_fields(const TypeDesc& d, std::initializer_list<std::string_view> keys,
                                      const char* what) {
  std::vector<std::size_t> order;
  std::vector<bool> named(d.fields.size(), false);
  for (std::string_view k : keys) {
    std::size_t i = 0;
    while (i < d.fields.size() && d.fields[i].key != k) ++i;
    if (i == d.fields.size() || named[i]) {
      std::fprintf(stderr, "%s of %s: `%.*s` is no field or named twice\n", what, d.name.c_str(),
                   static_cast<int>(k.size()), k.data());
      std::abort();
    }
    named[i] = true;
    order.push_back(i);
  }
  return order;
}
}  // namespace

void set_write_order(TypeDesc& d, std::initializer_list<std::string_view> keys) {
  d.write_order = named_fields(d, keys, "write order");
  if (d.write_order.size() != d.fields.size()) {
    std::fprintf(stderr, "write order of %s leaves fields out\n", d.name.c_str());
    std::abort();
  }
}
void set_walk_order(TypeDesc& d, std::initializer_list<std::string_view> keys) {
  d.walk_order = named_fields(d, keys, "walk order");
  // the fields not named follow in their declared order
  for (std::size_t i = 0; i < d.fields.size(); ++i)
    if (std::find(d.walk_order.begin(), d.walk_order.end(), i) == d.walk_order.end()) d.walk_order.push_back(i);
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


// An open-addressed table of every name (main names first, then aliases; the first of equal names
// wins), at most half full; empty when the items are too many for its slots.
template <class Item>
static std::vector<NameSlot> name_table(const std::vector<Item>& items, std::string Item::*main) {
  std::size_t names = 0;
  for (const auto& it : items) names += 1 + it.aliases.size();
  std::vector<NameSlot> table;
  if (names == 0 || items.size() > 0x7fff) return table;
  for (const auto& it : items)
    if (it.aliases.size() > 0xfffe) return table;
  std::size_t size = 8;
  while (size < names * 2) size *= 2;
  table.assign(size, NameSlot{});
  auto put = [&](std::size_t item, std::size_t which) {
    const auto& it = items[item];
    std::string_view name = which == 0 ? std::string_view(it.*main) : std::string_view(it.aliases[which - 1]);
    const std::uint64_t head = detail::name_head(name);
    if (detail::probe_names(table, items, main, name, head) >= 0) return;  // an earlier name wins
    const std::size_t mask = size - 1;
    std::size_t at = detail::head_hash(head, name.size()) & mask;
    while (table[at].item >= 0) at = (at + 1) & mask;
    table[at] = detail::name_slot(name, item, which);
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
  field_keys.clear();
  field_keys.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) field_keys.push_back(detail::name_slot(fields[i].key, i, 0));
}

int TypeDesc::find_field(std::string_view key) const { return detail::find_field_inline(*this, key); }

int TypeDesc::find_variant(std::string_view name) const { return detail::find_variant_inline(*this, name); }

bool field_given(const TypeDesc& d, const FieldDesc& f, const void* record) {
  const void* member = static_cast<const char*>(record) + f.offset;
  if (f.optional) return !f.omitted(member, Omit::IfNone, nullptr);
  const void* initial = d.initial ? static_cast<const char*>(d.initial.get()) + f.offset : nullptr;
  return !f.omitted(member, Omit::IfDefault, initial);
}

}  // namespace qv::codec
