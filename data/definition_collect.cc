// The definition index of one app definition, from the definition walks.
#include <algorithm>

#include "contract/definition/app_definition.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/expression_refs.h"
#include "contract/validation/source_reads.h"
#include "data/definition_index.h"

namespace qv::data {

// Runs one collector over the text for each kind of read. An unset state_keys means the whole
// state, so it must not be treated like an empty list.
ExpressionBinding expression_binding(std::string pointer, std::string_view text) {
  ExpressionBinding b;
  b.pointer = std::move(pointer);
  b.expression = std::string(text);
  b.state_keys = validation::collect_state_refs(text);
  b.sources = validation::collect_data_refs(text);
  b.source_meta = validation::collect_data_meta_refs(text);
  b.storage = validation::collect_storage_refs(text);
  b.storage_meta = validation::collect_storage_meta_refs(text);
  b.reads_apps = validation::expr_refers_to_apps(text);
  return b;
}

DefinitionIndex collect_definition_expressions(const def::AppDefinition& definition) {
  DefinitionWalk walk;
  for (auto& entry : validation::walk_sources(definition))
    walk.expressions.emplace_back(std::move(entry.path), std::string(entry.expression));

  // Only expressions are kept; state references and literals have no text to compile or scan.
  for (auto& entry : validation::collect_bindings(definition)) {
    if (const auto* expr = std::get_if<def::ExprRef>(entry.binding))
      walk.expression_bindings.push_back(expression_binding(std::move(entry.path), expr->expr));
  }

  for (auto& c : validation::collect_when_conditions_with_depth(definition)) {
    walk.conditions.push_back(
        WhenCondition{std::move(c.value_path), std::move(c.child_path), std::move(c.binding), c.depth});
  }

  // The computed order is used only when no cycle was found.
  validation::SourceOrder order = validation::order_sources(definition);
  if (order.cycle.empty()) {
    walk.source_order = std::move(order.order);
  } else {
    // No order can satisfy a cycle, but every id is still listed, so no source is left out of the
    // load order.
    for (const auto& [id, decl] : definition.sources) walk.source_order.push_back(id);
  }
  // Each source gets an entry, even one that reads nothing, so a missing entry means an unknown
  // id.
  for (const auto& [id, decl] : definition.sources)
    walk.source_dependencies.emplace(id, validation::source_data_refs(decl));

  // Every action slot of the UI trees (client-side ones included, so that asking for their steps
  // gets its own answer), then the client commands and the shortcuts.
  for (auto& entry : validation::collect_action_slots(definition))
    walk.action_slots.emplace_back(std::move(entry.path), *entry.actions);
  // These come after the UI slots, and the index keeps the last entry for a pointer, so an action
  // here would replace a UI slot with the same path.
  for (auto& entry : validation::collect_actions(definition))
    walk.action_slots.emplace_back(std::move(entry.path), *entry.actions);

  // The walk is handed over by move and must not be used afterwards.
  return build_definition_index(definition.sources, std::move(walk));
}

}  // namespace qv::data
