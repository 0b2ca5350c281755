#pragma once
// Small definition indexes built by hand for the tests of this folder.

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "data/definition_index.h"
#include "platform/json/reader.h"

namespace qv::data::testing {

inline def::Binding binding(std::string_view json_text) {
  def::Binding b;
  if (auto r = codec::from_text(json_text, b); !r) throw std::runtime_error(r.error().text());
  return b;
}

inline json::Value json_of(std::string_view text) { return json::parse(text).value(); }

// Adds an {"expr"} binding at `pointer` that reads the given sources.
inline void add_binding(DefinitionIndex& index, const std::string& pointer, const std::string& text,
                        std::vector<std::string> sources = {}) {
  index.add_expression(pointer, text);
  ExpressionBinding b;
  b.pointer = pointer;
  b.expression = text;
  b.sources = std::move(sources);
  index.expression_bindings.push_back(std::move(b));
}

// Adds a `when` block at `block` whose condition is `condition_json`; an expression condition is
// also added as a binding.
inline void add_when(DefinitionIndex& index, const std::string& block, std::string_view condition_json,
                     std::size_t level) {
  WhenCondition c;
  c.value_pointer = block + "/value";
  c.child_pointer = block + "/child";
  c.condition = binding(condition_json);
  c.level = level;
  if (const auto* e = std::get_if<def::ExprRef>(&c.condition)) add_binding(index, c.value_pointer, e->expr);
  index.conditions.push_back(std::move(c));
}

}  // namespace qv::data::testing
