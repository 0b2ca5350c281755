/*
 * Reads the literal item lists of blocks into typed vectors for the definition checks. Each public
 * function names its element type and leaves the work to one template, so callers need neither the
 * codec header nor its error type.
 */
#include "contract/definition/item_lists.h"

#include "contract/codec/codec.h"

namespace qv::def {
namespace {

// Reading goes through the element type's codec description. On failure only the error's text is
// kept; on success the vector is moved out.
template <class T>
Result<std::vector<T>, std::string> read_list(const json::Value& value) {
  auto r = codec::from_value<std::vector<T>>(value);
  if (!r) return Err(r.error().text());
  return std::move(*r);
}

}  // namespace

Result<std::vector<Column>, std::string> deserialize_columns_from_value(const json::Value& v) {
  return read_list<Column>(v);
}
Result<std::vector<MetricItem>, std::string> deserialize_metric_items_from_value(const json::Value& v) {
  return read_list<MetricItem>(v);
}
Result<std::vector<ChartSeries>, std::string> deserialize_chart_series_from_value(const json::Value& v) {
  return read_list<ChartSeries>(v);
}
Result<std::vector<MapPoint>, std::string> deserialize_map_points_from_value(const json::Value& v) {
  return read_list<MapPoint>(v);
}
Result<std::vector<TimelineTrack>, std::string> deserialize_timeline_tracks_from_value(const json::Value& v) {
  return read_list<TimelineTrack>(v);
}
Result<std::vector<TimelineMarker>, std::string> deserialize_timeline_markers_from_value(const json::Value& v) {
  return read_list<TimelineMarker>(v);
}

}  // namespace qv::def
