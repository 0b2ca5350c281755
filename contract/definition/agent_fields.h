#pragma once
// Small services over definition records that checkers and readers share: the agent section's
// value slots by name, and the display names of shortcut modifiers.

#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/declarations.h"

namespace qv::def {

// The agent section's value slots with their JSON names, in order: the eight always present, then
// "attached_instructions_template" when it is given. The pointers refer into `agent`.
std::vector<std::pair<std::string_view, const Binding*>> agent_binding_fields(const AgentProvider& agent);

// "Shift", "Alt", "Ctrl", "Meta", "Primary".
std::string_view shortcut_modifier_display_name(ShortcutModifier m);

}  // namespace qv::def
