/*
 * Scans chart points and stops at the first that cannot form a candle; a series without points
 * passes.
 */
#include "contract/validation/candlestick.h"

#include <algorithm>
#include <cmath>

namespace qv::validation {

bool candlestick_points_invalid(const std::vector<def::ChartSeries>& series) {
  for (const def::ChartSeries& s : series) {
    for (const def::ChartPoint& p : s.points) {
      if (!p.open || !p.high || !p.low || !p.close) return true;
      const double open = *p.open, high = *p.high, low = *p.low, close = *p.close;
      // Must precede the range test: comparisons with NaN are false, so NaN would slip through
      // there.
      if (!std::isfinite(open) || !std::isfinite(high) || !std::isfinite(low) || !std::isfinite(close)) return true;
      if (high < low || low > std::min(open, close) || high < std::max(open, close)) return true;
    }
  }
  return false;
}

}  // namespace qv::validation
