#pragma once
// Small display values inside item records: metric values, list dots and badges.

#include <optional>
#include <string>
#include <variant>

#include "contract/definition/enums.h"

namespace qv::def {

// A number (held as f64) or a text. Untagged, tried in that order.
struct MetricValue {
  std::variant<double, std::string> value;
  bool operator==(const MetricValue&) const = default;
};

// A boolean, or a MetricTone. Untagged, tried in that order.
struct ListDot {
  std::variant<bool, MetricTone> value;
  bool operator==(const ListDot&) const = default;
};

// The `Colored` form of a badge: lenient, object form only.
struct ColoredBadge {
  std::string text;
  std::optional<std::string> color;
  bool operator==(const ColoredBadge&) const = default;
};

// A text, or a coloured badge. Untagged, tried in that order.
struct Badge {
  std::variant<std::string, ColoredBadge> value;
  bool operator==(const Badge&) const = default;
};

}  // namespace qv::def
