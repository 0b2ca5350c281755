// Reading records out of a parsed JSON value: no positions, each key once (the last value of a
// repeated key), the first fault in document order, integer widths, maps ordered by key, values
// kept as they are, and unions tagged inside their object.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"
#include "platform/json/writer.h"

namespace qv::codec::source_rules_value {

// Drives record and union descriptions over JSON input by passing text to via_value and comparing
// the message it returns, where an empty string means the read succeeded. The types here are plain
// data, each paired with a qv_describe overload that ties members to keys and sets which keys may
// be absent. Tables of rows go through run<T>, which checks messages alone. Where acceptance is
// not enough, a test also decodes into a variable and inspects its members. The last test calls
// from_value itself, because the error's position does not show in a message.
struct Extent {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// The unnamed pointer parameter serves to pick the overload by type; its value is never read. The
// order of the field calls matters: it is the order of the names in "expected `width` or `height`"
// and of the elements in the array form, so [800,600] reads as width 800, height 600.
const TypeDesc& qv_describe(const Extent*) {
  static const TypeDesc d =
      Record<Extent>("Extent").field<&Extent::width>("width").field<&Extent::height>("height").build();
  return d;
}

// Fields of every form, with optional and defaulted ones; strict.
struct Decl {
  // The only member that is neither optional nor marked Defaulted, so {"version":1} fails with a
  // missing `id` while {"id":"a"} is enough for a whole record.
  std::string id;
  // An absent key and an explicit null both leave this empty. Any other value must fit the inner
  // type, so false is refused with "expected a string".
  std::optional<std::string> about;
  std::optional<std::uint8_t> lines;
  std::uint32_t version = 0;
  std::uint64_t total = 0;
  std::vector<std::string> tags;
  std::map<std::string, std::uint32_t> modules;
  // Takes JSON of any kind, null included, and keeps it as a value instead of converting it.
  json::Value init;
  std::optional<Extent> size;
};
// Defaulted allows a key to be absent, not to be null: {"id":"a"} passes, but "version":null is an
// invalid type. The exception is `init`, whose own type accepts null. Field order here must agree
// with kDeclKeys.
const TypeDesc& qv_describe(const Decl*) {
  static const TypeDesc d = Record<Decl>("Decl")
                                .field<&Decl::id>("id")
                                .field<&Decl::about>("about")
                                .field<&Decl::lines>("lines")
                                .field<&Decl::version>("version", {.presence = Presence::Defaulted})
                                .field<&Decl::total>("total", {.presence = Presence::Defaulted})
                                .field<&Decl::tags>("tags", {.presence = Presence::Defaulted})
                                .field<&Decl::modules>("modules", {.presence = Presence::Defaulted})
                                .field<&Decl::init>("init", {.presence = Presence::Defaulted})
                                .field<&Decl::size>("size")
                                .build();
  return d;
}

struct Loose {
  std::uint32_t format = 0;
};
// lenient() passes over unknown keys with whatever they hold, nested values included. Known keys
// are still checked, so "format":null fails.
const TypeDesc& qv_describe(const Loose*) {
  static const TypeDesc d = Record<Loose>("Loose").field<&Loose::format>("format").lenient().build();
  return d;
}

struct Fetch {
  std::string url;
};
// The tag is not a field of the variant. The union consumes `kind` itself, so a variant's
// unknown-field message lists its own keys and not `kind`.
const TypeDesc& qv_describe(const Fetch*) {
  static const TypeDesc d = Record<Fetch>::variant_of("Feed", "Fetch").field<&Fetch::url>("url").build();
  return d;
}
struct Pick {
  std::vector<std::string> accept;
  bool multiple = false;
};
// In the array form these fields follow the tag in this order: ["pick",["a"],true] gives accept
// the list and multiple the boolean.
const TypeDesc& qv_describe(const Pick*) {
  static const TypeDesc d = Record<Pick>::variant_of("Feed", "Pick")
                                .field<&Pick::accept>("accept")
                                .field<&Pick::multiple>("multiple", {.presence = Presence::Defaulted})
                                .build();
  return d;
}
// Deriving from std::variant gives the union a type name of its own for qv_describe to overload
// on, and the inherited constructors let it be built from either alternative.
struct Feed : std::variant<Fetch, Pick> {
  using variant::variant;
};
// The strings given to variant() are the exact tag values, matched by case: "fetch" selects Fetch,
// while "Fetch" is an unknown variant.
const TypeDesc& qv_describe(const Feed*) {
  static const TypeDesc d =
      Union<Feed>("Feed").internally_tagged("kind").variant<Fetch>("fetch").variant<Pick>("pick").build();
  return d;
}

using testing::via_value;

struct Row {
  std::string input;
  // The full error message, or an empty string when the input must be accepted.
  std::string expected;
};

template <class T>
void run(const std::vector<Row>& rows) {
  // EXPECT_EQ does not stop the loop, so one run reports every failing row, and the trace adds the
  // row's input to the failure output.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(via_value<T>(r.input), r.expected);
  }
}

// Must list Decl's keys in the order they are described, since messages are compared as whole
// strings. Adding a field to Decl means adding it here too.
const char* kDeclKeys = "one of `id`, `about`, `lines`, `version`, `total`, `tags`, `modules`, `init`, `size`";

TEST(ValueSourceRules, RecordEntryAndKeys) {
  // An array must supply exactly the two fields, and the two ways to miss that have different
  // wording: one element reports the length and the expected struct, three report too many
  // elements. With both keys absent, the message names `width`, the first one described.
  run<Extent>({
      {R"({"width":800,"height":600})", ""},
      {R"({"height":600,"width":800})", ""},
      {"[800,600]", ""},
      {R"({"width":800,"height":600,"depth":1})", "unknown field `depth`, expected `width` or `height`"},
      {"{}", "missing field `width`"},
      {R"({"height":600})", "missing field `width`"},
      {R"({"Width":1,"height":2})", "unknown field `Width`, expected `width` or `height`"},
      {"[800]", "invalid length 1, expected struct Extent with 2 elements"},
      {"[800,600,1]", "invalid length 3, expected fewer elements in array"},
      {R"("800x600")", "invalid type: string \"800x600\", expected struct Extent"},
      {"null", "invalid type: null, expected struct Extent"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Extent"},
      {"-3", "invalid type: integer `-3`, expected struct Extent"},
      // A repeated key reaches the reader once, with its last value: no error.
      {R"({"width":1,"width":2,"height":3})", ""},
  });
  // The table shows only that a repeated key is no error. Decoding into a variable shows which
  // value survives: of width 1 and then 2, it is 2.
  Extent e;
  ASSERT_EQ(via_value<Extent>(R"({"width":1,"width":2,"height":3})", &e), "");
  EXPECT_EQ(e.width, 2);
  std::string unknown = std::string("unknown field `x`, expected ") + kDeclKeys;
  // Input order decides, not the order of the fields: `total` is described after `version`, yet
  // its fault wins when it is written first. A missing `id` is reported last, as
  // {"version":"1","x":1} lacks it too but fails on the string.
  run<Decl>({
      {R"({"id":"a"})", ""},
      {R"({"x":1,"id":"a"})", unknown},
      // The first fault in document order is reported, whatever comes after it.
      {R"({"version":"1","x":1})", "invalid type: string \"1\", expected u32"},
      {R"({"x":1,"version":"1"})", unknown},
      {R"({"version":-1,"total":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"total":true,"version":-1})", "invalid type: boolean `true`, expected u64"},
      {R"({"version":1})", "missing field `id`"},
  });
  // Key matching is case-sensitive, so `Format` counts as unknown and its string value is never
  // held against u32.
  run<Loose>({
      {R"({"unknown":{"deep":[1,2,{"x":null}]},"format":1})", ""},
      {R"({"format":1,"Format":"x"})", ""},
      {R"({"format":null})", "invalid type: null, expected u32"},
  });
}

TEST(ValueSourceRules, ValueForms) {
  // Two kinds of refusal are kept apart. An integer outside the field's range is an "invalid
  // value", as 256 for u8 or -1 for u32, while a value of another kind is an "invalid type".
  // Numbers written with a point or an exponent are floating point even when whole, so 2.0 and 1e3
  // are refused by u32.
  run<Decl>({
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":[]})", "invalid type: sequence, expected a string"},
      {R"({"id":{}})", "invalid type: map, expected a string"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"a","about":null})", ""},
      {R"({"id":"a","about":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"id":"a","lines":255})", ""},
      {R"({"id":"a","lines":256})", "invalid value: integer `256`, expected u8"},
      {R"({"id":"a","lines":null})", ""},
      {R"({"id":"a","version":4294967295})", ""},
      {R"({"id":"a","version":0})", ""},
      {R"({"id":"a","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","version":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"id":"a","version":null})", "invalid type: null, expected u32"},
      {R"({"id":"a","version":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"id":"a","version":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"id":"a","version":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"id":"a","total":18446744073709551615})", ""},
      {R"({"id":"a","tags":[]})", ""},
      {R"({"id":"a","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"a","tags":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"a","tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","modules":{"a":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","modules":[]})", "invalid type: sequence, expected a map"},
      {R"({"id":"a","modules":null})", "invalid type: null, expected a map"},
      {R"({"id":"a","init":null})", ""},
      {R"({"id":"a","size":null})", ""},
      {R"({"id":"a","size":[1,2]})", ""},
      {R"({"id":"a","size":"big"})", "invalid type: string \"big\", expected struct Extent"},
      {R"({"id":"a","size":{"width":2147483648,"height":1}})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"a","size":{"width":-2147483648,"height":1}})", ""},
      {R"({"id":"a","size":{"width":800.5,"height":1}})", "invalid type: floating point `800.5`, expected i32"},
      {R"({"id":"a","size":{"width":800.0,"height":1}})", "invalid type: floating point `800.0`, expected i32"},
  });
  // Integers beyond the reader's integer kinds are doubles, refused by every integer field.
  for (const char* big : {R"({"id":"a","total":18446744073709551616})", R"({"id":"a","version":-9223372036854775809})"}) {
    std::string e = via_value<Decl>(big);
    // rfind with start 0 can match only at the beginning, which makes this a prefix test. The
    // digits that follow depend on how the double is printed and are left unchecked. The inputs
    // lie one past the largest uint64 and one below the smallest int64.
    EXPECT_EQ(e.rfind("invalid type: floating point `", 0), 0u) << e;
  }
  Decl d;
  ASSERT_EQ(via_value<Decl>(R"({"id":"a","about":null,"modules":{"b":1,"a":2,"ab":3},)"
                            R"("init":{"z":1,"a":[true,null,2.5,-3,7]}})",
                            &d),
            "");
  EXPECT_FALSE(d.about.has_value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.modules) keys.push_back(k);
  // The input order was b, a, ab. std::map iterates by string comparison, where "a" comes before
  // its extension "ab", and both come before "b".
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b"}));
  // Unlike the map above, a kept JSON value holds its members in input order, so z stays ahead of
  // a.
  EXPECT_EQ(json::to_string(d.init), R"({"z":1,"a":[true,null,2.5,-3,7]})");
  EXPECT_EQ(d.init, json::parse(R"({"z":1,"a":[true,null,2.5,-3,7]})").value());
  EXPECT_NE(d.init, json::parse(R"({"z":1,"a":[true,null,2.5,-3,7.0]})").value());  // kinds kept
}

TEST(ValueSourceRules, TaggedInsideTheObject) {
  // The tag may stand anywhere in an object but must be the first element of an array, so an empty
  // array is reported as missing `kind`. A tag of the wrong kind and a tag with an unknown name
  // give different messages.
  run<Feed>({
      {R"({"kind":"fetch","url":"u"})", ""},
      {R"({"url":"u","kind":"fetch"})", ""},
      {R"(["pick",["a"],true])", ""},
      {R"({"url":"u"})", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"kind":null,"url":"u"})", "invalid type: null, expected variant identifier"},
      {R"({"kind":"Fetch"})", "unknown variant `Fetch`, expected `fetch` or `pick`"},
      {R"({"kind":"pick","multi":true})", "unknown field `multi`, expected `accept` or `multiple`"},
      {R"({"kind":"pick","accept":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"kind":"fetch"})", "missing field `url`"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Feed"},
      {R"("fetch")", "invalid type: string \"fetch\", expected internally tagged enum Feed"},
  });
  // The entries beside the tag reach the variant in document order: the first fault among them wins.
  EXPECT_EQ(via_value<Feed>(R"({"accept":1,"kind":"pick","multiple":2})"),
            "invalid type: integer `1`, expected a sequence");
  // The same faults as above with the keys swapped: `multiple` now comes first and its fault is
  // reported, although `accept` is described first.
  EXPECT_EQ(via_value<Feed>(R"({"multiple":2,"kind":"pick","accept":1})"),
            "invalid type: integer `2`, expected a boolean");
}

TEST(ValueSourceRules, ErrorsCarryNoPositionOrPath) {
  json::Value v = json::parse(R"({"id":"a","size":{"width":"w","height":1}})").value();
  Decl d;
  // Called directly to get the error object, whose position can then be queried.
  auto r = from_value(v, d);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().has_position());
  // The fault lies in width inside size, yet the text names neither key.
  EXPECT_EQ(r.error().text(), "invalid type: string \"w\", expected i32");
}

}  // namespace qv::codec::source_rules_value
