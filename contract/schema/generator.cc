/*
 * Turns type descriptions into JSON Schema. make_root marks one type as the root and builds its
 * body; described types met on the way go through reference, except those written in place, and
 * reference names them, stores their bodies in defs_ and hands back a $ref. The walk recurses
 * through embed, field_schema and the body functions, and finish_root at last moves defs_ into the
 * root. The process-wide registries at the top, filled before generation, replace bodies and field
 * schemas or mark fields as hidden or required.
 */
#include "contract/schema/generator.h"

#include <map>
#include <set>
#include <optional>
#include <utility>

#include "contract/codec/codec.h"
#include "contract/schema/key_order.h"
#include "contract/schema/schema_ops.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

using codec::DescKind;
using codec::Shape;
using codec::TagStyle;

// The key is the address of the description, so a builder is found only if a type yields the same
// description object each time. Being a local static, the map exists from the first call on,
// whichever code makes it.
std::unordered_map<const codec::TypeDesc*, BodyBuilder>& builders() {
  static std::unordered_map<const codec::TypeDesc*, BodyBuilder> m;
  return m;
}

// Description and JSON key form the key together, since the same key can occur in several records.
std::map<std::pair<const codec::TypeDesc*, std::string>, BodyBuilder, std::less<>>& field_builders() {
  static std::map<std::pair<const codec::TypeDesc*, std::string>, BodyBuilder, std::less<>> m;
  return m;
}

std::set<std::pair<const codec::TypeDesc*, std::string>, std::less<>>& hidden_fields() {
  static std::set<std::pair<const codec::TypeDesc*, std::string>, std::less<>> m;
  return m;
}

std::set<std::pair<const codec::TypeDesc*, std::string>, std::less<>>& required_fields() {
  static std::set<std::pair<const codec::TypeDesc*, std::string>, std::less<>> m;
  return m;
}

// The empty test comes first so that no pair, with its copy of the key, is built when nothing is
// registered.
bool listed(const std::set<std::pair<const codec::TypeDesc*, std::string>, std::less<>>& set,
            const codec::TypeDesc& record, const std::string& key) {
  return !set.empty() && set.count(std::pair{&record, key}) != 0;
}

json::Value typed(std::string_view type) {
  json::Value v = json::Value::object();
  v.append_member("type", json::Value(type));
  return v;
}

json::Value integer(std::string_view format) {
  json::Value v = typed("integer");
  v.append_member("format", json::Value(format));
  return v;
}

// A null max means no upper bound: U8 gets minimum 0 and maximum 255, U32 only minimum 0.
json::Value bounded(std::string_view format, json::Value min, json::Value max) {
  json::Value v = integer(format);
  v.append_member("minimum", std::move(min));
  if (!max.is_null()) v.append_member("maximum", std::move(max));
  return v;
}

// One variant without a text sends enum_body to the plain name list, which drops the texts of the
// others too. An enumeration without variants counts as not described and so gives an empty
// "enum", not an empty "oneOf".
bool every_variant_described(const codec::TypeDesc& d) {
  if (d.variants.empty()) return false;
  for (const auto& v : d.variants)
    if (v.doc.empty()) return false;
  return true;
}

// Puts the tag of an internally tagged union at the head of a member's properties and required.
void tag_member(json::Value& s, std::string_view tag, std::string_view value, bool strict) {
  if (s.is_bool()) json_map_insert_str(s, "type", "object");
  const auto* t = s.find("type");
  // Must be read before "type" is overwritten: it tells a unit member, built as {"type": "null"},
  // from the rest. With tag "kind" and name "none", such a member ends as an object whose one
  // property, "kind", is required.
  bool was_null = t && t->is_string() && t->as_string() == "null";
  s.set("type", json::Value("object"));
  json::Value props = json::Value::object();
  props.append_member(tag, string_const(value));
  // A property of the member's own under the tag's key is dropped, so the tag's constant holds
  // there; the filter on "required" below likewise keeps the tag from being listed twice.
  if (const auto* old = s.find("properties"); old && old->is_object())
    for (const auto& m : old->members())
      if (m.key() != tag) props.append_member(m.key(), m.value);
  s.set("properties", std::move(props));
  json::Value req = json::Value::array();
  req.push_back(json::Value(tag));
  if (const auto* old = s.find("required"); old && old->is_array())
    for (const auto& n : old->items())
      if (!(n.is_string() && n.as_string() == tag)) req.push_back(n);
  s.set("required", std::move(req));
  // A unit member had no record body that could close it, so it is closed here; other members keep
  // what their own body says.
  if (was_null && strict && !s.contains("additionalProperties")) s.append_member("additionalProperties", false);
}

// Removes "additionalProperties": false and "unevaluatedProperties": false from every schema listed
// under "allOf", "anyOf" or "oneOf" or held by "if", "then" or "else", at any depth (not below
// "properties").
void strip_closed(json::Value& s);
// Leaves the closing keys of `s` itself alone and hands the subschemas to strip_closed, which
// removes theirs and comes back here for the next level.
void strip_in(json::Value& s) {
  if (!s.is_object()) return;
  for (std::string_view k : {"allOf", "anyOf", "oneOf"})
    if (auto* list = s.find(k); list && list->is_array())
      for (std::size_t i = 0; i < list->size(); ++i) strip_closed((*list)[i]);
  for (std::string_view k : {"if", "then", "else"})
    if (auto* sub = s.find(k)) strip_closed(*sub);
}
void strip_closed(json::Value& s) {
  if (!s.is_object()) return;
  // Only a literal false is removed; true or a schema under these keys stays.
  for (std::string_view k : {"additionalProperties", "unevaluatedProperties"})
    if (const auto* v = s.find(k); v && v->is_bool() && !v->as_bool()) s.erase(k);
  strip_in(s);
}
// Opens the inner members but not the outer object. "additionalProperties" sees only the
// "properties" in its own schema object, so a closed inner member would refuse a tag declared on
// the outer one, while the outer object's own closing does see the tag that tag_member puts beside
// it.
void strip_closed_members(json::Value& s) { strip_in(s); }

}  // namespace

// Assignment replaces an earlier builder of the same type, so the last registration counts.
void set_body_builder(const codec::TypeDesc& type, BodyBuilder builder) { builders()[&type] = builder; }
void set_field_schema(const codec::TypeDesc& record, std::string_view key, BodyBuilder builder) {
  field_builders()[{&record, std::string(key)}] = builder;
}
void hide_field(const codec::TypeDesc& record, std::string_view key) { hidden_fields().emplace(&record, std::string(key)); }
void require_field(const codec::TypeDesc& record, std::string_view key) {
  required_fields().emplace(&record, std::string(key));
}

// defs_ has to be an object from the start, because reference looks up and appends members in it.
Generator::Generator() : defs_(json::Value::object()) {}

// Lists, maps and optional values recurse into their inner shape. The recursion ends even for a
// type that contains itself, because a described type becomes a reference. Json and Custom give
// true, the schema that accepts any value.
json::Value Generator::embed(const Shape& shape) {
  switch (shape.kind) {
    case Shape::Kind::Bool: return typed("boolean");
    case Shape::Kind::String: return typed("string");
    case Shape::Kind::U8: return bounded("uint8", json::Value(0), json::Value(255));
    case Shape::Kind::U16: return bounded("uint16", json::Value(0), json::Value(65535));
    case Shape::Kind::U32: return bounded("uint32", json::Value(0), json::Value());
    case Shape::Kind::U64: return bounded("uint64", json::Value(0), json::Value());
    case Shape::Kind::Usize: return bounded("uint", json::Value(0), json::Value());
    case Shape::Kind::I8: return bounded("int8", json::Value(-128), json::Value(127));
    case Shape::Kind::I16: return bounded("int16", json::Value(-32768), json::Value(32767));
    case Shape::Kind::I32: return integer("int32");
    case Shape::Kind::I64: return integer("int64");
    case Shape::Kind::F32: {
      json::Value v = typed("number");
      v.append_member("format", json::Value("float"));
      return v;
    }
    case Shape::Kind::F64: {
      json::Value v = typed("number");
      v.append_member("format", json::Value("double"));
      return v;
    }
    case Shape::Kind::Json: return json::Value(true);
    case Shape::Kind::List: {
      json::Value v = typed("array");
      v.append_member("items", ordered_schema_value(embed(*shape.inner())));
      return v;
    }
    case Shape::Kind::Map: {
      json::Value v = typed("object");
      v.append_member("additionalProperties", ordered_schema_value(embed(*shape.inner())));
      return v;
    }
    case Shape::Kind::Optional: {
      json::Value v = embed(*shape.inner());
      to_nullable_schema(v);
      return v;
    }
    case Shape::Kind::Described: return embed_type(*shape.desc());
    case Shape::Kind::Custom: return json::Value(true);
  }
  return json::Value(true);
}

json::Value Generator::embed_type(const codec::TypeDesc& type) {
  return reference(&type, type.name, [&type](Generator& g) { return g.body_of(type); });
}

json::Value Generator::embed_named(const void* identity, std::string_view name,
                                   const std::function<json::Value(Generator&)>& body) {
  return reference(identity, name, body);
}

json::Value Generator::reference(const void* identity, std::string_view name,
                                 const std::function<json::Value(Generator&)>& body) {
  // While a root is being made, uses of the root type point to the whole document and add no
  // definition of it; at other times root_ is null.
  if (identity == root_) {
    json::Value v = json::Value::object();
    v.append_member("$ref", json::Value("#"));
    return v;
  }
  auto it = names_.find(identity);
  if (it == names_.end()) {
    std::string chosen(name);
    // Another identity may hold the name already: the second "Item" becomes "Item2", the third
    // "Item3". The choice is stored in names_, so later uses of the same identity agree with it.
    for (int n = 2; used_.count(chosen); ++n) chosen = std::string(name) + std::to_string(n);
    used_.insert(chosen);
    it = names_.emplace(identity, std::move(chosen)).first;
  }
  // A copy is needed: building the body can add names and rehash names_, which invalidates the
  // iterator.
  const std::string def_name = it->second;
  if (!defs_.contains(def_name)) {
    // The placeholder goes in before the body is built. A type that reaches itself then finds its
    // name in defs_ and gets a $ref; without it the build would recurse without end. It also gives
    // the outer type its place ahead of the types it reaches.
    defs_.append_member(def_name, json::Value(false));
    json::Value built = guarded(identity, body);
    defs_.set(def_name, std::move(built));
  }
  return definition_ref(def_name);
}

// Calls nest for one identity: reference guards a type and body_of guards it again. Only the call
// that inserted the mark erases it, so the type stays pending until the outermost build returns.
json::Value Generator::guarded(const void* identity, const std::function<json::Value(Generator&)>& body) {
  bool added = pending_.insert(identity).second;
  json::Value v = body(*this);
  if (added) pending_.erase(identity);
  return v;
}

// A registered builder wins over the description; it gets the generator so that it can embed
// further types itself.
json::Value Generator::body_of(const codec::TypeDesc& type) {
  return guarded(&type, [&type](Generator& g) {
    auto it = builders().find(&type);
    if (it != builders().end()) return it->second(g);
    return g.described_body(type);
  });
}

json::Value Generator::described_body(const codec::TypeDesc& type) {
  switch (type.kind) {
    case DescKind::Record: return record_body(type);
    case DescKind::Enum: return enum_body(type);
    case DescKind::Union: return union_body(type);
  }
  return json::Value(true);
}

bool Generator::field_required(const codec::FieldDesc& field) {
  return field.presence == codec::Presence::Required;
}

// A field that takes its default when left out and is always written states that default: the
// member of the record's default value, as the writer writes it (null for an optional value that is
// written as null when none). Fields that the writer leaves out at their default state none.
static std::optional<json::Value> default_of(const codec::TypeDesc& record, const codec::FieldDesc& field) {
  if (field.presence != codec::Presence::Defaulted || field.omit != codec::Omit::Never) return std::nullopt;
  // Without a stored default record or a writer for the field there is nothing to read a default
  // from, so none is stated.
  if (!record.initial || !field.write) return std::nullopt;
  // The offset counts bytes from the start of the record, hence the char pointer; the writer then
  // reads the member of the default record as it would that of any other.
  const void* member = static_cast<const char*>(record.initial.get()) + field.offset;
  json::Value v;
  codec::write_value_with(v, field.write, member);
  return v;
}

// The value's schema comes from the registered field builder if there is one, else from the shape,
// else it is true. Default and description are added afterwards whichever source was used, and
// 2020-12 lets both stand beside a $ref.
json::Value Generator::field_schema(const codec::TypeDesc& record, const codec::FieldDesc& field) {
  json::Value s;
  auto own = field_builders().empty() ? field_builders().end() : field_builders().find(std::pair{&record, field.key});
  if (own != field_builders().end()) s = own->second(*this);
  else s = field.shape ? embed(*field.shape()) : json::Value(true);
  // A field registered as required states no default, since its schema does not allow it to be
  // left out.
  if (auto d = listed(required_fields(), record, field.key) ? std::nullopt : default_of(record, field)) {
    // A boolean schema cannot hold keywords, so it is first turned into an object of the same
    // meaning: true becomes {}, false becomes {"not": {}}.
    if (s.is_bool()) s = s.as_bool() ? json::Value::object() : json::Value::object({{"not", json::Value::object()}});
    s.set("default", std::move(*d));
  }
  json_map_insert_str(s, "description", field.doc);
  return s;
}

json::Value Generator::record_body(const codec::TypeDesc& type) {
  json::Value s = typed("object");
  if (type.strict) s.append_member("additionalProperties", false);
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const codec::FieldDesc& f = type.written_field(i);
    // A hidden field is skipped entirely, so in a strict record the schema refuses its key through
    // "additionalProperties".
    if (listed(hidden_fields(), type, f.key)) continue;
    const bool required = field_required(f) || listed(required_fields(), type, f.key);
    // The third argument says whether the field may be left out, hence the negation.
    add_property(s, f.key, !required, field_schema(type, f));
  }
  json_map_insert_str(s, "description", type.doc);
  return s;
}

json::Value Generator::enum_body(const codec::TypeDesc& type) {
  json::Value s = json::Value::object();
  if (every_variant_described(type)) {
    json::Value list = json::Value::array();
    for (const auto& v : type.variants) {
      json::Value m = string_const(v.name);
      json_map_insert_str(m, "description", v.doc);
      list.push_back(std::move(m));
    }
    s.append_member("oneOf", std::move(list));
  } else {
    s.append_member("type", json::Value("string"));
    json::Value list = json::Value::array();
    for (const auto& v : type.variants) list.push_back(json::Value(v.name));
    s.append_member("enum", std::move(list));
  }
  json_map_insert_str(s, "description", type.doc);
  return s;
}

// Tries the described body first, then the shape; a variant with neither accepts any value. The
// null given for a unit variant is what tag_member later recognises and turns into an object.
json::Value Generator::variant_schema(const codec::VariantDesc& v) {
  if (v.unit) return typed("null");
  if (const codec::TypeDesc* d = v.body ? v.body() : nullptr) {
    // A one-field record read by a reader of its own carries that field's value bare (the content of
    // a choice is the value itself): its schema is the field's, in place, with no definition.
    if (d->kind == DescKind::Record && d->custom_read && d->fields.size() == 1) return field_schema(*d, d->fields[0]);
    return embed_type(*d);
  }
  if (v.shape) return embed(*v.shape());
  return json::Value(true);
}

json::Value Generator::union_body(const codec::TypeDesc& type) {
  json::Value s = json::Value::object();
  json::Value list = json::Value::array();
  switch (type.style) {
    case TagStyle::Untagged:
      // Variant texts are not written for an untagged union; only the union's own description is
      // added at the end.
      for (const auto& v : type.variants) list.push_back(variant_schema(v));
      s.append_member("anyOf", std::move(list));
      break;
    case TagStyle::Internal:
      for (const auto& v : type.variants) {
        json::Value m;
        const codec::TypeDesc* d = v.body && !v.unit ? v.body() : nullptr;
        if (!d) {
          m = v.unit ? typed("null") : variant_schema(v);
        } else {
          const codec::TypeDesc& body = *d;
          // A record member is written in place with its own fields; any other member by reference.
          if (body.kind == DescKind::Record) {
            // Built in place and not through reference: the member gets no definition here, and
            // the tag can be added to it without changing other uses of the same record. The guard
            // still marks it as pending while it is built.
            m = guarded(&body, [&body](Generator& g) {
              auto it = builders().find(&body);
              return it != builders().end() ? it->second(g) : g.record_body(body);
            });
          } else {
            // A union carried under the tag (its members' keys stand beside the tag): its body in
            // place, its members no longer refusing the tag.
            m = body_of(body);
            strip_closed_members(m);
          }
        }
        tag_member(m, type.tag_key, v.name, true);
        json_map_insert_str(m, "description", v.doc);
        list.push_back(std::move(m));
      }
      s.append_member("oneOf", std::move(list));
      break;
    case TagStyle::External:
      for (const auto& v : type.variants) {
        json::Value m;
        if (v.unit) {
          m = string_const(v.name);
        } else {
          // A variant "file" holding a text becomes an object whose only allowed and required key
          // is "file", with a string under it; a unit variant is just the constant name.
          m = typed("object");
          json::Value props = json::Value::object();
          props.append_member(v.name, ordered_schema_value(variant_schema(v)));
          m.append_member("properties", std::move(props));
          json::Value req = json::Value::array();
          req.push_back(json::Value(v.name));
          m.append_member("required", std::move(req));
          m.append_member("additionalProperties", false);
        }
        json_map_insert_str(m, "description", v.doc);
        list.push_back(std::move(m));
      }
      s.append_member("oneOf", std::move(list));
      break;
    case TagStyle::Adjacent:
      for (const auto& v : type.variants) {
        json::Value m = typed("object");
        json::Value props = json::Value::object();
        props.append_member(type.tag_key, string_const(v.name));
        json::Value req = json::Value::array();
        req.push_back(json::Value(type.tag_key));
        // A unit variant has no content key at all, and as the object is closed, giving one is
        // refused. For the other variants the content is required beside the tag.
        if (!v.unit) {
          props.append_member(type.content_key, ordered_schema_value(variant_schema(v)));
          req.push_back(json::Value(type.content_key));
        }
        m.append_member("properties", std::move(props));
        m.append_member("required", std::move(req));
        m.append_member("additionalProperties", false);
        json_map_insert_str(m, "description", v.doc);
        list.push_back(std::move(m));
      }
      s.append_member("oneOf", std::move(list));
      break;
  }
  json_map_insert_str(s, "description", type.doc);
  return s;
}

json::Value Generator::finish_root(json::Value body, std::string_view name) {
  // The root must carry a title, "$schema" and perhaps "$defs", so a boolean body is turned into
  // the equal object form first.
  if (body.is_bool()) {
    bool b = body.as_bool();
    body = json::Value::object();
    if (!b) body.append_member("not", json::Value::object());
  }
  // A title set by the body's own builder is kept; the type's name only fills the gap.
  if (!body.contains("title")) body.append_member("title", json::Value(name));
  body.set("$schema", json::Value(kMetaSchema));
  if (!defs_.empty()) {
    if (!body.contains("$defs")) body.append_member("$defs", json::Value::object());
    // This reference points into body, so body must gain no member while it is in use. A
    // definition that the body brought under the same name is replaced by the generator's.
    json::Value& into = *body.find("$defs");
    for (auto& m : defs_.members()) into.set(m.key(), std::move(m.value));
  }
  // The values were moved out above, so the emptied members are dropped with a fresh object.
  defs_ = json::Value::object();
  root_ = nullptr;
  return body;
}

json::Value Generator::make_root(const codec::TypeDesc& type) && {
  // Set before the body is built, so that a use of the type inside itself becomes "#". For the
  // same reason body_of is called and not embed_type, which would return only that reference.
  root_ = &type;
  json::Value body = body_of(type);
  return finish_root(std::move(body), type.name);
}

json::Value Generator::make_root_named(const void* identity, std::string_view name,
                                       const std::function<json::Value(Generator&)>& body) && {
  // There is no description to look a builder up by, so the given body runs directly under the
  // guard.
  root_ = identity;
  json::Value built = guarded(identity, body);
  return finish_root(std::move(built), name);
}

// Ordering works on a copy; the schema passed in keeps its own key order.
std::string schema_text(const json::Value& schema) { return json::to_string(ordered_schema_value(schema)); }

}  // namespace qv::schema
