/*
 * Holds the item data of UI blocks as plain value types, which own their strings and nested lists
 * and compare member by member. Larger records are built from smaller ones: a series holds points,
 * a track holds items and perhaps a waveform, and a tree item holds further tree items. An
 * optional member keeps "not given" apart from a given value, while a plain member has a default
 * or starts empty. Reading and writing go through the qv_describe overloads at the end, which tie
 * each record to its codec description.
 */
#pragma once
// Item records of UI blocks: table columns, metric items, keypad buttons, chart series and
// points, list rows, map points, tree items, and the timeline and clock records.
// Column and the timeline records are strict; the other item records skip unknown keys.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/definition/display.h"
#include "contract/definition/enums.h"
#include "contract/definition/media_ref.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

// A column built in code starts as `Fill` and `Text`. An unset `max_lines` differs from 0.
struct Column {
  std::string field;
  std::string label;
  ColumnWidth width = ColumnWidth::Fill;
  CellFormat format = CellFormat::Text;
  std::optional<std::uint8_t> max_lines;
  std::optional<std::string> sort_field;
  bool operator==(const Column&) const = default;
};

struct MetricItem {
  std::optional<std::string> key;
  std::string label;
  // Default construction picks the first alternative, so a fresh item holds the number 0 and not
  // an empty text.
  MetricValue value;
  std::optional<std::string> unit;
  std::optional<std::string> subtext;
  // No tone and `MetricTone::Default` are different states and compare unequal.
  std::optional<MetricTone> tone;
  std::optional<MetricAlign> align;
  std::optional<bool> featured;
  std::optional<Badge> badge;
  std::optional<MediaRef> image;
  bool operator==(const MetricItem&) const = default;
};

struct KeypadButton {
  std::string key;
  std::string label;
  std::optional<std::string> sublabel;
  std::optional<std::string> icon;
  ButtonGridVariant variant = ButtonGridVariant::Default;
  // Starts at 1, not 0, so a button built without a span still has a width of one.
  std::uint32_t span = 1;
  bool disabled = false;
  std::optional<std::string> shortcut;
  bool operator==(const KeypadButton&) const = default;
};

// `x` is text, while each number is optional on its own. A point can hold only `y`, only the four
// price values, or none of them; the type does not force the four to come together.
struct ChartPoint {
  std::string x;
  std::optional<double> y;
  std::optional<double> open;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> close;
  std::optional<std::string> label;
  bool operator==(const ChartPoint&) const = default;
};

struct ChartSeries {
  std::string key;
  std::string name;
  // Points are held by value in the order given; nothing in the type sorts them or removes a
  // repeated `x`.
  std::vector<ChartPoint> points;
  std::optional<std::string> color;
  bool operator==(const ChartSeries&) const = default;
};

struct ListItem {
  std::string key;
  std::string title;
  std::optional<bool> selectable;
  std::optional<std::string> icon;
  std::optional<std::string> subtitle;
  std::optional<std::string> meta;
  std::optional<std::string> color;
  // An empty list stands for no badges, so there is no separate unset state as with the optional
  // members.
  std::vector<Badge> badges;
  std::optional<MediaRef> image;
  std::optional<ListDot> dot;
  bool operator==(const ListItem&) const = default;
};

struct MapPoint {
  std::string key;
  // Starts at 0, 0, which is itself a real position, so a default cannot be told from a given
  // point. The type sets no range.
  double lat = 0;
  double lng = 0;
  std::optional<std::string> label;
  std::optional<std::string> sublabel;
  std::optional<double> size;
  std::optional<MetricTone> tone;
  std::optional<Badge> badge;
  bool operator==(const MapPoint&) const = default;
};

struct TreeItem {
  std::string key;
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::string> path;
  std::optional<std::string> meta;
  std::vector<Badge> badges;
  std::optional<MediaRef> image;
  // A vector of the type still being defined is allowed since C++17, and it lets the tree nest to
  // any depth. Copying or comparing an item goes through its whole subtree.
  std::vector<TreeItem> children;
  // Three states: unset, false and true. Testing only the optional itself would treat false as
  // set.
  std::optional<bool> checked;
  bool editing = false;
  bool operator==(const TreeItem&) const = default;
};

// A time on a timeline: a number of seconds (f64) or a text. Untagged, tried in that order.
struct TimelineTime : std::variant<double, std::string> {
  using Variant = std::variant<double, std::string>;
  using Variant::Variant;
  using Variant::operator=;
};

struct TimelineMarker {
  std::string id;
  // As a variant, the number 90 and the text "90" are different values and compare unequal.
  TimelineTime time;
  std::optional<std::string> label;
  bool movable = false;
  bool operator==(const TimelineMarker&) const = default;
};

// All defaults together give a clock that is not running, with rate, position and duration at 0.
// Equality is exact on doubles, so a NaN in any of them makes a clock unequal to itself.
struct Clock {
  double position = 0;
  double sampled_at = 0;
  double rate = 0;
  bool running = false;
  double duration = 0;
  bool operator==(const Clock&) const = default;
};

struct Waveform {
  std::vector<double> peaks;
  // Both ends are optional and separate from `peaks`, so either can be missing while the samples
  // are present.
  std::optional<double> start;
  std::optional<double> end;
  bool operator==(const Waveform&) const = default;
};

struct TimelineItem {
  std::string id;
  // Either end may be missing, and the type does not require start to come before end.
  std::optional<TimelineTime> start;
  std::optional<TimelineTime> end;
  bool muted = false;
  std::optional<std::string> label;
  std::optional<Tone> tone;
  std::optional<std::uint32_t> series;
  bool movable = false;
  bool resizable = false;
  // A flag of its own: setting it does not set `resizable`, so code that builds items must set
  // each one it needs.
  bool resize_start_only = false;
  bool operator==(const TimelineItem&) const = default;
};

struct TimelineTrack {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> meta;
  std::optional<MediaRef> image;
  bool locked = false;
  // The track owns its items, so a pointer to one is invalidated when the vector reallocates.
  std::vector<TimelineItem> items;
  std::optional<Waveform> waveform;
  bool operator==(const TimelineTrack&) const = default;
};

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const Column*);
const codec::TypeDesc& qv_describe(const MetricItem*);
const codec::TypeDesc& qv_describe(const KeypadButton*);
const codec::TypeDesc& qv_describe(const ChartPoint*);
const codec::TypeDesc& qv_describe(const ChartSeries*);
const codec::TypeDesc& qv_describe(const ListItem*);
const codec::TypeDesc& qv_describe(const MapPoint*);
const codec::TypeDesc& qv_describe(const TreeItem*);
const codec::TypeDesc& qv_describe(const TimelineTime*);
const codec::TypeDesc& qv_describe(const TimelineMarker*);
const codec::TypeDesc& qv_describe(const Clock*);
const codec::TypeDesc& qv_describe(const Waveform*);
const codec::TypeDesc& qv_describe(const TimelineItem*);
const codec::TypeDesc& qv_describe(const TimelineTrack*);

}  // namespace qv::def
