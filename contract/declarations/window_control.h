#pragma once
// Reading and acting on a shared app window: the two tool argument records and the action model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::decl {

enum class PointGesture : std::uint8_t { Click, DoubleClick };  // "click", "double_click"
enum class TextMode : std::uint8_t { Replace, Append };         // "replace", "append"
enum class Direction : std::uint8_t { Up, Down, Left, Right };  // "up", "down", "left", "right"

inline constexpr std::size_t kTypeTextLimit = 16384;  // bytes of UTF-8
inline constexpr std::uint32_t kScrollAmountMin = 1;
inline constexpr std::uint32_t kScrollAmountMax = 10000;

// "by": "value": the option whose value equals it.
struct ChoiceByValue {
  json::Value value;
  bool operator==(const ChoiceByValue&) const = default;
};
// "by": "label": the option whose visible label equals it.
struct ChoiceByLabel {
  std::string label;
  bool operator==(const ChoiceByLabel&) const = default;
};
// Adjacently tagged by "by" and "value".
struct WindowChoice : std::variant<ChoiceByValue, ChoiceByLabel> {
  using Variant = std::variant<ChoiceByValue, ChoiceByLabel>;
  using Variant::Variant;
  using Variant::operator=;
};

struct ClickWindowAction {
  std::uint32_t target = 0;
  std::optional<PointGesture> gesture;  // none: a single click
  bool operator==(const ClickWindowAction&) const = default;
};
struct TypeWindowAction {
  std::uint32_t target = 0;
  std::string text;
  TextMode mode = TextMode::Replace;
  bool operator==(const TypeWindowAction&) const = default;
};
struct SelectWindowAction {
  std::uint32_t target = 0;
  WindowChoice choice;
  bool operator==(const SelectWindowAction&) const = default;
};
struct ScrollWindowAction {
  std::optional<std::uint32_t> target;  // none: the window itself
  Direction direction = Direction::Down;
  std::uint32_t amount = 0;             // CSS pixels, 1 to 10,000
  bool operator==(const ScrollWindowAction&) const = default;
};
struct KeyWindowAction {
  std::optional<std::uint32_t> target;  // none: the focused element
  std::string key;                      // a key chord
  bool operator==(const KeyWindowAction&) const = default;
};
struct PointWindowAction {
  double x = 0;
  double y = 0;
  PointGesture gesture = PointGesture::Click;
  bool operator==(const PointWindowAction&) const = default;
};

// Internally tagged by "kind": "click", "type", "select", "scroll", "key", "point".
struct WindowAction : std::variant<ClickWindowAction, TypeWindowAction, SelectWindowAction, ScrollWindowAction,
                                   KeyWindowAction, PointWindowAction> {
  using Variant = std::variant<ClickWindowAction, TypeWindowAction, SelectWindowAction, ScrollWindowAction,
                               KeyWindowAction, PointWindowAction>;
  using Variant::Variant;
  using Variant::operator=;
};

struct ReadWindowArgs {
  std::string window_id;
  std::optional<bool> image;  // none counts as false
  bool operator==(const ReadWindowArgs&) const = default;
};

struct ActWindowArgs {
  std::string window_id;
  std::string view_id;
  WindowAction action;
  std::optional<bool> image;  // none counts as false
  bool operator==(const ActWindowArgs&) const = default;
};

// Zero or more of "Control", "Alt", "Meta", "Shift" (each at most once), each followed by "+", then
// one of Enter, Escape, Tab, Space, ArrowUp/Down/Left/Right, Home, End, PageUp, PageDown, Backspace,
// Delete.
bool is_valid_key_chord(std::string_view chord);

const codec::TypeDesc& qv_describe(const PointGesture*);
const codec::TypeDesc& qv_describe(const TextMode*);
const codec::TypeDesc& qv_describe(const Direction*);
const codec::TypeDesc& qv_describe(const ChoiceByValue*);
const codec::TypeDesc& qv_describe(const ChoiceByLabel*);
const codec::TypeDesc& qv_describe(const WindowChoice*);
const codec::TypeDesc& qv_describe(const ClickWindowAction*);
const codec::TypeDesc& qv_describe(const TypeWindowAction*);
const codec::TypeDesc& qv_describe(const SelectWindowAction*);
const codec::TypeDesc& qv_describe(const ScrollWindowAction*);
const codec::TypeDesc& qv_describe(const KeyWindowAction*);
const codec::TypeDesc& qv_describe(const PointWindowAction*);
const codec::TypeDesc& qv_describe(const WindowAction*);
const codec::TypeDesc& qv_describe(const ReadWindowArgs*);
const codec::TypeDesc& qv_describe(const ActWindowArgs*);

}  // namespace qv::decl
