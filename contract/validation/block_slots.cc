#include "contract/validation/block_slots.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/definition/block_walk.h"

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
  void action(std::string_view path, const Actions& a) {
    sink_(context_, path, BlockSlot{BlockSlot::Kind::Action, nullptr, &a});
  }

 private:
  Sink sink_;
  void* context_;
};

// How to reach the slots inside a value of one shape, made once per block kind from its description:
// a member of type Binding is a value slot, one of type Actions an action slot, and optional values,
// lists, unions and records are looked into. A record's fields are visited in its walk order, each
// only when its `walked_if` holds of the record. Blocks are not looked into: the block walk visits
// the children itself. A type met again inside itself is taken to hold no slot (none of the block
// kinds' members but the blocks themselves is recursive).
struct SlotNode {
  enum class Kind : std::uint8_t { Value, Action, Optional, List, Union, Record };
  struct Field {
    std::string_view key;
    std::size_t offset = 0;
    bool (*walked_if)(const void* record) = nullptr;
    std::unique_ptr<SlotNode> node;
  };
  Kind kind = Kind::Value;
  const codec::Shape* shape = nullptr;           // Optional, List: the accessors
  std::unique_ptr<SlotNode> inner;               // Optional, List
  const codec::TypeDesc* desc = nullptr;         // Union
  // Union, by alternative: how to reach it and the slots inside (null: it holds none).
  std::vector<const void* (*)(const void* obj)> alternative_of;
  std::vector<std::unique_ptr<SlotNode>> alternatives;
  std::vector<Field> fields;                     // Record: the fields that hold slots, in walk order
};

std::unique_ptr<SlotNode> slot_node(const codec::Shape& shape, std::vector<const codec::TypeDesc*>& open);

std::unique_ptr<SlotNode> slot_node_of(const codec::TypeDesc& d, std::vector<const codec::TypeDesc*>& open) {
  static const codec::TypeDesc& binding = qv_describe(static_cast<const Binding*>(nullptr));
  static const codec::TypeDesc& actions = qv_describe(static_cast<const Actions*>(nullptr));
  static const codec::TypeDesc& block = qv_describe(static_cast<const def::Block*>(nullptr));
  auto node = std::make_unique<SlotNode>();
  if (&d == &binding) return node;
  if (&d == &actions) {
    node->kind = SlotNode::Kind::Action;
    return node;
  }
  if (&d == &block || std::find(open.begin(), open.end(), &d) != open.end()) return nullptr;
  open.push_back(&d);
  if (d.kind == codec::DescKind::Record) {
    node->kind = SlotNode::Kind::Record;
    for (std::size_t w = 0; w < d.fields.size(); ++w) {
      const codec::FieldDesc& f = d.fields[d.walk_order.empty() ? w : d.walk_order[w]];
      if (f.shape == nullptr) continue;
      if (auto inner = slot_node(*f.shape(), open))
        node->fields.push_back(SlotNode::Field{f.key, f.offset, f.walked_if, std::move(inner)});
    }
    if (node->fields.empty()) node.reset();
  } else if (d.kind == codec::DescKind::Union) {
    node->kind = SlotNode::Kind::Union;
    node->desc = &d;
    bool any = false;
    for (const codec::VariantDesc& v : d.variants) {
      if (v.shape == nullptr || v.get == nullptr) continue;
      if (v.alt >= node->alternatives.size()) {
        node->alternatives.resize(v.alt + 1);
        node->alternative_of.resize(v.alt + 1);
      }
      if (node->alternatives[v.alt] != nullptr) continue;
      node->alternatives[v.alt] = slot_node(*v.shape(), open);
      node->alternative_of[v.alt] = v.get;
      any = any || node->alternatives[v.alt] != nullptr;
    }
    if (!any) node.reset();
  } else {
    node.reset();
  }
  open.pop_back();
  return node;
}

std::unique_ptr<SlotNode> slot_node(const codec::Shape& shape, std::vector<const codec::TypeDesc*>& open) {
  using K = codec::Shape::Kind;
  if (shape.kind == K::Described) return shape.desc != nullptr ? slot_node_of(*shape.desc(), open) : nullptr;
  if ((shape.kind == K::Optional && shape.value != nullptr) ||
      (shape.kind == K::List && shape.size != nullptr && shape.element != nullptr)) {
    auto inner = slot_node(*shape.inner(), open);
    if (!inner) return nullptr;
    auto node = std::make_unique<SlotNode>();
    node->kind = shape.kind == K::Optional ? SlotNode::Kind::Optional : SlotNode::Kind::List;
    node->shape = &shape;
    node->inner = std::move(inner);
    return node;
  }
  return nullptr;
}

// Hands the slots of the value at `obj` (reached through `node`) to `s`; `path` holds the path of the
// value below its block ("" for the block itself) and is given back as it came.
void list_node(const SlotNode& node, const void* obj, std::string& path, SlotList& s) {
  switch (node.kind) {
    case SlotNode::Kind::Value:
      s.value(path, *static_cast<const Binding*>(obj));
      return;
    case SlotNode::Kind::Action:
      s.action(path, *static_cast<const Actions*>(obj));
      return;
    case SlotNode::Kind::Optional:
      if (const void* v = node.shape->value(obj)) list_node(*node.inner, v, path, s);
      return;
    case SlotNode::Kind::List: {
      const std::size_t size = path.size();
      for (std::size_t i = 0, n = node.shape->size(obj); i < n; ++i) {
        path += '/';
        path += std::to_string(i);
        list_node(*node.inner, node.shape->element(obj, i), path, s);
        path.resize(size);
      }
      return;
    }
    case SlotNode::Kind::Union: {
      const std::size_t i = node.desc->index_of(obj);
      if (i < node.alternatives.size() && node.alternatives[i])
        list_node(*node.alternatives[i], node.alternative_of[i](obj), path, s);
      return;
    }
    case SlotNode::Kind::Record: {
      const std::size_t size = path.size();
      for (const SlotNode::Field& f : node.fields) {
        if (f.walked_if != nullptr && !f.walked_if(obj)) continue;
        if (size != 0) path += '/';
        path += f.key;
        list_node(*f.node, static_cast<const char*>(obj) + f.offset, path, s);
        path.resize(size);
      }
      return;
    }
  }
}

template <class K>
const SlotNode* kind_slots() {
  static const std::unique_ptr<SlotNode> node = [] {
    std::vector<const codec::TypeDesc*> open;
    return slot_node_of(qv_describe(static_cast<const K*>(nullptr)), open);
  }();
  return node.get();
}

void list_slots(const def::Block& block, SlotList& s) {
  std::visit(
      [&](const auto& b) {
        if (const SlotNode* node = kind_slots<std::decay_t<decltype(b)>>()) {
          std::string path;
          list_node(*node, &b, path, s);
        }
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
