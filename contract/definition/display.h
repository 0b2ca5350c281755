#pragma once
// Small display values inside item records: metric values, list dots and badges.

#include <optional>
#include <string>
#include <variant>

#include "contract/definition/enums.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

// A number (held as f64) or a text. Untagged, tried in that order.
struct MetricValue : std::variant<double, std::string> {
  using Variant = std::variant<double, std::string>;
  using Variant::Variant;
  using Variant::operator=;
};

// A boolean, or a MetricTone. Untagged, tried in that order.
struct ListDot : std::variant<bool, MetricTone> {
  using Variant = std::variant<bool, MetricTone>;
  using Variant::Variant;
  using Variant::operator=;
};

// The `Colored` form of a badge: lenient, object form only.
struct ColoredBadge {
  std::string text;
  std::optional<std::string> color;
  bool operator==(const ColoredBadge&) const = default;
};

// A text, or a coloured badge. Untagged, tried in that order.
struct Badge : std::variant<std::string, ColoredBadge> {
  using Variant = std::variant<std::string, ColoredBadge>;
  using Variant::Variant;
  using Variant::operator=;
};

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const MetricValue*);
const codec::TypeDesc& qv_describe(const ListDot*);
const codec::TypeDesc& qv_describe(const ColoredBadge*);
const codec::TypeDesc& qv_describe(const Badge*);

}  // namespace qv::def
