#pragma once
// Literal item lists of blocks read from a JSON value, for the definition checks: a JSON array is
// read element by element (the first failing element's message, no index added); any other value
// fails with "invalid type: {found}, expected a sequence".

#include <string>
#include <vector>

#include "contract/definition/items.h"
#include "platform/json/value.h"

namespace qv::def {

bool deserialize_columns_from_value(const json::Value& value, std::vector<Column>& out, std::string& message);
bool deserialize_metric_items_from_value(const json::Value& value, std::vector<MetricItem>& out, std::string& message);
bool deserialize_chart_series_from_value(const json::Value& value, std::vector<ChartSeries>& out, std::string& message);
bool deserialize_map_points_from_value(const json::Value& value, std::vector<MapPoint>& out, std::string& message);
bool deserialize_timeline_tracks_from_value(const json::Value& value, std::vector<TimelineTrack>& out,
                                            std::string& message);
bool deserialize_timeline_markers_from_value(const json::Value& value, std::vector<TimelineMarker>& out,
                                             std::string& message);

}  // namespace qv::def
