#pragma once
// A worked example of describing types for the codec: a record, an enumeration, an internally
// tagged union and an untagged union. The descriptions are in example_types.cc.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/describe.h"
#include "platform/json/value.h"

namespace qv::codec::example {

// An enumeration: read from "circle" or {"circle": null}; written as "circle".
enum class Shape : std::uint8_t { Circle, Square, RoundedSquare };
const TypeDesc& qv_describe(const Shape*);

// A strict record with required, optional and defaulted fields.
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
const TypeDesc& qv_describe(const Size*);

struct Label {
  std::string text;                      // required
  std::optional<std::string> color;      // optional: absent or null gives none; omitted on write when none
  bool bold = false;                     // defaulted: absent keeps false
  std::vector<std::string> tags;         // defaulted: absent keeps the empty list; omitted when empty
  Shape shape = Shape::Square;           // defaulted enumeration, alias "form"
  friend bool operator==(const Label&, const Label&) = default;
};
const TypeDesc& qv_describe(const Label*);

// The variants of an internally tagged union ({"kind": "circle", "radius": 3} or ["circle", 3]).
struct Circle {
  std::uint32_t radius = 0;
  friend bool operator==(const Circle&, const Circle&) = default;
};
struct Square {
  std::uint32_t side = 0;
  std::optional<Size> size;
  friend bool operator==(const Square&, const Square&) = default;
};
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
const TypeDesc& qv_describe(const Circle*);
const TypeDesc& qv_describe(const Square*);

struct Figure : std::variant<Circle, Square, Nothing> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Figure*);

// An untagged union, tried in order: a state reference {"state": "x"}, then any literal.
struct StateRef {
  std::string state;
  friend bool operator==(const StateRef&, const StateRef&) = default;
};
const TypeDesc& qv_describe(const StateRef*);

struct Slot : std::variant<StateRef, json::Value> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Slot*);

}  // namespace qv::codec::example
