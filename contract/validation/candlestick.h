#pragma once
// Whether every point of a candlestick chart can be drawn as a candle.

#include <vector>

#include "contract/definition/items.h"

namespace qv::validation {

// True when some point lacks one of open, high, low and close, holds a value that is not finite,
// or whose high and low do not enclose its open and close.
bool candlestick_points_invalid(const std::vector<def::ChartSeries>& series);

}  // namespace qv::validation
