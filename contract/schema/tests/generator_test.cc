// The generator over small described types: references and definitions, value-type bodies, names
// on a clash, recursion, root schemas and the nullable form.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/schema/generator.h"
#include "contract/schema/key_order.h"
#include "contract/schema/schema_ops.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

// Takes the value without looking at a parse error first, so it is meant for the well-formed
// literals of these tests.
json::Value parse(std::string_view text) { return json::parse(text).value(); }
std::string text(const json::Value& v) { return schema_text(v); }

// Used twice by the record below, to show that a type reached twice is defined once. Its optional
// field is left out when it has no value, so its schema admits null but states no default.
struct Call {
  std::string name;
  std::optional<std::uint32_t> retries;
};
// The pointer only selects the overload by its type and is never read, so the tests pass null. The
// static description is built on the first call, and every later call returns the same object.
const TypeDesc& qv_describe(const Call*) {
  static const TypeDesc d = Record<Call>("Call")
                                .field<&Call::name>("name")
                                .field<&Call::retries>("retries", {.presence = Presence::Defaulted, .omit = Omit::IfNone})
                                .doc("A call.")
                                .build();
  return d;
}

// Each field stands for one way a record member can be written: a described and a plain reference,
// lists and a map with different omission rules, a flag with an initial value, and a free JSON
// value.
struct Twice {
  Call first;
  Call second;
  std::vector<std::string> tags;
  std::map<std::string, double> weights;
  bool on = true;
  std::vector<int> list_always;
  json::Value any;
};
// Presence and omission together decide the schema. Defaulted takes a field out of "required". If
// the writer also leaves the field out when it is empty, as with tags, no default is stated. If it
// always writes the field, the default is stated: {} for weights and true for on, the latter being
// the member's initial value. The field list_always names no omission rule and gets its default []
// as well.
const TypeDesc& qv_describe(const Twice*) {
  static const TypeDesc d =
      Record<Twice>("Twice")
          .field<&Twice::first>("first", {.doc = "First call."})
          .field<&Twice::second>("second")
          .field<&Twice::tags>("tags", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
          .field<&Twice::weights>("weights", {.presence = Presence::Defaulted, .omit = Omit::Never})
          .field<&Twice::on>("on", {.presence = Presence::Defaulted, .omit = Omit::Never, .doc = "Switched on."})
          .field<&Twice::list_always>("list_always", {.presence = Presence::Defaulted})
          .field<&Twice::any>("any")
          .build();
  return d;
}

// A tree: a node holds its children, so the type reaches itself.
struct Node {
  std::string label;
  // The standard lets std::vector be named with an element type that is still incomplete, which is
  // what makes this self-reference possible without pointers.
  std::vector<Node> children;
  friend bool operator==(const Node&, const Node&) = default;
};
const TypeDesc& qv_describe(const Node*) {
  static const TypeDesc d =
      Record<Node>("Node")
          .field<&Node::label>("label")
          .field<&Node::children>("children", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
          .build();
  return d;
}
// Puts Node below a root of another type. Node then needs a definition of its own, while as the
// root it would be referred to as "#".
struct Forest {
  Node root;
};
const TypeDesc& qv_describe(const Forest*) {
  static const TypeDesc d = Record<Forest>("Forest").field<&Forest::root>("root").build();
  return d;
}

// Its values have no descriptions, so they are expected as a single "enum" list.
enum class Mode : std::uint8_t { Fast, Slow };
const TypeDesc& qv_describe(const Mode*) {
  static const TypeDesc d = codec::Enumeration<Mode>("Mode", {"fast", "slow"}).build();
  return d;
}
// Differs from Mode in that its values are described. An "enum" list has no place for a text per
// value, so the expected form is a oneOf of described constants.
enum class Level : std::uint8_t { Low, High };
const TypeDesc& qv_describe(const Level*) {
  static const TypeDesc d =
      codec::Enumeration<Level>("Level", {{"low", {}, "낮음"}, {"high", {}, "높음"}}).doc("단계.").build();
  return d;
}

// This record and the next are members of both unions below. The untagged one refers to them, the
// tagged one copies their fields into its own members.
struct ByName {
  std::string name;
};
const TypeDesc& qv_describe(const ByName*) {
  static const TypeDesc d = Record<ByName>("ByName").field<&ByName::name>("name").build();
  return d;
}
struct ById {
  std::uint64_t id = 0;
};
const TypeDesc& qv_describe(const ById*) {
  static const TypeDesc d = Record<ById>("ById").field<&ById::id>("id").build();
  return d;
}
// Derives from std::variant to be a distinct type, so it can have a description of its own; an
// alias would be the same type as any other variant with these members.
struct Pick : std::variant<ByName, ById, std::uint32_t> {};
// The variant names given here do not show in the schema, because an untagged value carries
// nothing that tells which member it is.
const TypeDesc& qv_describe(const Pick*) {
  static const TypeDesc d =
      codec::Union<Pick>("Pick").untagged().variant<0>("name").variant<1>("id").variant<2>("count").build();
  return d;
}
// Its definition is named "Tagged" after the text in its description, not after the C++ type.
struct Shape2 : std::variant<ByName, ById> {};
const TypeDesc& qv_describe(const Shape2*) {
  static const TypeDesc d = codec::Union<Shape2>("Tagged")
                                .internally_tagged("kind")
                                .variant<0>("by_name")
                                .variant<1>("by_id")
                                .doc("Tagged.")
                                .build();
  return d;
}

// One generator serves all the rows, and it must hold no definitions at the end. That final check
// is what proves that none of these types was turned into a reference, not even through a list, a
// map or an optional.
TEST(Generator, ValueTypesAreWrittenInPlace) {
  struct Case {
    json::Value schema;
    const char* want;
  };
  Generator g;
  // Unsigned types state minimum 0, and the 8-bit and 16-bit ones also their maximum, 255 and
  // 65535; the wider ones leave it out. An optional adds "null" to "type" and keeps the bounds,
  // which do not apply to null. An optional free value stays true, since true already admits null.
  const Case cases[] = {
      {g.embed<json::Value>(), "true"},
      {g.embed<std::string>(), R"({"type":"string"})"},
      {g.embed<bool>(), R"({"type":"boolean"})"},
      {g.embed<double>(), R"({"type":"number","format":"double"})"},
      {g.embed<std::int32_t>(), R"({"type":"integer","format":"int32"})"},
      {g.embed<std::uint8_t>(), R"({"type":"integer","format":"uint8","minimum":0,"maximum":255})"},
      {g.embed<std::uint16_t>(), R"({"type":"integer","format":"uint16","minimum":0,"maximum":65535})"},
      {g.embed<std::uint32_t>(), R"({"type":"integer","format":"uint32","minimum":0})"},
      {g.embed<std::uint64_t>(), R"({"type":"integer","format":"uint64","minimum":0})"},
      {g.embed<std::optional<std::string>>(), R"({"type":["string","null"]})"},
      {g.embed<std::optional<double>>(), R"({"type":["number","null"],"format":"double"})"},
      {g.embed<std::optional<std::uint16_t>>(),
       R"({"type":["integer","null"],"format":"uint16","minimum":0,"maximum":65535})"},
      {g.embed<std::optional<json::Value>>(), "true"},
      {g.embed<std::optional<std::vector<std::string>>>(), R"({"type":["array","null"],"items":{"type":"string"}})"},
      {g.embed<std::map<std::string, std::map<std::string, std::string>>>(),
       R"({"type":"object","additionalProperties":{"type":"object","additionalProperties":{"type":"string"}}})"},
      {g.embed<std::optional<std::map<std::string, bool>>>(),
       R"({"type":["object","null"],"additionalProperties":{"type":"boolean"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.schema), c.want);
  EXPECT_TRUE(g.definitions().empty());
}

// Follows a root with two fields of the same type: both become a reference to one definition, and
// the body of that type is written once under "$defs".
TEST(Generator, TypesAreReferencedAndDefinedOnce) {
  Generator g;
  // make_root is called on an rvalue and uses the generator up, so g must not be used afterwards.
  json::Value root = std::move(g).make_root(qv_describe(static_cast<const Twice*>(nullptr)));
  // A field's description stands beside its "$ref", while the type's own description stays in the
  // definition, so "first" has both texts within reach and "second" only the latter. Required are
  // the three fields without a default, among them "any", although its schema admits every value.
  EXPECT_EQ(text(root),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"Twice","type":"object",)"
            R"("properties":{"first":{"description":"First call.","$ref":"#/$defs/Call"},"second":{"$ref":"#/$defs/Call"},)"
            R"("tags":{"type":"array","items":{"type":"string"}},)"
            R"("weights":{"type":"object","additionalProperties":{"type":"number","format":"double"},"default":{}},)"
            R"("on":{"description":"Switched on.","type":"boolean","default":true},)"
            R"("list_always":{"type":"array","items":{"type":"integer","format":"int32"},"default":[]},"any":true},)"
            R"("additionalProperties":false,"required":["first","second","any"],)"
            R"("$defs":{"Call":{"description":"A call.","type":"object","properties":{"name":{"type":"string"},)"
            R"("retries":{"type":["integer","null"],"format":"uint32","minimum":0}},"additionalProperties":false,"required":["name"]}}})");
}

// A type that contains itself would be expanded without end if it were written in place. The
// reference breaks the cycle, both for a definition and for the root.
TEST(Generator, RecursionEndsAtTheDefinition) {
  Generator g;
  json::Value root = std::move(g).make_root(qv_describe(static_cast<const Forest*>(nullptr)));
  const auto& node = root.at("$defs").at("Node");
  EXPECT_EQ(text(node.at("properties").at("children")), R"({"type":"array","items":{"$ref":"#/$defs/Node"}})");
  // Forest is the root and does not appear among the definitions, so Node is the single one.
  EXPECT_EQ(root.at("$defs").size(), 1u);

  // The root type reaching itself refers to the root.
  Generator g2;
  // Needs a fresh generator, because the first was used up by its own root.
  json::Value self = std::move(g2).make_root(qv_describe(static_cast<const Node*>(nullptr)));
  EXPECT_EQ(text(self.at("properties").at("children")), R"({"type":"array","items":{"$ref":"#"}})");
  // A reference to "#" needs no definition, and "$defs" is then left out instead of being written
  // empty.
  EXPECT_EQ(self.find("$defs"), nullptr);
}

// Looks at the generator from inside a body builder. The name is reserved with the schema false
// before the builder runs, and the result replaces it afterwards. A nested request for the same
// type can therefore be answered with a reference at once.
TEST(Generator, PlaceholderStandsWhileTheBodyIsBuilt) {
  Generator g;
  // Only the address matters: it identifies the type, and the number it holds is not read.
  static int marker = 0;
  int runs = 0;
  json::Value first;
  json::Value ref = g.embed_named(&marker, "Held", [&](Generator& gen) {
    ++runs;
    EXPECT_EQ(text(gen.definitions()), R"({"Held":false})");
    EXPECT_TRUE(gen.pending(&marker));
    // The inner builder must not run, so it reports a failure if it does. Without that stop, a
    // type reaching itself would be built again and again.
    first = gen.embed_named(&marker, "Held", [&](Generator&) { ADD_FAILURE() << "built twice"; return json::Value(); });
    return parse(R"({"type":"object"})");
  });
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(g.pending(&marker));
  EXPECT_EQ(text(ref), R"({"$ref":"#/$defs/Held"})");
  // A reference handed out while the body was still pending equals the one returned at the end, so
  // it needs no correction later.
  EXPECT_EQ(first, ref);
  EXPECT_EQ(text(g.definitions()), R"({"Held":{"type":"object"}})");
}

// Identity goes by address, not by name. Three different addresses asking for "M" get M, M2 and
// M3, and asking again with &b returns M2 instead of taking a further number.
TEST(Generator, ClashingNamesAreNumbered) {
  static int a, b, c;
  Generator g;
  auto body = [](Generator&) { return json::Value(true); };
  EXPECT_EQ(text(g.embed_named(&a, "M", body)), R"({"$ref":"#/$defs/M"})");
  EXPECT_EQ(text(g.embed_named(&b, "M", body)), R"({"$ref":"#/$defs/M2"})");
  EXPECT_EQ(text(g.embed_named(&c, "M", body)), R"({"$ref":"#/$defs/M3"})");
  EXPECT_EQ(text(g.embed_named(&b, "M", body)), R"({"$ref":"#/$defs/M2"})");
  // A known address keeps the name it was first given; the new name is ignored and no definition
  // is made for it.
  EXPECT_EQ(text(g.embed_named(&a, "a/b~c é", body)), R"({"$ref":"#/$defs/M"})");
  static int d;
  // The reference is escaped in two steps: "a/b~c é" becomes "a~1b~0c é", then the space turns
  // into %20 and the two UTF-8 bytes of é into %C3%A9.
  EXPECT_EQ(text(g.embed_named(&d, "a/b~c é", body)), R"({"$ref":"#/$defs/a~1b~0c%20%C3%A9"})");
}

// The name passed in is only a fallback for the title. The body brings "Own", so "Args" does not
// appear, and since the string field is written in place there is nothing to put under "$defs".
TEST(Generator, RootKeepsItsTitleAndHasNoDefsWithoutReferences) {
  static int id;
  Generator g;
  json::Value root = std::move(g).make_root_named(&id, "Args", [](Generator& gen) {
    json::Value v = parse(R"({"type":"object","title":"Own"})");
    // Adds "properties" and then "required" behind the keys already there. "title" still comes out
    // before "type", because the root is put in the written order.
    add_property(v, "n", false, gen.embed<std::string>());
    return v;
  });
  EXPECT_EQ(text(root), R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"Own","type":"object",)"
                        R"("properties":{"n":{"type":"string"}},"required":["n"]})");
}

// Embeds the types one after another and reads the definitions as a whole, so their order is
// checked too. Pick stands before ByName and ById although it refers to them, because a name takes
// its place when its type is reached, not when its body is done.
TEST(Generator, EnumerationsAndUnions) {
  Generator g;
  g.embed_type(qv_describe(static_cast<const Mode*>(nullptr)));
  g.embed_type(qv_describe(static_cast<const Level*>(nullptr)));
  g.embed_type(qv_describe(static_cast<const Pick*>(nullptr)));
  // Adds a single definition: the fields of the member records are written flat beside "kind",
  // which comes first and is required, so no reference to them is needed here.
  g.embed_type(qv_describe(static_cast<const Shape2*>(nullptr)));
  EXPECT_EQ(text(g.definitions()),
            R"({"Mode":{"type":"string","enum":["fast","slow"]},)"
            R"("Level":{"description":"단계.","oneOf":[{"description":"낮음","type":"string","const":"low"},)"
            R"({"description":"높음","type":"string","const":"high"}]},)"
            R"("Pick":{"anyOf":[{"$ref":"#/$defs/ByName"},{"$ref":"#/$defs/ById"},{"type":"integer","format":"uint32","minimum":0}]},)"
            R"("ByName":{"type":"object","properties":{"name":{"type":"string"}},"additionalProperties":false,"required":["name"]},)"
            R"("ById":{"type":"object","properties":{"id":{"type":"integer","format":"uint64","minimum":0}},"additionalProperties":false,"required":["id"]},)"
            R"("Tagged":{"description":"Tagged.","oneOf":[)"
            R"({"type":"object","properties":{"kind":{"type":"string","const":"by_name"},"name":{"type":"string"}},"additionalProperties":false,"required":["kind","name"]},)"
            R"({"type":"object","properties":{"kind":{"type":"string","const":"by_id"},"id":{"type":"integer","format":"uint64","minimum":0}},"additionalProperties":false,"required":["kind","id"]}]}})");
}

// Covers the three outcomes: a schema that already admits null is left alone, a "type" or "enum"
// is widened in place, and a schema with a reference or a combining keyword is wrapped.
TEST(NullableForm, Cases) {
  struct Case {
    const char* in;
    const char* want;
  };
  // An anyOf holding true is still wrapped, because a member is judged by its "type" and true has
  // none. A reference with a description is wrapped whole, so the text stays beside its "$ref". A
  // constant cannot hold two values, so "x" becomes the enum ["x", null] while "type" is widened
  // as well.
  const Case cases[] = {
      {"true", "true"},
      {"false", R"({"type":"null"})"},
      {R"({"type":"null"})", R"({"type":"null"})"},
      {R"({"type":["string","null"]})", R"({"type":["string","null"]})"},
      {R"({"type":["string","integer"]})", R"({"type":["string","integer","null"]})"},
      {R"({"anyOf":[{"$ref":"#/$defs/Binding"},{"type":"null"}]})", R"({"anyOf":[{"$ref":"#/$defs/Binding"},{"type":"null"}]})"},
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})",
       R"({"anyOf":[{"anyOf":[{"type":"string"},{"type":"integer"}]},{"type":"null"}]})"},
      {R"({"anyOf":[true,{"type":"integer"}]})", R"({"anyOf":[{"anyOf":[true,{"type":"integer"}]},{"type":"null"}]})"},
      {R"({"$ref":"#/$defs/X"})", R"({"anyOf":[{"$ref":"#/$defs/X"},{"type":"null"}]})"},
      {R"({"description":"d","$ref":"#/$defs/X"})", R"({"anyOf":[{"description":"d","$ref":"#/$defs/X"},{"type":"null"}]})"},
      {R"({"type":"string","const":"x"})", R"({"type":["string","null"],"enum":["x",null]})"},
      {R"({"const":null})", R"({})"},
      {R"({"enum":["a"]})", R"({"enum":["a",null]})"},
      {R"({"enum":["a",null]})", R"({"enum":["a",null]})"},
  };
  for (const auto& c : cases) {
    json::Value v = parse(c.in);
    to_nullable_schema(v);
    // Written without reordering, so the expected texts show the key order that the function
    // itself leaves behind.
    EXPECT_EQ(json::to_string(v), c.want) << c.in;
  }
}

// Pairs an input with its written order and also applies the ordering twice, which must change
// nothing more.
TEST(KeyOrder, Cases) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Position decides what counts as a keyword. Under "properties" the names z and type keep their
  // order although "type" is also a keyword, yet the schema under each name is ordered. Values of
  // "default", "examples" and keys starting with "x-" are left as data, while "x_a" is treated
  // like any other key. Objects inside "const" and "enum" are ordered too. A value that is no
  // object, such as true or 3, comes back unchanged.
  const Case cases[] = {
      {R"({"required":["b","a"],"type":"object","$defs":{},"title":"T","$id":"u"})",
       R"({"$id":"u","title":"T","type":"object","required":["b","a"],"$defs":{}})"},
      {R"({"type":"object","additionalProperties":false,"properties":{},"required":[],"description":"d"})",
       R"({"description":"d","type":"object","properties":{},"additionalProperties":false,"required":[]})"},
      {R"({"properties":{"z":{"format":"f","type":"t"},"type":{"description":"x","type":"y"}}})",
       R"({"properties":{"z":{"type":"t","format":"f"},"type":{"description":"x","type":"y"}}})"},
      {R"({"default":{"type":1,"description":2},"examples":[{"type":1,"title":2}],"x-a":{"type":1,"title":2}})",
       R"({"default":{"type":1,"description":2},"examples":[{"type":1,"title":2}],"x-a":{"type":1,"title":2}})"},
      {R"({"x":{"format":1,"type":2},"x_a":{"format":1,"type":2}})", R"({"x":{"type":2,"format":1},"x_a":{"type":2,"format":1}})"},
      {R"({"const":{"a":1,"type":2},"enum":[{"b":1,"type":2}]})", R"({"const":{"type":2,"a":1},"enum":[{"type":2,"b":1}]})"},
      {R"({"definitions":{},"$defs":{},"a":1})", R"({"a":1,"$defs":{},"definitions":{}})"},
      {R"({"anyOf":[{"description":"d","$ref":"r"}],"description":"p"})", R"({"description":"p","anyOf":[{"description":"d","$ref":"r"}]})"},
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
      {"true", "true"},
      {"3", "3"},
  };
  for (const auto& c : cases) {
    json::Value once = ordered_schema_value(parse(c.in));
    EXPECT_EQ(json::to_string(once), c.want) << c.in;
    EXPECT_EQ(ordered_schema_value(once), once) << c.in;
  }
}

// Uses t twice on purpose: the empty text must leave it the boolean true, and the next call with a
// real text turns it into an object. The false schema keeps its meaning through {"not":{}}, which
// rejects every value, and the description is added behind it. In o the text is replaced where it
// stands, before "type".
TEST(SchemaOps, InsertTextOnlyWhenNotEmpty) {
  json::Value t(true), f(false), o = parse(R"({"description":"a","type":"x"})");
  json_map_insert_str(t, "description", "");
  EXPECT_EQ(json::to_string(t), "true");
  json_map_insert_str(t, "description", "d");
  EXPECT_EQ(json::to_string(t), R"({"description":"d"})");
  json_map_insert_str(f, "description", "d");
  EXPECT_EQ(json::to_string(f), R"({"not":{},"description":"d"})");
  json_map_insert_str(o, "description", "b");
  EXPECT_EQ(json::to_string(o), R"({"description":"b","type":"x"})");
}

}  // namespace
}  // namespace qv::schema
