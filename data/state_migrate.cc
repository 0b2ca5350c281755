/*
 * Builds the new state in two passes, declared defaults overlaid with the window's values and then
 * migration expressions, which read a frozen copy so that their order cannot change a result.
 */
#include "data/state_migrate.h"

#include "data/evaluator.h"

namespace qv::data {

JsonMap apply_state_migrate(const def::AppDefinition& definition, const JsonMap& old_state) {
  JsonMap next = definition.state;
  for (const auto& [key, value] : old_state) {
    auto it = next.find(key);
    if (it != next.end()) it->second = value;
  }
  if (definition.state_migrate.empty()) return next;
  const JsonMap snapshot = next;
  const jsonata::Value snapshot_value = map_to_expression_value(snapshot);
  const jsonata::Value null_document = jsonata::from_json(json::Value());
  for (const auto& [key, text] : definition.state_migrate) {
    // Asks old_state and not next, because next already holds a default for every declared key.
    if (old_state.contains(key)) continue;
    auto compiled = compile_expression(text);
    if (!compiled) continue;
    auto result = run_expression(**compiled, Variables{{"state", snapshot_value}}, &null_document);
    if (!result) continue;
    next[key] = std::move(result).value();
  }
  return next;
}

}  // namespace qv::data
