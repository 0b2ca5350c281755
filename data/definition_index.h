#pragma once
// The definition index: built once per app definition and only read afterwards (it can be shared
// between threads). Every expression of the definition is compiled once and found again by the
// JSON Pointer of the slot that holds it, never by its text; next to it the tables the data
// runtime works from: the expression bindings with what each one reads, the `when` conditions,
// the sources with their load order and dependencies, and the action slots.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/actions.h"
#include "contract/definition/binding.h"
#include "contract/definition/data_source.h"
#include "data/evaluator.h"

namespace qv::def {
struct AppDefinition;
}  // namespace qv::def

namespace qv::data {

// A compiled expression, or the parser's message for a text that did not parse.
struct IndexedExpression {
  CompiledExpression compiled;  // null when the text did not parse
  std::string parse_error;
};

// One {"expr"} binding of the definition with what its text reads.
struct ExpressionBinding {
  std::string pointer;
  std::string expression;
  std::optional<std::vector<std::string>> state_keys;  // none: the whole state
  std::vector<std::string> sources;                    // ids read as $data.<id>
  std::vector<std::string> source_meta;                // ids read as $data_meta.<id>
  std::vector<std::string> storage;                    // ids read as $storage.<id>
  std::vector<std::string> storage_meta;               // ids read as $storage_meta.<id>
  bool reads_apps = false;
};

// The condition of one `when` block outside repeat templates.
struct WhenCondition {
  std::string value_pointer;  // "<when>/value"
  std::string child_pointer;  // "<when>/child"
  def::Binding condition;     // a state reference, an expression or a literal
  std::size_t level = 0;      // how many `when` blocks enclose it
};

using ExpressionMap = std::map<std::string, IndexedExpression, std::less<>>;

struct DefinitionIndex {
  ExpressionMap expressions;
  std::vector<ExpressionBinding> expression_bindings;
  std::vector<WhenCondition> conditions;
  std::map<std::string, def::SourceDecl, std::less<>> sources;
  std::vector<std::string> source_order;
  std::map<std::string, std::vector<std::string>, std::less<>> source_dependencies;
  std::map<std::string, def::Actions, std::less<>> action_slots;

  // Compiles `text` and stores it (or its parse error) under `pointer`, replacing an earlier entry.
  void add_expression(std::string pointer, std::string_view text);
};

// What the definition walks give for one definition, in walk order.
struct DefinitionWalk {
  std::vector<std::pair<std::string, std::string>> expressions;  // (pointer, text) of every expression
  std::vector<ExpressionBinding> expression_bindings;
  std::vector<WhenCondition> conditions;
  std::vector<std::string> source_order;
  std::map<std::string, std::vector<std::string>, std::less<>> source_dependencies;
  std::vector<std::pair<std::string, def::Actions>> action_slots;
};

// The index of a definition whose sources are `sources`, from its walk. Compiling never fails as a
// whole: a text that does not parse is kept as its parser message.
DefinitionIndex build_definition_index(const std::map<std::string, def::SourceDecl>& sources, DefinitionWalk walk);

// The index of a definition: every expression compiled, its expression bindings with what each
// reads, its `when` conditions, its sources in load order (all ids in key order when they depend on
// each other in a cycle) with their dependencies, and its action slots.
DefinitionIndex collect_definition_expressions(const def::AppDefinition& definition);

// One expression binding with what its text reads.
ExpressionBinding expression_binding(std::string pointer, std::string_view text);

// The sources that `source_id` reads; empty for an unknown id.
std::vector<std::string> expr_index_lookup(const DefinitionIndex& index, std::string_view source_id);

// The number of steps the core runs for the slot at `pointer`: 1 for the short form, the list's
// length, 0 for the client-side kinds; none when the index has no slot there.
std::optional<std::size_t> action_step_count(const DefinitionIndex& index, std::string_view pointer);

}  // namespace qv::data
