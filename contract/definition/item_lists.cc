#include "contract/definition/item_lists.h"

#include "contract/codec/codec.h"

namespace qv::def {
namespace {

template <class T>
bool read_list(const json::Value& value, std::vector<T>& out, std::string& message) {
  codec::ReadError error;
  if (codec::from_value(value, out, error)) return true;
  out.clear();
  message = error.text();
  return false;
}

}  // namespace

bool deserialize_columns_from_value(const json::Value& v, std::vector<Column>& out, std::string& m) {
  return read_list(v, out, m);
}
bool deserialize_metric_items_from_value(const json::Value& v, std::vector<MetricItem>& out, std::string& m) {
  return read_list(v, out, m);
}
bool deserialize_chart_series_from_value(const json::Value& v, std::vector<ChartSeries>& out, std::string& m) {
  return read_list(v, out, m);
}
bool deserialize_map_points_from_value(const json::Value& v, std::vector<MapPoint>& out, std::string& m) {
  return read_list(v, out, m);
}
bool deserialize_timeline_tracks_from_value(const json::Value& v, std::vector<TimelineTrack>& out, std::string& m) {
  return read_list(v, out, m);
}
bool deserialize_timeline_markers_from_value(const json::Value& v, std::vector<TimelineMarker>& out, std::string& m) {
  return read_list(v, out, m);
}

}  // namespace qv::def
