#pragma once
// The JSON Schema generator: turns the codec's type descriptions into JSON Schema (2020-12).
//
//   qv::schema::Generator g;
//   json::Value root = std::move(g).make_root(qv::codec::desc_of<AppDefinition>());
//   std::string text = qv::schema::schema_text(root);   // written in the schema key order
//
// Every described record, enumeration and union is embedded by reference: its body goes once under
// "$defs", keyed by its name (a name already taken by another type gets 2, 3, ... appended), and
// every use gets {"$ref": "#/$defs/<name>"}. Texts, flags, numbers, any JSON value, lists, maps and
// optional values are written in place. A described type's identity is its description; two
// fields that reach one type (directly or through a box) share one definition.
//
// Bodies follow the descriptions:
// - a record: {"type": "object", "additionalProperties": false (strict records)}, then each field
//   under "properties" in declaration order (its schema, then "default" for a field that takes its
//   default when left out and is always written, then its "description"), required fields in
//   "required"; the record's own description last;
// - an enumeration: {"type": "string", "enum": [...]}, or {"oneOf": [{"type": "string", "const":
//   name, "description": text}, ...]} when every name has a description;
// - a union: untagged {"anyOf": [...]}; tagged by a key, {"oneOf": [record + tag, ...]}; tagged
//   from outside, {"oneOf": [name or {name: content}, ...]}; tagged with content, {"oneOf":
//   [{tag, content}, ...]}; the union's description last.
// A type may have a body builder of its own instead (`set_body_builder`), for bodies that are
// described by hand.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "contract/codec/describe.h"
#include "platform/json/value.h"

namespace qv::schema {

class Generator;
using BodyBuilder = json::Value (*)(Generator& g);

// Registers the body builder of a described type, replacing the one derived from its description.
// Call before the first schema is generated (body builders are read without locking).
void set_body_builder(const codec::TypeDesc& type, BodyBuilder builder);

// Registers the schema of one field of a record, replacing the one its value's shape gives (a value
// slot narrower than its type). The field's own "default" and "description" are still added.
void set_field_schema(const codec::TypeDesc& record, std::string_view key, BodyBuilder builder);

// Leaves one field of a record out of its schema: a field the readers still accept for older
// definitions but that agents are not to write.
void hide_field(const codec::TypeDesc& record, std::string_view key);
// Lists one field of a record as required in its schema (and states no default for it): a field
// that definitions must give although the readers take a default when it is absent.
void require_field(const codec::TypeDesc& record, std::string_view key);

class Generator {
 public:
  Generator();

  // The schema of a value of this shape: written in place, or a reference.
  json::Value embed(const codec::Shape& shape);
  template <class T>
  json::Value embed() {
    return embed(*codec::ShapeOf<T>::get());
  }
  // The reference to a described type, adding its definition on first use.
  json::Value embed_type(const codec::TypeDesc& type);
  // The reference to a type that has no description (an entry of its own): `identity` tells it
  // apart, `name` is its schema name.
  json::Value embed_named(const void* identity, std::string_view name, const std::function<json::Value(Generator&)>& body);

  // The body of a described type (its own builder, or the one derived from its description), built
  // under the pending guard.
  json::Value body_of(const codec::TypeDesc& type);
  // The body derived from the description, never a builder of its own.
  json::Value described_body(const codec::TypeDesc& type);
  // The record body of a record description, with its fields embedded.
  json::Value record_body(const codec::TypeDesc& type);
  // The schema of one field of a record (its value's schema, "default", "description").
  json::Value field_schema(const codec::TypeDesc& record, const codec::FieldDesc& field);
  // Whether the field is listed in "required".
  static bool field_required(const codec::FieldDesc& field);

  // The root schema of a type; the generator is spent afterwards.
  json::Value make_root(const codec::TypeDesc& type) &&;
  // The root schema of a body built by `body` (for types that have no description); `identity`
  // and `name` as for `embed_named`.
  json::Value make_root_named(const void* identity, std::string_view name,
                              const std::function<json::Value(Generator&)>& body) &&;

  // Inspection (tests).
  const json::Value& definitions() const { return defs_; }
  bool pending(const void* identity) const { return pending_.count(identity) != 0; }

 private:
  json::Value reference(const void* identity, std::string_view name, const std::function<json::Value(Generator&)>& body);
  json::Value guarded(const void* identity, const std::function<json::Value(Generator&)>& body);
  json::Value finish_root(json::Value body, std::string_view name);
  json::Value enum_body(const codec::TypeDesc& type);
  json::Value union_body(const codec::TypeDesc& type);
  json::Value variant_schema(const codec::VariantDesc& v);

  json::Value defs_;
  std::unordered_map<const void*, std::string> names_;
  std::unordered_set<std::string> used_;
  std::unordered_set<const void*> pending_;
  const void* root_ = nullptr;
};

// The compact JSON text of a finished schema, keys in the schema key order.
std::string schema_text(const json::Value& schema);

}  // namespace qv::schema
