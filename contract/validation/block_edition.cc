/*
 * Works out which block-set edition a block needs by taking the highest edition among its kind,
 * the fields it gives and its literal item data. The codec descriptions supply the editions, so
 * the functions loop over a record's fields instead of naming them. Item data is decoded into
 * typed records first, and data that does not decode raises no edition. Bound data is not looked
 * into, since its items are not in the definition.
 */
#include "contract/validation/block_edition.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/items.h"

namespace qv::validation {
namespace {

// Decodes the items and tests them with `has`, parents before children, until one matches. The
// stack holds pointers into `read`, which must stay unchanged during the walk. Pushing in reverse
// keeps document order: roots A (child A1) and B are visited as A, A1, B.
template <class F>
bool tree_items_any(const json::Value& items, F&& has) {
  if (!items.is_array()) return false;
  std::vector<def::TreeItem> read;
  if (!codec::from_value(items, read)) return false;
  std::vector<const def::TreeItem*> stack;
  for (auto it = read.rbegin(); it != read.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const def::TreeItem* item = stack.back();
    stack.pop_back();
    if (has(*item)) return true;
    for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) stack.push_back(&*it);
  }
  return false;
}

// An absent binding gives false, so a true result also allows the optional to be dereferenced.
bool is_literal(const std::optional<def::Binding>& b) { return b && b->is_literal(); }

}  // namespace

bool tree_items_have_image(const json::Value& items) {
  return tree_items_any(items, [](const def::TreeItem& i) { return i.image.has_value(); });
}

bool tree_items_have_subtitle(const json::Value& items) {
  return tree_items_any(items, [](const def::TreeItem& i) { return i.subtitle.has_value(); });
}

bool list_item_uses_dot(const json::Value& item, bool rows_layout) {
  def::ListItem read;
  if (!codec::from_value(item, read) || !read.dot) return false;
  // A plain true needs a dot only where rows are laid out, and false needs none. A dot given in
  // another form falls through and counts in any layout.
  if (const bool* flag = std::get_if<bool>(&*read.dot)) return *flag && rows_layout;
  return true;
}

bool list_items_use_dot(const json::Value& items, bool rows_layout) {
  if (!items.is_array()) return false;
  for (const json::Value& e : items.items()) {
    const json::Value* group = e.is_object() ? e.find("items") : nullptr;
    // An object with an `items` array and no `key` is a group: its members are tested, not the
    // group itself. An entry that has both is tested as an ordinary item.
    if (group != nullptr && group->is_array() && !e.contains("key")) {
      for (const json::Value& member : group->items()) {
        if (list_item_uses_dot(member, rows_layout)) return true;
      }
    } else if (list_item_uses_dot(e, rows_layout)) {
      return true;
    }
  }
  return false;
}

namespace {

template <class T>
const codec::TypeDesc& description() {
  // The null pointer carries only the type, so a description can be had without an object of T.
  return qv_describe(static_cast<const T*>(nullptr));
}

// The highest edition among the fields that `value` gives (0: none), the block set 14 fields and those
// checked apart left out.
template <class T>
std::uint32_t given_fields_edition(const T& value) {
  const codec::TypeDesc& d = description<T>();
  std::uint32_t edition = 0;
  for (const codec::FieldDesc& f : d.fields) {
    // Fields of editions 9 and 14 give 9 here, because edition 14 is skipped; with a field of
    // edition 24 added the result is 24.
    if (f.edition > edition && f.edition != kNewFieldsEdition && !f.checked_apart && codec::field_given(d, f, &value)) {
      edition = f.edition;
    }
  }
  return edition;
}

// The highest edition among the fields of literal item data read as a list of T (a list that does not
// read raises nothing).
template <class T>
std::uint32_t items_edition(const std::vector<T>& items) {
  std::uint32_t edition = 0;
  for (const T& item : items) edition = std::max(edition, given_fields_edition(item));
  return edition;
}

template <class T>
std::uint32_t literal_items_edition(const json::Value* literal) {
  std::vector<T> items;
  // Missing, bound or unreadable data gives 0, which leaves the caller's maximum as it was.
  if (literal == nullptr || !literal->is_array() || !codec::from_value(*literal, items)) return 0;
  return items_edition(items);
}

std::uint32_t tree_items_edition(const json::Value& items) {
  std::uint32_t edition = 0;
  tree_items_any(items, [&](const def::TreeItem& i) {
    edition = std::max(edition, given_fields_edition(i));
    // Returning false keeps the walk going, so nested items count towards the maximum too.
    return false;
  });
  return edition;
}

// A tree of a folder's files (`root` without `items`) is the first tree of the block set.
constexpr std::uint32_t kFileTreeEdition = 1;

}  // namespace

std::uint32_t block_required_edition(const def::Block& block) {
  return std::visit(
      [](const auto& b) -> std::uint32_t {
        using K = std::decay_t<decltype(b)>;
        using namespace def;
        std::uint32_t kind = description<K>().edition;
        if constexpr (std::is_same_v<K, TreeBlock>) {
          // A file tree starts from its own lower edition instead of the kind's; later fields it
          // gives can still raise the result below.
          if (!b.items && b.root) kind = kFileTreeEdition;
        }
        std::uint32_t edition = std::max(kind, given_fields_edition(b));
        if constexpr (std::is_same_v<K, TreeBlock>) {
          if (is_literal(b.items)) edition = std::max(edition, tree_items_edition(*b.items->literal()));
        } else if constexpr (std::is_same_v<K, ListBlock>) {
          const json::Value* lit = b.items.literal();
          // For list items only the dot is looked at, and the layout is passed along because it
          // decides whether a plain true counts.
          if (lit != nullptr && list_items_use_dot(*lit, b.layout == ListLayout::Rows)) {
            edition = std::max(edition, field_edition<ListItem>("dot"));
          }
        } else if constexpr (std::is_same_v<K, TableBlock>) {
          if (const auto* columns = std::get_if<std::vector<Column>>(&b.columns)) {
            edition = std::max(edition, items_edition(*columns));
          }
        } else if constexpr (std::is_same_v<K, ChartBlock>) {
          edition = std::max(edition, literal_items_edition<ChartSeries>(b.series.literal()));
        }
        return edition;
      },
      static_cast<const def::BlockVariant&>(block));
}

std::string block_set_line(std::string_view topic, std::uint32_t edition) {
  const std::string n = std::to_string(edition);
  return std::string(topic) + " 블록 세트 " + n + "판이라 requires.blocks가 " + n + " 이상이어야 합니다";
}

bool block_gives_fields_of(const def::Block& block, std::uint32_t edition) {
  return std::visit(
      [&](const auto& b) {
        using K = std::decay_t<decltype(b)>;
        const codec::TypeDesc& d = description<K>();
        for (const codec::FieldDesc& f : d.fields) {
          // The edition must match exactly, and unlike given_fields_edition this also counts
          // fields marked as checked apart.
          if (f.edition == edition && codec::field_given(d, f, &b)) return true;
        }
        return false;
      },
      static_cast<const def::BlockVariant&>(block));
}

}  // namespace qv::validation
