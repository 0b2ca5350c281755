#pragma once
// Paged request sources: the cursor of the next page, the items of a page, and pages merged into one
// growing list.

#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/declarations.h"
#include "core/data_runtime/source_kinds.h"
#include "core/data_runtime/window_model.h"

namespace qv::runtime {

// The cursor that `next` gives over one page ($loaded and $pages bound); none when paging ends.
Result<std::optional<std::string>, CoreError> page_next_cursor(std::string_view source_id, std::string_view next,
                                                               const json::Value& page, std::uint64_t loaded,
                                                               std::uint64_t pages);

// The paging state of a first page.
PagingState first_page_state(std::string_view source_id, const def::PageDecl& page, const json::Value& response);

// Appends the items of `response` to those of `value` and moves the paging state on.
void merge_page(std::string_view source_id, const def::PageDecl& page, PagingState& state, json::Value& value,
                json::Value response);

// The request with `cursor` under `param` in its query (request kinds only).
SourceRequest source_plan_with_query_param(const SourceRequest& request, std::string_view param,
                                           std::string_view cursor);

}  // namespace qv::runtime
