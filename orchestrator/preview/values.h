#pragma once
// The "values" of a preview report: one entry per value slot, its outcome taken by the kind of its
// binding, the block that holds it and the field it fills.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "contract/definition/app_definition.h"
#include "data/expression_input.h"
#include "orchestrator/preview/report.h"
#include "platform/json/value.h"

namespace qv::preview {

using ExpressionResults = std::map<std::string, BindingResult, std::less<>>;
using BlockList = std::vector<std::pair<std::string, std::string>>;  // (pointer, block type)

// One entry per value slot, in slot order; never fails.
json::Value collect_binding_entries(const std::vector<std::pair<std::string, const def::Binding*>>& slots,
                                    const ExpressionResults& results, const data::JsonMap& window_state,
                                    const def::AppDefinition& definition, const BlockList& blocks,
                                    std::uint64_t max_chars);

// The type of the innermost listed block that holds `pointer`, or "unknown".
std::string block_of(const BlockList& blocks, std::string_view pointer);

// The unescaped last segment of a JSON Pointer.
std::string field_of(std::string_view pointer);

}  // namespace qv::preview
