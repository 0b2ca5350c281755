#pragma once
// The semantic check of a definition that was read: every section and every block, never stopping at
// the first problem. The lines come in a fixed order: app id, name, state_migrate, assets, permissions
// and opens, storage and agent, shortcuts and translations, worker, sources and streams, client, then
// the UI trees with their expressions.

#include "contract/definition/app_definition.h"
#include "contract/validation/check_context.h"
#include "contract/validation/definition_slots.h"

namespace qv::validation {

DefinitionCheckReport validate_app_definition(const def::AppDefinition& definition);
// The same with the definition's `collect_actions` gathered once by the caller.
DefinitionCheckReport validate_app_definition(const def::AppDefinition& definition,
                                              const std::vector<ActionEntry>& actions);
// The same appending to the report of `cx`, so that later checks can share the context.
void validate_app_definition(CheckContext& cx, const std::vector<ActionEntry>& actions);

// The sections of the driver that belong to the definition root.
void check_root(CheckContext& cx);
// The UI trees, their action lists, value slots and expressions.
void check_ui_trees(CheckContext& cx, const std::vector<ActionEntry>& actions);

}  // namespace qv::validation
