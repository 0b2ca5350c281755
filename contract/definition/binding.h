#pragma once
// Value slots of an app definition: the six reference records and Binding.
//
// A Binding is a literal JSON value or a reference resolved while the window runs. Only a JSON
// object is ever tried as a reference, in the order state, expr, client, item, parent_item,
// message; everything else (arrays included) is a literal.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

// {"state": key}: a window-state key.
struct StateRef {
  std::string state;
  bool operator==(const StateRef&) const = default;
};

// {"expr": text}: a JSONata expression computed by the core.
struct ExprRef {
  std::string expr;
  bool operator==(const ExprRef&) const = default;
};

// {"client": name}: an output published by the window's client runtime.
struct ClientRef {
  std::string client;
  bool operator==(const ClientRef&) const = default;
};

// {"item": path}: a field path of the current repeat item.
struct ItemRef {
  std::string item;
  bool operator==(const ItemRef&) const = default;
};

// {"parent_item": path}: a field path of the enclosing repeat item.
struct ParentItemRef {
  std::string parent_item;
  bool operator==(const ParentItemRef&) const = default;
};

// A message key: a fixed key (text) or an item key ({"item": path}). Untagged, tried in that order.
struct MessageKey : std::variant<std::string, ItemRef> {
  using Variant = std::variant<std::string, ItemRef>;
  using Variant::Variant;
  using Variant::operator=;
  bool is_fixed() const { return index() == 0; }
};

// {"message": key}: a text of the definition's message dictionaries.
struct MessageRef {
  MessageKey message;
  bool operator==(const MessageRef&) const = default;
};

// A value slot.
struct Binding : std::variant<StateRef, ExprRef, ClientRef, ItemRef, ParentItemRef, MessageRef,
                              json::Value> {
  enum class Kind : std::uint8_t { State, Expr, Client, Item, ParentItem, Message, Literal };
  using Variant =
      std::variant<StateRef, ExprRef, ClientRef, ItemRef, ParentItemRef, MessageRef, json::Value>;
  using Variant::Variant;
  using Variant::operator=;

  // A literal null.
  Binding() : Variant(json::Value()) {}
  // Made once in binding_codec.cc (each visits every alternative).
  Binding(const Binding&);
  Binding(Binding&&) noexcept;
  Binding& operator=(const Binding&);
  Binding& operator=(Binding&&) noexcept;
  ~Binding();
  friend bool operator==(const Binding& a, const Binding& b);

  Kind kind() const { return static_cast<Kind>(index()); }
  bool is_literal() const { return kind() == Kind::Literal; }
  // The literal value, or nullptr for a reference.
  const json::Value* literal() const { return std::get_if<json::Value>(this); }
  json::Value* literal() { return std::get_if<json::Value>(this); }
};

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const StateRef*);
const codec::TypeDesc& qv_describe(const ExprRef*);
const codec::TypeDesc& qv_describe(const ClientRef*);
const codec::TypeDesc& qv_describe(const ItemRef*);
const codec::TypeDesc& qv_describe(const ParentItemRef*);
const codec::TypeDesc& qv_describe(const MessageKey*);
const codec::TypeDesc& qv_describe(const MessageRef*);
const codec::TypeDesc& qv_describe(const Binding*);

}  // namespace qv::def
