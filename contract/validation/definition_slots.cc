/*
 * Finds the places in a definition that hold actions or bindings and pairs each with its JSON
 * Pointer path. The visiting functions do the walking; the collecting ones copy the paths they are
 * shown but keep pointers into the definition, so it must outlive their entries unchanged. Value
 * slots all come through each_slot, and filters for core actions, single-action bindings and
 * evaluable kinds narrow what the callers see. Conditions of `when` blocks take their own route:
 * two walks of the trees, then a depth count over the collected paths.
 */
#include "contract/validation/definition_slots.h"

#include <type_traits>
#include <unordered_set>

#include "contract/definition/block_walk.h"
#include "contract/validation/block_slots.h"
#include "contract/validation/path_trie.h"
#include "contract/validation/walk_lists.h"

namespace qv::validation {
namespace {

using def::Action;
using def::Actions;
using def::Binding;

void each_tree(const def::AppDefinition& d, std::optional<BlockSlot::Kind> kind, const SlotVisitor& visit) {
  walk_block_slots_of(d.ui, "/ui", kind, visit);
  if (d.settings) walk_block_slots_of(d.settings->ui, "/settings/ui", kind, visit);
}

void append(std::vector<BindingEntry>& out, std::string path, const Binding* b) {
  out.push_back(BindingEntry{std::move(path), b});
}

}  // namespace

void each_action_slot(const def::AppDefinition& definition, const ActionSlotVisitor& visit) {
  each_tree(definition, BlockSlot::Kind::Action, [&](const std::string& p, const BlockSlot& s) {
    if (s.kind == BlockSlot::Kind::Action && s.actions != nullptr) visit(p, *s.actions);
  });
}

std::vector<ActionEntry> collect_action_slots(const def::AppDefinition& definition) {
  std::vector<ActionEntry> out;
  each_action_slot(definition, [&](const std::string& p, const Actions& a) { out.push_back(ActionEntry{p, &a}); });
  return out;
}

std::vector<ActionEntry> collect_actions(const def::AppDefinition& definition) {
  std::vector<ActionEntry> out;
  each_action_slot(definition, [&](const std::string& p, const Actions& a) {
    if (is_core_action_value(a)) out.push_back(ActionEntry{p, &a});
  });
  if (definition.client) {
    // Bound by reference because the entry keeps the address of the stored value; a copy would be
    // gone after the iteration. The key is escaped so that a slash in it stays one path token:
    // "a/b" gives "/client/commands/a~1b".
    for (const auto& [key, actions] : definition.client->commands) {
      out.push_back(ActionEntry{"/client/commands/" + def::escape_pointer_token(key), &actions});
    }
  }
  if (definition.shortcuts) {
    for (std::size_t i = 0; i < definition.shortcuts->size(); ++i) {
      out.push_back(ActionEntry{"/shortcuts/" + std::to_string(i) + "/action", &(*definition.shortcuts)[i].action});
    }
  }
  return out;
}

// Worker steps in client commands and shortcuts count as well, since collect_actions adds both, so
// one there also makes strip_worker_for_device keep the worker section.
bool ui_has_worker_action(const def::AppDefinition& definition) {
  for (const ActionEntry& e : collect_actions(definition)) {
    const auto* list = std::get_if<std::vector<Action>>(e.actions);
    if (list == nullptr) continue;
    for (const Action& step : *list) {
      if (std::holds_alternative<def::WorkerAction>(step)) return true;
    }
  }
  return false;
}

std::vector<std::pair<std::string, const Binding*>> action_binding_slots(const Action& action) {
  std::vector<std::pair<std::string, const Binding*>> out;
  // The path is built here and owned by the entry, while the binding pointer leads into `action`,
  // which must outlive the result.
  each_action_binding(action, [&](const Binding& b, auto path) { out.emplace_back(path(), &b); });
  return out;
}

// The empty action visitor makes each_slot ask the walk for value slots alone.
void each_value_slot(const def::AppDefinition& definition, const BindingVisitor& visit) {
  each_slot(definition, ActionSlotVisitor(), visit);
}

void each_slot(const def::AppDefinition& definition, const ActionSlotVisitor& action, const BindingVisitor& visit) {
  // One callback serves both trees. It tests `action` before use because calling an empty
  // std::function throws std::bad_function_call.
  const SlotVisitor keep = [&](const std::string& p, const BlockSlot& s) {
    if (s.kind == BlockSlot::Kind::Value) {
      if (s.binding != nullptr) visit(p, *s.binding);
    } else if (action && s.actions != nullptr) {
      action(p, *s.actions);
    }
  };
  // Without an action visitor only the value slots are needed.
  const std::optional<BlockSlot::Kind> kind =
      action ? std::nullopt : std::optional<BlockSlot::Kind>(BlockSlot::Kind::Value);
  walk_block_slots_of(definition.ui, "/ui", kind, keep);
  if (definition.settings) {
    if (definition.settings->available) visit("/settings/available", *definition.settings->available);
    walk_block_slots_of(definition.settings->ui, "/settings/ui", kind, keep);
  }
  if (definition.window_title) {
    visit("/window_title/title", definition.window_title->title);
    if (definition.window_title->meta) visit("/window_title/meta", *definition.window_title->meta);
  }
  if (definition.storage) {
    const auto& entries = definition.storage->entries;
    for (std::size_t n = 0; n < entries.size(); ++n) {
      // Skipped entries still advance `n`, so the path names the real position: if only the third
      // entry has bound choices, the one path visited is "/storage/entries/2/choices".
      if (!entries[n].choices) continue;
      // A literal list of choices is kept as a list, not as a binding; only a bound one is a slot.
      if (const auto* b = std::get_if<Binding>(&*entries[n].choices)) {
        visit("/storage/entries/" + std::to_string(n) + "/choices", *b);
      }
    }
  }
}

std::vector<BindingEntry> definition_binding_slots(const def::AppDefinition& definition) {
  std::vector<BindingEntry> out;
  each_value_slot(definition, [&](std::string_view p, const Binding& b) { append(out, std::string(p), &b); });
  return out;
}

std::vector<BindingEntry> collect_value_slots(const def::AppDefinition& definition) {
  return definition_binding_slots(definition);
}

// The kinds are listed one by one, so a kind added later stays out of each_binding's filtered
// groups and the `when` conditions until it is named here.
bool is_evaluable(const Binding& binding) {
  switch (binding.kind()) {
    case Binding::Kind::Literal:
    case Binding::Kind::State:
    case Binding::Kind::Expr:
      return true;
    default:
      return false;
  }
}

// `suffix` is written only when a binding is returned, so callers must check for null before
// reading it. It views string literals, which stay valid after the return.
const Binding* single_action_binding(const Actions& a, std::string_view& suffix) {
  if (const auto* save = std::get_if<def::SaveFileAction>(&a)) {
    suffix = "/save_file/suggested_name";
    return &save->save_file->suggested_name;
  }
  if (const auto* open = std::get_if<def::OpenUrlAction>(&a)) {
    suffix = "/open_url";
    return &open->open_url;
  }
  if (const auto* copy = std::get_if<def::CopyTextAction>(&a)) {
    suffix = "/copy_text";
    return &copy->copy_text;
  }
  // The "/0" in the suffixes is the index of the only step. A list of two or more steps gives null
  // even when its first step saves a file or copies text.
  if (const auto* list = std::get_if<std::vector<Action>>(&a); list != nullptr && list->size() == 1) {
    if (const auto* one_save = std::get_if<def::SaveFileAction>(&(*list)[0])) {
      suffix = "/0/save_file/suggested_name";
      return &one_save->save_file->suggested_name;
    }
    if (const auto* one_copy = std::get_if<def::CopyTextAction>(&(*list)[0])) {
      suffix = "/0/copy_text";
      return &one_copy->copy_text;
    }
  }
  return nullptr;
}

void each_binding(const def::AppDefinition& definition, const BindingVisitor& visit) {
  each_binding(
      definition,
      [&] {
        each_value_slot(definition, [&](std::string_view p, const Binding& b) {
          if (is_evaluable(b)) visit(p, b);
        });
      },
      [&] {
        // One buffer is refilled for every slot, so a visitor that keeps the path must copy it. A
        // slot at "/ui/on_press" holding a one-step copy_text list is reported as
        // "/ui/on_press/0/copy_text".
        std::string path;
        each_action_slot(definition, [&](const std::string& p, const Actions& a) {
          std::string_view suffix;
          const Binding* b = single_action_binding(a, suffix);
          if (b == nullptr || !is_evaluable(*b)) return;
          path.assign(p);
          path += suffix;
          visit(path, *b);
        });
      },
      visit);
}

// Fixes the order of the whole visit: value slots, client inputs, action slots, shortcuts. The two
// callbacks must do their own is_evaluable filtering, since nothing here checks what they visit.
void each_binding(const def::AppDefinition& definition, const std::function<void()>& value_slots,
                  const std::function<void()>& action_slots, const BindingVisitor& visit) {
  value_slots();
  if (definition.client) {
    // Client inputs are passed on whatever their kind, without the is_evaluable test that the
    // shortcuts get below.
    for (const auto& [key, b] : definition.client->inputs) visit("/client/inputs/" + def::escape_pointer_token(key), b);
  }
  action_slots();
  if (definition.shortcuts) {
    for (std::size_t i = 0; i < definition.shortcuts->size(); ++i) {
      const auto* open = std::get_if<def::OpenUrlAction>(&(*definition.shortcuts)[i].action);
      if (open != nullptr && is_evaluable(open->open_url)) {
        visit("/shortcuts/" + std::to_string(i) + "/action/open_url", open->open_url);
      }
    }
  }
}

std::vector<BindingEntry> collect_bindings(const def::AppDefinition& definition) {
  std::vector<BindingEntry> out;
  each_binding(definition, [&](std::string_view p, const Binding& b) { append(out, std::string(p), &b); });
  return out;
}

std::vector<std::pair<std::size_t, const def::Shortcut*>> shortcuts_with_open_url(
    const def::AppDefinition& definition) {
  std::vector<std::pair<std::size_t, const def::Shortcut*>> out;
  if (!definition.shortcuts) return out;
  for (std::size_t i = 0; i < definition.shortcuts->size(); ++i) {
    const def::Shortcut& s = (*definition.shortcuts)[i];
    // The index is stored because the result has gaps: with open_url at positions 0 and 2 the
    // entries carry 0 and 2, which still fit "/shortcuts/<i>" paths.
    if (std::holds_alternative<def::OpenUrlAction>(s.action)) out.emplace_back(i, &s);
  }
  return out;
}

std::vector<WhenConditionEntry> collect_when_conditions_with_depth(const def::AppDefinition& definition) {
  // Template paths are gathered in a full walk of their own, so the test in the second walk does
  // not depend on whether a repeat is reached before the blocks inside it.
  std::vector<std::string> templates;
  def::walk_ui_trees(definition, [&](const std::string& p, const def::Block& b) {
    if (std::holds_alternative<def::RepeatBlock>(b)) templates.push_back(p + "/template");
  });
  PathTrie template_set;
  for (const std::string& t : templates) template_set.insert(t);
  std::vector<WhenConditionEntry> out;
  def::walk_ui_trees(definition, [&](const std::string& p, const def::Block& b) {
    const auto* when = std::get_if<def::WhenBlock>(&b);
    if (when == nullptr || !when->value || !is_evaluable(*when->value)) return;
    // With a repeat at "/ui/a" the set holds "/ui/a/template", and a `when` at or below that path
    // is left out.
    if (template_set.any_within(p)) return;
    out.push_back(WhenConditionEntry{p + "/value", p + "/child", *when->value, 0});
  });
  // Depth is counted from the kept conditions only. If a kept `when` encloses one whose value is
  // not evaluable, and that one encloses a third, the third gets depth 1, not 2.
  std::vector<std::pair<std::string, std::string>> records;
  records.reserve(out.size());
  for (const WhenConditionEntry& c : out) records.emplace_back(c.value_path, c.child_path);
  const std::vector<std::uint64_t> depths = when_nesting_counts(records);
  // Relies on the counts coming back in the order of `records`, which is the order of `out`.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].depth = depths[i];
  return out;
}

// `evaluated` is tested first, so a condition without a result holds although `value` may be null.
// There is no truthiness: the number 1 or the string "true" does not hold, and is_bool guards the
// as_bool call.
bool when_condition_holds(bool evaluated, const json::Value* value) {
  if (!evaluated) return true;
  if (value == nullptr) return false;
  return value->is_bool() && value->as_bool();
}

}  // namespace qv::validation
