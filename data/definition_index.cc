/*
 * Turns the lists gathered by a definition walk into tables keyed by pointer or source id, and
 * answers small lookups on them. Expressions are compiled while the index is built, so a text that
 * does not parse shows up as a stored message and never stops the build.
 */
#include "data/definition_index.h"

namespace qv::data {

void DefinitionIndex::add_expression(std::string pointer, std::string_view text) {
  IndexedExpression entry;
  auto compiled = compile_expression(text);
  // Exactly one of the two fields is filled; the other keeps its default.
  if (compiled) entry.compiled = std::move(*compiled);
  else entry.parse_error = std::move(compiled).error();
  expressions.insert_or_assign(std::move(pointer), std::move(entry));
}

DefinitionIndex build_definition_index(const std::map<std::string, def::SourceDecl>& sources, DefinitionWalk walk) {
  DefinitionIndex index;
  for (auto& [pointer, text] : walk.expressions) index.add_expression(std::move(pointer), text);
  index.expression_bindings = std::move(walk.expression_bindings);
  index.conditions = std::move(walk.conditions);
  // Both maps sort by key, so each source belongs at the end and the hint spares a search.
  for (const auto& [id, decl] : sources) index.sources.emplace_hint(index.sources.end(), id, decl);
  index.source_order = std::move(walk.source_order);
  index.source_dependencies = std::move(walk.source_dependencies);
  for (auto& [pointer, actions] : walk.action_slots) index.action_slots.insert_or_assign(std::move(pointer), std::move(actions));
  return index;
}

std::vector<std::string> expr_index_lookup(const DefinitionIndex& index, std::string_view source_id) {
  auto it = index.source_dependencies.find(source_id);
  if (it == index.source_dependencies.end()) return {};
  return it->second;
}

std::optional<std::size_t> action_step_count(const DefinitionIndex& index, std::string_view pointer) {
  auto it = index.action_slots.find(pointer);
  if (it == index.action_slots.end()) return std::nullopt;
  const def::Actions& actions = it->second;
  // Valid step numbers run from 0 to one below this count.
  switch (actions.kind()) {
    case def::Actions::Kind::One: return 1;
    case def::Actions::Kind::Many: return std::get<std::vector<def::Action>>(actions).size();
    default: return 0;
  }
}

}  // namespace qv::data
