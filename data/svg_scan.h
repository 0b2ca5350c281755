#pragma once
// The scan of SVG assets: one streaming pass that accepts plain vector graphics referring only to
// elements inside the document, and refuses the first active or external part in document order.

#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::data {

// `label` names the asset in messages (its id, or "SVG").
qv::Result<void, CoreError> scan_svg_asset(std::string_view bytes, std::string_view label);

}  // namespace qv::data
