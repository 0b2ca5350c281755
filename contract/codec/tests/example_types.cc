/*
 * Builds the descriptions through which the codec reads and writes the example types. The pointer
 * parameter of each overload is unnamed and serves to pick the overload by type, so a null pointer
 * will do. Each description is built on the first call, kept in a function-local static and
 * returned by reference, so later calls get the same object. The unions refer to their variants by
 * type, and the record variants have overloads of their own here.
 */
#include "contract/codec/tests/example_types.h"

namespace qv::codec::example {

const TypeDesc& qv_describe(const Shape*) {
  // The names carry no enumerator values, so they must follow the order of the enumerators:
  // "rounded_square" is third and stands for RoundedSquare, value 2.
  static const TypeDesc d = Enumeration<Shape>("Shape", {"circle", "square", {"rounded_square", {"rounded"}}})
                                .doc("The outline of a figure.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Size*) {
  static const TypeDesc d = Record<Size>("Size")
                                .field<&Size::width>("width", {.doc = "Width in pixels."})
                                .field<&Size::height>("height")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Label*) {
  static const TypeDesc d = Record<Label>("Label")
                                .field<&Label::text>("text")
                                .field<&Label::color>("color", {.omit = Omit::IfNone})
                                .field<&Label::bold>("bold", {.presence = Presence::Defaulted})
                                .field<&Label::tags>("tags", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                                .field<&Label::shape>("shape", {.presence = Presence::Defaulted, .aliases = {"form"}})
                                .doc("A piece of text.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Circle*) {
  static const TypeDesc d =
      Record<Circle>::variant_of("Figure", "Circle").field<&Circle::radius>("radius").build();
  return d;
}

const TypeDesc& qv_describe(const Square*) {
  static const TypeDesc d = Record<Square>::variant_of("Figure", "Square")
                                .field<&Square::side>("side")
                                .field<&Square::size>("size", {.presence = Presence::Defaulted, .omit = Omit::IfNone})
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Figure*) {
  // Nothing has no description of its own, so it is listed through unit, by its name alone.
  static const TypeDesc d = Union<Figure>("Figure")
                                .internally_tagged("kind")
                                .variant<Circle>("circle")
                                .variant<Square>("square")
                                .unit<Nothing>("nothing")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StateRef*) {
  static const TypeDesc d = Record<StateRef>("StateRef").field<&StateRef::state>("state").build();
  return d;
}

const TypeDesc& qv_describe(const Slot*) {
  // The order matters: a literal takes any JSON value, so listed first it would hide StateRef.
  // {"state":5} fails as a StateRef, whose field is a string, and becomes a literal.
  static const TypeDesc d =
      Union<Slot>("Slot").untagged().variant<StateRef>("state").variant<json::Value>("literal").build();
  return d;
}

}  // namespace qv::codec::example
