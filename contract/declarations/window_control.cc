/*
 * Describes the window actions and the two tool argument records to the codec, and checks the
 * spelling of key chords. Each qv_describe builds its description on the first call, keeps it in a
 * function-local static and returns the same object from then on. The pointer parameter has no
 * name and is not read; its type alone picks the overload. The shared field options below decide
 * what happens when a value is absent, and the two unions tie the separate records to their tags.
 */
#include "contract/declarations/window_control.h"

#include <array>

#include "contract/codec/describe.h"

namespace qv::decl {

using codec::Enumeration;
using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;
using codec::Union;

namespace {

const FieldOpts kRequired{.presence = Presence::Required};
// Absent or null: none; left out when written.
const FieldOpts kOptional{.presence = Presence::Optional, .omit = Omit::IfNone};
// The same in the keyed form; in the positional form an element that the sequence no longer has is
// none too (a later field never moves into its place).
const FieldOpts kOptionalElement{.presence = Presence::Defaulted, .omit = Omit::IfNone};

}  // namespace

// Takes modifiers off the front, one per "+", and then requires the whole remainder to be a listed
// key. "Control+Shift+Tab" loses "Control" and "Shift" and leaves "Tab", so it is valid.
// "Control+Control+Tab" fails at the second "Control", and "Control+" fails because the remainder
// is empty. Comparison is exact: "enter" and "a" are both refused.
bool is_valid_key_chord(std::string_view chord) {
  static constexpr std::array<std::string_view, 4> kModifiers = {"Control", "Alt", "Meta", "Shift"};
  // The size must equal the number of names. A larger one would leave empty views at the end, and
  // an empty remainder, as in "Control+", would then count as a key.
  static constexpr std::array<std::string_view, 14> kKeys = {
      "Enter", "Escape", "Tab", "Space", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
      "Home",  "End",    "PageUp", "PageDown", "Backspace", "Delete"};
  // Runs parallel to kModifiers by index, so the two sizes must change together.
  bool seen[4] = {false, false, false, false};
  // Each round either returns or shortens chord by at least the "+", so the loop ends.
  for (;;) {
    std::size_t plus = chord.find('+');
    if (plus == std::string_view::npos) break;
    std::string_view part = chord.substr(0, plus);
    std::size_t m = 0;
    while (m < kModifiers.size() && kModifiers[m] != part) ++m;
    // The size test has to come first: for an unknown name m is 4, which is past the end of seen.
    if (m == kModifiers.size() || seen[m]) return false;
    seen[m] = true;
    // Drops the "+" along with the name. chord is a by-value view, so the caller's view keeps its
    // start.
    chord.remove_prefix(plus + 1);
  }
  for (std::string_view key : kKeys) {
    if (key == chord) return true;
  }
  return false;
}

// Names are paired with enumerators by position alone, so this list must follow the declaration
// order: Click is "click", DoubleClick is "double_click". The same holds for the two enumerations
// below.
const TypeDesc& qv_describe(const PointGesture*) {
  static const TypeDesc d = Enumeration<PointGesture>("PointGesture", {"click", "double_click"}).build();
  return d;
}
const TypeDesc& qv_describe(const TextMode*) {
  static const TypeDesc d = Enumeration<TextMode>("TextMode", {"replace", "append"}).build();
  return d;
}
const TypeDesc& qv_describe(const Direction*) {
  static const TypeDesc d = Enumeration<Direction>("Direction", {"up", "down", "left", "right"}).build();
  return d;
}

// The content of a choice is the bare value under "value".
const TypeDesc& qv_describe(const ChoiceByValue*) {
  // The custom reader and writer replace the keyed form of the record, so the content is 3 and not
  // {"value":3}. They must stay a matching pair, or a written choice could not be read back. The
  // reader returns the inner result, which passes a failure on.
  static const TypeDesc d =
      Record<ChoiceByValue>("ChoiceByValue")
          .field<&ChoiceByValue::value>("value", kRequired)
          .reader([](codec::Source& src, void* obj) { return codec::read(src, static_cast<ChoiceByValue*>(obj)->value); })
          .writer([](codec::Emitter& out, const void* obj) {
            codec::write(out, static_cast<const ChoiceByValue*>(obj)->value);
          })
          .build();
  return d;
}
// The label is also written bare, so it appears under the union's content key "value" and not
// under "label": {"by":"label","value":"Red"}.
const TypeDesc& qv_describe(const ChoiceByLabel*) {
  static const TypeDesc d =
      Record<ChoiceByLabel>("ChoiceByLabel")
          .field<&ChoiceByLabel::label>("label", kRequired)
          .reader([](codec::Source& src, void* obj) { return codec::read(src, static_cast<ChoiceByLabel*>(obj)->label); })
          .writer([](codec::Emitter& out, const void* obj) {
            codec::write(out, static_cast<const ChoiceByLabel*>(obj)->label);
          })
          .build();
  return d;
}
// The tag sits beside the content, since bare content such as a number or a string has no room for
// a tag inside it.
const TypeDesc& qv_describe(const WindowChoice*) {
  static const TypeDesc d = Union<WindowChoice>("WindowChoice")
                                .adjacently_tagged("by", "value")
                                .variant<ChoiceByValue>("value")
                                .variant<ChoiceByLabel>("label")
                                .build();
  return d;
}

// gesture comes last and may be missing from the array form too, so ["click",7] is target 7 with
// no gesture.
const TypeDesc& qv_describe(const ClickWindowAction*) {
  static const TypeDesc d = Record<ClickWindowAction>::variant_of("WindowAction", "Click")
                                .field<&ClickWindowAction::target>("target", kRequired)
                                .field<&ClickWindowAction::gesture>("gesture", kOptionalElement)
                                .build();
  return d;
}
// The options of text are written out because they add a doc to the required presence. The 16 KiB
// named there is the 16384 of kTypeTextLimit, so the two must change together.
const TypeDesc& qv_describe(const TypeWindowAction*) {
  static const TypeDesc d =
      Record<TypeWindowAction>::variant_of("WindowAction", "Type")
          .field<&TypeWindowAction::target>("target", kRequired)
          .field<&TypeWindowAction::text>(
              "text", {.presence = Presence::Required, .doc = "UTF-8로 인코딩한 크기가 16KiB 이하여야 한다."})
          .field<&TypeWindowAction::mode>("mode", kRequired)
          .build();
  return d;
}
const TypeDesc& qv_describe(const SelectWindowAction*) {
  static const TypeDesc d = Record<SelectWindowAction>::variant_of("WindowAction", "Select")
                                .field<&SelectWindowAction::target>("target", kRequired)
                                .field<&SelectWindowAction::choice>("choice", kRequired)
                                .build();
  return d;
}
// target is optional yet comes first, so in array form its place must still be filled before
// direction and amount. The 1 to 10,000 range of amount is held by kScrollAmountMin and
// kScrollAmountMax, not by this description.
const TypeDesc& qv_describe(const ScrollWindowAction*) {
  static const TypeDesc d = Record<ScrollWindowAction>::variant_of("WindowAction", "Scroll")
                                .field<&ScrollWindowAction::target>("target", kOptionalElement)
                                .field<&ScrollWindowAction::direction>("direction", kRequired)
                                .field<&ScrollWindowAction::amount>("amount", kRequired)
                                .build();
  return d;
}
// key is described as an ordinary string; the chord grammar lives in is_valid_key_chord, which is
// not called from here.
const TypeDesc& qv_describe(const KeyWindowAction*) {
  static const TypeDesc d = Record<KeyWindowAction>::variant_of("WindowAction", "Key")
                                .field<&KeyWindowAction::target>("target", kOptionalElement)
                                .field<&KeyWindowAction::key>("key", kRequired)
                                .build();
  return d;
}
// Unlike in the click action, gesture has to be sent here, as the member has no none state.
const TypeDesc& qv_describe(const PointWindowAction*) {
  static const TypeDesc d = Record<PointWindowAction>::variant_of("WindowAction", "Point")
                                .field<&PointWindowAction::x>("x", kRequired)
                                .field<&PointWindowAction::y>("y", kRequired)
                                .field<&PointWindowAction::gesture>("gesture", kRequired)
                                .build();
  return d;
}
// The tag lies among the action's own fields: {"kind":"key","key":"Control+Tab"} gives a
// KeyWindowAction without a target. Variants are listed in the order of the alternatives in
// WindowAction; a new action needs an entry in both places.
const TypeDesc& qv_describe(const WindowAction*) {
  static const TypeDesc d = Union<WindowAction>("WindowAction")
                                .internally_tagged("kind")
                                .variant<ClickWindowAction>("click")
                                .variant<TypeWindowAction>("type")
                                .variant<SelectWindowAction>("select")
                                .variant<ScrollWindowAction>("scroll")
                                .variant<KeyWindowAction>("key")
                                .variant<PointWindowAction>("point")
                                .build();
  return d;
}

// An image that was not sent stays none instead of turning into false, so it is left out again
// when the record is written.
const TypeDesc& qv_describe(const ReadWindowArgs*) {
  static const TypeDesc d = Record<ReadWindowArgs>("ReadWindowArgs")
                                .field<&ReadWindowArgs::window_id>("window_id", kRequired)
                                .field<&ReadWindowArgs::image>("image", kOptional)
                                .build();
  return d;
}
const TypeDesc& qv_describe(const ActWindowArgs*) {
  static const TypeDesc d = Record<ActWindowArgs>("ActWindowArgs")
                                .field<&ActWindowArgs::window_id>("window_id", kRequired)
                                .field<&ActWindowArgs::view_id>("view_id", kRequired)
                                .field<&ActWindowArgs::action>("action", kRequired)
                                .field<&ActWindowArgs::image>("image", kOptional)
                                .build();
  return d;
}

}  // namespace qv::decl
