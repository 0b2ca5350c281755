#pragma once
// The action slots and value slots of a whole definition, with their JSON Pointer paths: the UI
// trees, the settings, the window title, storage choices, client inputs and commands, shortcuts;
// the bindings inside single actions; the conditions of `when` blocks.
// Everything borrows from the definition and returns owned paths; nothing fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <utility>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/definition/block_walk.h"
#include "platform/json/value.h"

namespace qv::validation {

struct ActionEntry {
  std::string path;
  const def::Actions* actions = nullptr;
};

struct BindingEntry {
  std::string path;
  const def::Binding* binding = nullptr;
};

// Every action slot of "/ui", then of "/settings/ui", in walk order.
std::vector<ActionEntry> collect_action_slots(const def::AppDefinition& definition);

// The visiting forms of the collections below: the same entries in the same order, without copying
// the paths out (a path is valid during its call only).
using ActionSlotVisitor = std::function<void(const std::string& path, const def::Actions& actions)>;
using BindingVisitor = std::function<void(std::string_view path, const def::Binding& binding)>;
// collect_action_slots
void each_action_slot(const def::AppDefinition& definition, const ActionSlotVisitor& visit);
// definition_binding_slots
void each_value_slot(const def::AppDefinition& definition, const BindingVisitor& visit);
// Both in one walk of the slots: every slot of "/ui", "/settings/available", every slot of
// "/settings/ui", then the value slots outside the trees; each kind comes in the order of its own
// visit above (`action` may be empty).
void each_slot(const def::AppDefinition& definition, const ActionSlotVisitor& action, const BindingVisitor& value);
// collect_bindings
void each_binding(const def::AppDefinition& definition, const BindingVisitor& visit);
// The same with the bindings of the trees' slots given by the caller, who has walked them already:
// `value_slots` visits the evaluable value slots (each_value_slot's order) and `action_slots` the
// evaluable bindings of single actions (single_action_binding, each_action_slot's order), each where
// the whole visit has them.
void each_binding(const def::AppDefinition& definition, const std::function<void()>& value_slots,
                  const std::function<void()>& action_slots, const BindingVisitor& visit);

// The binding of a single save_file / open_url / copy_text action, or of a one-step list of
// save_file or copy_text, with its path below the action slot in `suffix`; null for any other value.
const def::Binding* single_action_binding(const def::Actions& actions, std::string_view& suffix);

// Whether the core runs this action value: the single set_state form, or a list without client,
// pick_files, save_file or copy_text steps.
bool is_core_action_value(const def::Actions& actions);

// The action values the core runs: of the UI trees' action slots, a single set_state and every
// list made only of core steps (a list holding client, pick_files, save_file or copy_text is
// dropped); then every client command ("/client/commands/<key>"), then every shortcut's action
// ("/shortcuts/<i>/action"), unfiltered.
std::vector<ActionEntry> collect_actions(const def::AppDefinition& definition);

// True when a list of collect_actions holds a worker step (a single form never counts).
bool ui_has_worker_action(const def::AppDefinition& definition);

// The bindings of one step, with paths relative to the step ("call/path", "call/query/a~1b").
std::vector<std::pair<std::string, const def::Binding*>> action_binding_slots(const def::Action& action);
// The same bindings in the same order, visited: `visit(binding, path)`, where `path()` builds the
// binding's path relative to the step only when it is asked for.
template <class F>
void each_action_binding(const def::Action& action, F&& visit);

// Every value slot of "/ui", then "/settings/available" and the value slots of "/settings/ui",
// then "/window_title/title" and "/window_title/meta", then "/storage/entries/<n>/choices".
std::vector<BindingEntry> definition_binding_slots(const def::AppDefinition& definition);

// The value slots gathered by the definition walks (the same list as definition_binding_slots).
std::vector<BindingEntry> collect_value_slots(const def::AppDefinition& definition);

// True for a literal, a state reference or an expression.
bool is_evaluable(const def::Binding& binding);

// Every binding the page needs computed: the evaluable value slots, every client input, the
// evaluable binding of a single save_file / open_url / copy_text action (or of a one-step list of
// save_file or copy_text), and the evaluable open_url binding of each shortcut.
std::vector<BindingEntry> collect_bindings(const def::AppDefinition& definition);

// The shortcuts whose action is the single open_url form, with their positions.
std::vector<std::pair<std::size_t, const def::Shortcut*>> shortcuts_with_open_url(const def::AppDefinition& definition);

// The condition of one `when` block outside every repeat template, with how many collected
// conditions enclose it (the walk callbacks' collection without depths is def::collect_when_conditions).
struct WhenConditionEntry {
  std::string value_path;  // "<when>/value"
  std::string child_path;  // "<when>/child"
  def::Binding binding;    // a literal, a state reference or an expression
  std::uint64_t depth = 0;  // how many of the collected `when` blocks enclose it
};

std::vector<WhenConditionEntry> collect_when_conditions_with_depth(const def::AppDefinition& definition);

// Whether a condition holds, from what evaluating it gave: no result at all (`evaluated` false)
// holds; a result without a value (`value` null) does not; a value holds when it is `true`.
bool when_condition_holds(bool evaluated, const json::Value* value);

template <class F>
void each_action_binding(const def::Action& action, F&& visit) {
  auto fixed = [](const char* p) { return [p] { return std::string(p); }; };
  std::visit(
      [&](const auto& a) {
        using K = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<K, def::SetStateAction>) {
          if (a.value) visit(*a.value, fixed("value"));
        } else if constexpr (std::is_same_v<K, def::CallAction>) {
          visit(a.call.path, fixed("call/path"));
          for (const auto& [key, b] : a.call.query) {
            visit(b, [&key = key] { return "call/query/" + def::escape_pointer_token(key); });
          }
          if (a.call.body) visit(*a.call.body, fixed("call/body"));
        } else if constexpr (std::is_same_v<K, def::SetStorageAction>) {
          if (a.set_storage.value) visit(*a.set_storage.value, fixed("set_storage/value"));
        } else if constexpr (std::is_same_v<K, def::WorkerAction>) {
          if (a.worker.args) visit(*a.worker.args, fixed("worker/args"));
        } else if constexpr (std::is_same_v<K, def::StoreAllowServerAction>) {
          visit(a.spec.server, fixed("store.allow_server/server"));
        } else if constexpr (std::is_same_v<K, def::StoreInstallAction>) {
          visit(a.spec.server, fixed("store.install/server"));
          visit(a.spec.id, fixed("store.install/id"));
          visit(a.spec.release, fixed("store.install/release"));
        } else if constexpr (std::is_same_v<K, def::StoreRemoveAction>) {
          visit(a.spec.id, fixed("store.remove/id"));
        } else if constexpr (std::is_same_v<K, def::ShellOpenAction>) {
          visit(a.spec.app_id, fixed("shell.open/app_id"));
        } else if constexpr (std::is_same_v<K, def::ShellAddShortcutAction>) {
          visit(a.spec.app_id, fixed("shell.add_shortcut/app_id"));
        } else if constexpr (std::is_same_v<K, def::SaveFileAction>) {
          visit(a.save_file->suggested_name, fixed("save_file/suggested_name"));
        }
        // refresh, shell.import_app, client, pick_files, copy_text: none.
      },
      static_cast<const def::Action::Variant&>(action));
}

}  // namespace qv::validation
