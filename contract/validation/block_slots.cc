#include "contract/validation/block_slots.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/definition/block_walk.h"
#include "contract/definition/tab.h"

namespace qv::validation {
namespace {

using def::Actions;
using def::Binding;

// Hands the slots of one block, with their paths relative to the block, to a sink.
class SlotList {
 public:
  using Sink = void (*)(void* context, std::string_view relative, const BlockSlot& slot);
  SlotList(Sink sink, void* context) : sink_(sink), context_(context) {}

  void value(std::string_view path, const Binding& b) { sink_(context_, path, BlockSlot{BlockSlot::Kind::Value, &b, nullptr}); }
  void value(std::string_view path, const std::optional<Binding>& b) {
    if (b) value(path, *b);
  }
  void action(std::string_view path, const Actions& a) {
    sink_(context_, path, BlockSlot{BlockSlot::Kind::Action, nullptr, &a});
  }
  void action(std::string_view path, const std::optional<Actions>& a) {
    if (a) action(path, *a);
  }

  // "<list>/<i>/<field>", built in place: the list and field names are the short ones of this file.
  struct Place {
    char text[96];
    std::size_t size = 0;
    operator std::string_view() const { return std::string_view(text, size); }
  };
  static Place at(std::string_view list, std::size_t i, std::string_view field) {
    Place p;
    assert(list.size() + field.size() + 22 <= sizeof p.text);
    char digits[20];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + i % 10);
      i /= 10;
    } while (i != 0);
    std::memcpy(p.text, list.data(), list.size());
    p.size = list.size();
    p.text[p.size++] = '/';
    while (n != 0) p.text[p.size++] = digits[--n];
    p.text[p.size++] = '/';
    std::memcpy(p.text + p.size, field.data(), field.size());
    p.size += field.size();
    return p;
  }

  // "<list>/<i>/on_select", then "<list>/<i>/confirm/body" when the entry's confirmation has a body.
  void menu(std::string_view list, const std::vector<def::ItemMenuEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      action(at(list, i, "on_select"), entries[i].on_select);
      if (entries[i].confirm) value(at(list, i, "confirm/body"), entries[i].confirm->body);
    }
  }
  void item_menu(const std::optional<std::vector<def::ItemMenuEntry>>& entries) {
    if (entries) menu("item_menu", *entries);
  }

 private:
  Sink sink_;
  void* context_;
};

void list_slots(const def::Block& block, SlotList& s) {
  std::visit(
      [&](const auto& b) {
        using K = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<K, def::RepeatBlock>) {
          s.value("items", b.items);
          s.value("follow_key", b.follow_key);
        } else if constexpr (std::is_same_v<K, def::WhenBlock>) {
          s.value("value", b.value);
        } else if constexpr (std::is_same_v<K, def::DialogBlock>) {
          s.value("open", b.open);
          s.value("title", b.title);
          s.value("close_label", b.close_label);
          s.value("cancel_label", b.cancel_label);
          s.action("on_confirm", b.on_confirm);
          s.value("confirm_disabled", b.confirm_disabled);
          s.action("on_close", b.on_close);
        } else if constexpr (std::is_same_v<K, def::TourBlock>) {
          s.value("open", b.open);
          s.value("step", b.step);
          for (std::size_t i = 0; i < b.steps.size(); ++i) {
            s.value(SlotList::at("steps", i, "title"), b.steps[i].title);
            s.value(SlotList::at("steps", i, "body"), b.steps[i].body);
          }
          if (b.labels) {
            s.value("labels/previous", b.labels->previous);
            s.value("labels/next", b.labels->next);
            s.value("labels/done", b.labels->done);
            s.value("labels/skip", b.labels->skip);
          }
          s.action("on_step", b.on_step);
          s.action("on_close", b.on_close);
        } else if constexpr (std::is_same_v<K, def::ProgressBlock>) {
          s.value("value", b.value);
          s.value("label", b.label);
          s.value("marker", b.marker);
        } else if constexpr (std::is_same_v<K, def::CanvasBlock>) {
          s.value("surface", b.surface);
          s.value("loading", b.loading);
          s.value("aspect_ratio", b.aspect_ratio);
          s.value("description", b.description);
          s.action("on_pointer", b.on_pointer);
        } else if constexpr (std::is_same_v<K, def::TimelineBlock>) {
          s.value("viewport", b.viewport);
          s.action("on_viewport", b.on_viewport);
          s.value("duration", b.duration);
          s.value("position", b.position);
          s.value("tracks", b.tracks);
          s.value("markers", b.markers);
          s.value("ticks", b.ticks);
          s.value("selection", b.selection);
          s.value("snap", b.snap);
          s.value("off_days", b.off_days);
          s.action("on_seek", b.on_seek);
          s.action("on_select", b.on_select);
          s.action("on_edit", b.on_edit);
        } else if constexpr (std::is_same_v<K, def::SandboxBlock> || std::is_same_v<K, def::MarkdownBlock> ||
                             std::is_same_v<K, def::HtmlViewBlock> || std::is_same_v<K, def::CodeBlock>) {
          s.value("value", b.value);
        } else if constexpr (std::is_same_v<K, def::SliderBlock>) {
          s.value("value", b.value);
          s.action("on_change", b.on_change);
          s.value("label", b.label);
        } else if constexpr (std::is_same_v<K, def::ColorBlock>) {
          s.value("value", b.value);
          s.value("disabled", b.disabled);
          s.action("on_change", b.on_change);
          s.value("label", b.label);
        } else if constexpr (std::is_same_v<K, def::TreeBlock>) {
          if (b.items) {
            s.value("items", *b.items);
            s.value("empty_text", b.empty_text);
            s.action("on_select", b.on_select);
            s.action("on_check", b.on_check);
            s.action("on_edit", b.on_edit);
            s.action("on_edit_cancel", b.on_edit_cancel);
            s.action("on_move", b.on_move);
          }
          s.item_menu(b.item_menu);
        } else if constexpr (std::is_same_v<K, def::FolderBlock>) {
          s.action("on_select", b.on_select);
        } else if constexpr (std::is_same_v<K, def::ChatBlock>) {
          s.value("loading", b.loading);
        } else if constexpr (std::is_same_v<K, def::StackBlock>) {
          s.value("scroll_reset", b.scroll_reset);
        } else if constexpr (std::is_same_v<K, def::TabsBlock>) {
          for (std::size_t i = 0; i < b.tabs.size(); ++i) s.value(SlotList::at("tabs", i, "label"), b.tabs[i].label);
        } else if constexpr (std::is_same_v<K, def::SectionBlock>) {
          s.value("title", b.title);
          s.value("meta", b.meta);
          if (b.menu) s.menu("menu", *b.menu);
          s.value("editing", b.editing);
          s.action("on_edit", b.on_edit);
          s.action("on_edit_cancel", b.on_edit_cancel);
          s.action("on_move", b.on_move);
        } else if constexpr (std::is_same_v<K, def::ListBlock>) {
          s.value("items", b.items);
          s.value("selected", b.selected);
          s.value("current", b.current);
          s.value("disabled", b.disabled);
          s.action("on_select", b.on_select);
          s.action("on_activate", b.on_activate);
          s.action("on_remove", b.on_remove);
          if (b.group_actions) {
            for (std::size_t i = 0; i < b.group_actions->size(); ++i) {
              s.action(SlotList::at("group_actions", i, "on_click"), (*b.group_actions)[i].on_click);
            }
          }
          s.item_menu(b.item_menu);
        } else if constexpr (std::is_same_v<K, def::TableBlock>) {
          s.value("rows", b.rows);
          if (const auto* columns = std::get_if<Binding>(&b.columns)) s.value("columns", *columns);
          s.value("selected", b.selected);
          s.action("on_select", b.on_select);
          s.item_menu(b.item_menu);
        } else if constexpr (std::is_same_v<K, def::PropertiesBlock>) {
          for (std::size_t i = 0; i < b.fields.size(); ++i) {
            s.value(SlotList::at("fields", i, "label"), b.fields[i].label);
            s.value(SlotList::at("fields", i, "value"), b.fields[i].value);
          }
        } else if constexpr (std::is_same_v<K, def::FeedBlock>) {
          s.value("entries", b.entries);
          s.action("on_select", b.on_select);
          s.item_menu(b.item_menu);
        } else if constexpr (std::is_same_v<K, def::TextBlock>) {
          s.value("value", b.value);
          s.action("on_click", b.on_click);
          s.action("on_double_click", b.on_double_click);
        } else if constexpr (std::is_same_v<K, def::InputBlock>) {
          s.value("options", b.options);
          s.value("read_only", b.read_only);
          s.value("disabled", b.disabled);
          s.value("min", b.min);
          s.value("max", b.max);
          s.value("step", b.step);
          s.value("focus", b.focus);
          s.action("on_cancel", b.on_cancel);
          s.value("value", b.value);
          s.action("on_change", b.on_change);
          s.value("label", b.label);
          s.value("placeholder", b.placeholder);
          s.action("on_submit", b.on_submit);
        } else if constexpr (std::is_same_v<K, def::SelectBlock>) {
          s.value("value", b.value);
          s.value("options", b.options);
          s.action("on_change", b.on_change);
          s.value("label", b.label);
          s.value("placeholder", b.placeholder);
          s.value("disabled", b.disabled);
        } else if constexpr (std::is_same_v<K, def::ToggleBlock>) {
          s.value("value", b.value);
          s.action("on_change", b.on_change);
          s.value("label", b.label);
          s.value("disabled", b.disabled);
        } else if constexpr (std::is_same_v<K, def::NoticeBlock>) {
          s.value("message", b.message);
          s.value("error_id", b.error_id);
          for (std::size_t i = 0; i < b.actions.size(); ++i) {
            s.value(SlotList::at("actions", i, "label"), b.actions[i].label);
            s.action(SlotList::at("actions", i, "on_click"), b.actions[i].on_click);
          }
        } else if constexpr (std::is_same_v<K, def::ButtonBlock>) {
          s.value("pressed", b.pressed);
          s.value("label", b.label);
          if (!b.variant.is_literal()) s.value("variant", b.variant);
          s.value("description", b.description);
          s.value("icon", b.icon);
          s.value("prefix", b.prefix);
          s.action("on_click", b.on_click);
          if (b.confirm) s.value("confirm/body", b.confirm->body);
          s.value("disabled", b.disabled);
        } else if constexpr (std::is_same_v<K, def::ImageBlock> || std::is_same_v<K, def::MediaBlock>) {
          s.value("src", b.src);
        } else if constexpr (std::is_same_v<K, def::MetricsBlock>) {
          s.value("items", b.items);
        } else if constexpr (std::is_same_v<K, def::ButtonGridBlock>) {
          s.value("buttons", b.buttons);
          s.action("on_press", b.on_press);
        } else if constexpr (std::is_same_v<K, def::ChartBlock>) {
          s.value("series", b.series);
          s.value("selected", b.selected);
          s.action("on_select", b.on_select);
        } else if constexpr (std::is_same_v<K, def::MapBlock>) {
          s.value("points", b.points);
          s.action("on_select", b.on_select);
        }
        // anchor, split, web_view, explorer, toolbar: no slots.
      },
      static_cast<const def::BlockVariant&>(block));
}

}  // namespace

std::vector<SlotEntry> block_slots(const def::Block& block) {
  std::vector<SlotEntry> out;
  SlotList s(
      [](void* context, std::string_view relative, const BlockSlot& slot) {
        static_cast<std::vector<SlotEntry>*>(context)->push_back(SlotEntry{std::string(relative), slot});
      },
      &out);
  list_slots(block, s);
  return out;
}

namespace {

// The slots of the gathered trees, recorded by the first walk of each tree and replayed by the later
// ones while the gathering lives (the upload check walks the slots of each tree several times). Each
// slot names its block's path, held by the gathering, and its own path below the block, kept in one
// text.
struct RecordedSlot {
  const std::string* block_path = nullptr;
  std::size_t relative_at = 0;  // the slot's path below the block: text[relative_at, relative_at + relative_size)
  std::size_t relative_size = 0;
  BlockSlot slot;
};
struct RecordedTree {
  const def::Block* root = nullptr;
  std::string path;
  std::string text;
  std::vector<RecordedSlot> slots;
};
using RecordedTrees = std::vector<std::unique_ptr<RecordedTree>>;

const RecordedTree& recorded(const def::GatheredUiTrees& g, const def::Block& block, const std::string& path) {
  if (!g.recorded) g.recorded = std::make_shared<RecordedTrees>();
  auto& trees = *std::static_pointer_cast<RecordedTrees>(g.recorded);
  for (const auto& t : trees)
    if (t->root == &block && t->path == path) return *t;
  auto t = std::make_unique<RecordedTree>();
  t->root = &block;
  t->path = path;
  struct Context {
    RecordedTree* tree;
    const std::string* block_path = nullptr;
  } context{t.get()};
  SlotList s(
      [](void* raw, std::string_view relative, const BlockSlot& slot) {
        auto* c = static_cast<Context*>(raw);
        const std::size_t at = c->tree->text.size();
        c->tree->text += relative;
        c->tree->slots.push_back(RecordedSlot{c->block_path, at, relative.size(), slot});
      },
      &context);
  // The tree's entries in the gathering (the caller knows it holds this root): a root's subtree is
  // the run of entries up to its end, in walk order.
  const auto& entries = g.entries();
  for (std::size_t i = 0; i < entries.size(); i = entries[i].end) {
    if (entries[i].block != &block || entries[i].path != path) continue;
    for (std::size_t k = i; k < entries[i].end; ++k) {
      context.block_path = &entries[k].path;
      list_slots(*entries[k].block, s);
    }
    break;
  }
  trees.push_back(std::move(t));
  return *trees.back();
}

void walk_slots_of_tree(const def::Block& block, std::string path, const SlotVisitor& visit);

}  // namespace

void walk_block_slots(const def::Block& block, std::string path, const SlotVisitor& visit) {
  walk_block_slots_of(block, std::move(path), std::nullopt, visit);
}

void walk_block_slots_of(const def::Block& block, std::string path, std::optional<BlockSlot::Kind> kind,
                         const SlotVisitor& visit) {
  if (const def::GatheredUiTrees* g = def::active_gathered_ui_trees(); g != nullptr && g->holds_root(block, path)) {
    const RecordedTree& tree = recorded(*g, block, path);
    std::string full;
    const std::string* block_path = nullptr;
    std::size_t base = 0;
    for (const RecordedSlot& r : tree.slots) {
      if (kind && r.slot.kind != *kind) continue;
      if (r.block_path != block_path) {
        full.assign(*r.block_path);
        full += '/';
        base = full.size();
        block_path = r.block_path;
      }
      full.resize(base);
      full.append(tree.text, r.relative_at, r.relative_size);
      visit(full, r.slot);
    }
    return;
  }
  if (!kind) return walk_slots_of_tree(block, std::move(path), visit);
  walk_slots_of_tree(block, std::move(path), [&](const std::string& p, const BlockSlot& slot) {
    if (slot.kind == *kind) visit(p, slot);
  });
}

namespace {

void walk_slots_of_tree(const def::Block& block, std::string path, const SlotVisitor& visit) {
  // The block walk visits a parent before its children, so each block's own slots come before
  // those of its children. Each slot's path is built in one reused buffer.
  struct Context {
    const SlotVisitor* visit;
    std::string full;
    std::size_t base = 0;
  } context{&visit, {}, 0};
  SlotList s(
      [](void* raw, std::string_view relative, const BlockSlot& slot) {
        auto* c = static_cast<Context*>(raw);
        c->full.resize(c->base);
        c->full += relative;
        (*c->visit)(c->full, slot);
      },
      &context);
  def::walk_blocks(block, std::move(path), [&](const std::string& p, const def::Block& b) {
    context.full.assign(p);
    context.full += '/';
    context.base = context.full.size();
    list_slots(b, s);
  });
}

}  // namespace

}  // namespace qv::validation
