#pragma once
// Literal item lists of blocks read from a JSON value, for the definition checks: a JSON array is
// read element by element (the first failing element's message, no index added); any other value
// fails with "invalid type: {found}, expected a sequence".
// The error is the message alone.

#include <string>
#include <vector>

#include "contract/definition/items.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::def {

Result<std::vector<Column>, std::string> deserialize_columns_from_value(const json::Value& value);
Result<std::vector<MetricItem>, std::string> deserialize_metric_items_from_value(const json::Value& value);
Result<std::vector<ChartSeries>, std::string> deserialize_chart_series_from_value(const json::Value& value);
Result<std::vector<MapPoint>, std::string> deserialize_map_points_from_value(const json::Value& value);
Result<std::vector<TimelineTrack>, std::string> deserialize_timeline_tracks_from_value(const json::Value& value);
Result<std::vector<TimelineMarker>, std::string> deserialize_timeline_markers_from_value(const json::Value& value);

}  // namespace qv::def
