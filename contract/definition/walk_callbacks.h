#pragma once
// Callbacks through which the definition walks gather slots and slot-dependent paths from the
// block tree: repeat template paths, the conditions of `when` blocks, the children hidden when a
// window opens, and the action and value slots reported by a slot walk.

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "contract/definition/actions.h"
#include "contract/definition/binding.h"
#include "contract/definition/block.h"
#include "platform/json/value.h"

namespace qv::def {

struct AppDefinition;

// A slot as a slot walk reports it: a value slot or an action slot.
struct SlotRef {
  enum class Kind : std::uint8_t { Value, Action };
  Kind kind = Kind::Value;
  const Binding* binding = nullptr;  // Kind::Value
  const Actions* actions = nullptr;  // Kind::Action
};

// The condition of a `when` block that does not depend on the item or the client runtime.
struct WhenCondition {
  std::string condition_path;  // "{when}/value"
  std::string child_path;      // "{when}/child"
  Binding slot;                // a state reference, an expression or a literal
  std::optional<json::Value> result;  // filled in by the caller
};

// 1. For every `repeat` block at P: "P/template".
void template_path_visitor(std::vector<std::string>& template_paths, const std::string& path, const Block& block);

// 2. For every `when` block with a `value` that is a state reference, an expression or a literal,
//    and that does not lie inside a repeat template (its path is no template path, and continues
//    none after a "/").
void when_condition_visitor(const std::unordered_set<std::string>& template_paths, std::vector<WhenCondition>& out,
                            const std::string& path, const Block& block);

// 3. The children hidden when a window opens with the initial state `state`: every tab but the
//    selected one of a `tabs` block, and the child of a collapsed `section`.
void hidden_child_visitor(const std::map<std::string, json::Value>& state, std::vector<std::string>& out,
                          const std::string& path, const Block& block);

// 4. and 5. Keep the action slots, or the value slots, of a slot walk with their paths.
void action_slot_filter(std::vector<std::pair<std::string, const Actions*>>& out, const std::string& path,
                        const SlotRef& slot);
void value_slot_filter(std::vector<std::pair<std::string, const Binding*>>& out, const std::string& path,
                       const SlotRef& slot);

// The when conditions of "/ui" and "/settings/ui" (template paths gathered first), results unset.
std::vector<WhenCondition> collect_when_conditions(const AppDefinition& definition);

// The children of "/ui" hidden when a window opens with the definition's initial state.
std::vector<std::string> collect_hidden_child_paths(const AppDefinition& definition);

}  // namespace qv::def
