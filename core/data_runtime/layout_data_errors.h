#pragma once
// The data problems of the open windows as the layout report carries them: per window with an attached
// view, the failed sources in source id order, then the failed bindings in definition order (skipping
// those under a hidden `when` child), at most 10 per window.

#include <cstddef>
#include <string>
#include <vector>

#include "contract/layout/layout_records.h"
#include "core/data_runtime/window_model.h"

namespace qv::runtime {

inline constexpr std::size_t kLayoutDataErrorsPerWindow = 10;

std::vector<layout::LayoutDataError> window_data_errors(const std::string& window_id, const WindowDataModel& model);

}  // namespace qv::runtime
