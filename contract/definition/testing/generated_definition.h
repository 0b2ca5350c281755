#pragma once
// Deterministic app definition texts of a chosen size, for the definition benchmark and the round-trip
// tests.

#include <cstddef>
#include <string>

namespace qv::def::testing {

// A whole app definition (compact JSON text) of at least `target_bytes` bytes, and not much more:
// panels of nested layouts, lists, tables, forms and inputs, buttons with actions and action lists,
// bindings of every form (state, expr, client, item, parent_item, message, literals), sources,
// streams, storage entries with schemas, a worker, a client runtime and message dictionaries. The
// same size always gives the same text.
std::string make_definition(std::size_t target_bytes);

// The same definition with exactly `panels` panels (at least 1); three panels hold every block group.
std::string definition_with_panels(std::size_t panels);

}  // namespace qv::def::testing
