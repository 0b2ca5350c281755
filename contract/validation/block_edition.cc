#include "contract/validation/block_edition.h"

#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/items.h"

namespace qv::validation {
namespace {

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
  if (const bool* flag = std::get_if<bool>(&*read.dot)) return *flag && rows_layout;
  return true;
}

bool list_items_use_dot(const json::Value& items, bool rows_layout) {
  if (!items.is_array()) return false;
  for (const json::Value& e : items.items()) {
    const json::Value* group = e.is_object() ? e.find("items") : nullptr;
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

std::uint32_t block_required_edition(const def::Block& block) {
  return std::visit(
      [](const auto& b) -> std::uint32_t {
        using K = std::decay_t<decltype(b)>;
        using namespace def;
        if constexpr (std::is_same_v<K, SplitBlock>) {
          return 1;
        } else if constexpr (std::is_same_v<K, ChatBlock>) {
          if (b.input_header) return 68;
          if (b.loading) return 38;
          if (b.client) return 18;
          return 2;
        } else if constexpr (std::is_same_v<K, WebViewBlock> || std::is_same_v<K, ExplorerBlock>) {
          return 3;
        } else if constexpr (std::is_same_v<K, TabsBlock> || std::is_same_v<K, ToolbarBlock> ||
                             std::is_same_v<K, PropertiesBlock> || std::is_same_v<K, FeedBlock> ||
                             std::is_same_v<K, TextBlock> || std::is_same_v<K, SelectBlock> ||
                             std::is_same_v<K, ToggleBlock> || std::is_same_v<K, ButtonBlock> ||
                             std::is_same_v<K, CodeBlock> || std::is_same_v<K, ImageBlock> ||
                             std::is_same_v<K, MediaBlock>) {
          return 4;
        } else if constexpr (std::is_same_v<K, MarkdownBlock>) {
          if (b.document) return 6;
          if (b.value) return 4;
          return 1;
        } else if constexpr (std::is_same_v<K, HtmlViewBlock>) {
          return 6;
        } else if constexpr (std::is_same_v<K, MetricsBlock> || std::is_same_v<K, ButtonGridBlock>) {
          return 9;
        } else if constexpr (std::is_same_v<K, MapBlock>) {
          return 10;
        } else if constexpr (std::is_same_v<K, SandboxBlock> || std::is_same_v<K, SliderBlock> ||
                             std::is_same_v<K, ColorBlock>) {
          return 11;
        } else if constexpr (std::is_same_v<K, CanvasBlock> || std::is_same_v<K, TimelineBlock>) {
          return 12;
        } else if constexpr (std::is_same_v<K, FolderBlock>) {
          return 13;
        } else if constexpr (std::is_same_v<K, RepeatBlock> || std::is_same_v<K, TourBlock> ||
                             std::is_same_v<K, AnchorBlock>) {
          return 14;
        } else if constexpr (std::is_same_v<K, WhenBlock>) {
          return b.width_scope ? 68 : 14;
        } else if constexpr (std::is_same_v<K, DialogBlock>) {
          return b.confirm_disabled ? 67 : 14;
        } else if constexpr (std::is_same_v<K, ProgressBlock>) {
          if (b.label_position) return 68;
          if (b.warning_at || b.danger_at) return 65;
          if (b.marker || b.segments) return 64;
          return 14;
        } else if constexpr (std::is_same_v<K, NoticeBlock>) {
          return 18;
        } else if constexpr (std::is_same_v<K, StackBlock>) {
          return b.scroll_reset ? 50 : 4;
        } else if constexpr (std::is_same_v<K, SectionBlock>) {
          return b.on_move ? 66 : 4;
        } else if constexpr (std::is_same_v<K, InputBlock>) {
          if (b.max_rows) return 51;
          if (b.disabled) return 48;
          return 4;
        } else if constexpr (std::is_same_v<K, TableBlock>) {
          if (const auto* columns = std::get_if<std::vector<Column>>(&b.columns)) {
            for (const Column& c : *columns) {
              if (c.sort_field) return 62;
            }
          }
          return 4;
        } else if constexpr (std::is_same_v<K, ChartBlock>) {
          if (b.stacked || b.number_format || b.selected) return 62;
          if (const json::Value* lit = b.series.literal(); lit && lit->is_array()) {
            std::vector<ChartSeries> series;
            if (codec::from_value(*lit, series)) {
              for (const ChartSeries& s : series) {
                if (s.color) return 62;
              }
            }
          }
          return 9;
        } else if constexpr (std::is_same_v<K, TreeBlock>) {
          if (b.image_shape) return 67;
          if (!b.items) return b.root ? 1 : 4;
          if (!is_literal(b.items)) return 4;
          const json::Value& items = *b.items->literal();
          if (tree_items_have_image(items) || tree_items_have_subtitle(items)) return 67;
          return 4;
        } else if constexpr (std::is_same_v<K, ListBlock>) {
          if (const json::Value* lit = b.items.literal(); lit && list_items_use_dot(*lit, b.layout == ListLayout::Rows)) {
            return 70;
          }
          if (b.image_shape) return 67;
          if (b.current) return 50;
          if (b.selection == ListSelection::Multiple || b.on_activate) return 49;
          if (b.select_on_focus) return 44;
          if (b.group_actions) return 43;
          if (b.disabled) return 40;
          return 4;
        } else {
          return 0;
        }
      },
      static_cast<const def::BlockVariant&>(block));
}

}  // namespace qv::validation
