/*
 * Lists the bindings of an agent section under their JSON names, and turns a shortcut modifier
 * into its display text.
 */
#include "contract/definition/agent_fields.h"

namespace qv::def {

std::vector<std::pair<std::string_view, const Binding*>> agent_binding_fields(const AgentProvider& agent) {
  std::vector<std::pair<std::string_view, const Binding*>> out = {
      {"namespace", &agent.namespace_},
      {"profile", &agent.profile},
      {"collection", &agent.collection},
      {"model_order", &agent.model_order},
      {"selected_model", &agent.selected_model},
      {"title_template", &agent.title_template},
      {"initial_instruction_template", &agent.initial_instruction_template},
      {"instructions_template", &agent.instructions_template},
  };
  // `&*` points at the binding inside the optional, so resetting that optional, like destroying
  // `agent`, leaves the returned pointer dangling.
  if (agent.attached_instructions_template) out.emplace_back("attached_instructions_template", &*agent.attached_instructions_template);
  return out;
}

std::string_view shortcut_modifier_display_name(ShortcutModifier m) {
  switch (m) {
    case ShortcutModifier::Shift:
      return "Shift";
    case ShortcutModifier::Alt:
      return "Alt";
    case ShortcutModifier::Ctrl:
      return "Ctrl";
    case ShortcutModifier::Meta:
      return "Meta";
    case ShortcutModifier::Primary:
      return "Primary";
  }
  // Reached only by a value outside the five enumerators; without a default label, compilers can
  // warn about an unhandled new one.
  return "";
}

}  // namespace qv::def
