// Writing definition values back as JSON: key order, left-out keys, number kinds, float text,
// enumeration names, unions without tags and nested records. Every value is written both as
// compact text and as a JSON value, and the two must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/actions.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/block.h"
#include "contract/definition/block_values.h"
#include "contract/definition/declarations.h"
#include "contract/definition/items.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/tour_step.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

// The number kinds of a JSON value, depth first: u (unsigned), i (negative), d (float).
void collect_kinds(const json::Value& v, std::string& out) {
  switch (v.kind()) {
    case json::Kind::Uint: out += 'u'; break;
    case json::Kind::Int: out += 'i'; break;
    case json::Kind::Double: out += 'd'; break;
    case json::Kind::Array:
      for (const json::Value& e : v.items()) collect_kinds(e, out);
      break;
    case json::Kind::Object:
      for (const auto& m : v.members()) collect_kinds(m.value, out);
      break;
    default: break;
  }
}

struct Written {
  std::string text;
  std::string kinds;
};

// Writes `v` as text and as a JSON value; fails the test when the two disagree.
template <class T>
Written write(const T& v) {
  Written w{codec::to_text(v), ""};
  json::Value value;
  codec::to_value(v, value);
  EXPECT_EQ(json::to_string(value), w.text) << "the value writer and the text writer disagree";
  collect_kinds(value, w.kinds);
  return w;
}

// Reads `text` as the definition reader does (a parsed value) and writes it back.
template <class T>
std::string rewritten(std::string_view text) {
  T v{};
  if (auto r = codec::from_value(json::parse(text).value(), v); !r) return "read: " + r.error().message;
  return write(v).text;
}

struct Case {
  const char* json;
  const char* written;
};

template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(rewritten<T>(c.json), c.written) << c.json;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlainValues, NumberKindsAndFloatText) {
  // A negative signed integer stays signed; zero and above are unsigned.
  Written size = write(WindowSize{-1, 0});
  EXPECT_EQ(size.text, R"({"width":-1,"height":0})");
  EXPECT_EQ(size.kinds, "iu");

  // Floats stay floats, integral or not; NaN and the infinities become null in place.
  Waveform wave;
  wave.peaks = {kNaN, 0.5, -0.0, kInf, 2.0, -kInf};
  wave.start = -kInf;
  wave.end = 12.0;
  Written w = write(wave);
  EXPECT_EQ(w.text, R"({"peaks":[null,0.5,-0.0,null,2.0,null],"start":null,"end":12.0})");
  EXPECT_EQ(w.kinds, "dddd");
  // Every finite float reads back as the same number.
  Waveform extremes;
  extremes.peaks = {1e300, 5e-324, -1.7976931348623157e308, 0.1, 1.0 / 3, 123456789.125};
  auto back = codec::from_text<Waveform>(write(extremes).text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, extremes);

  // The largest unsigned 64-bit integer is written exactly, never as a float.
  StorageValueSchema schema;
  schema.type = JsonValueType::String;
  schema.min_length = std::numeric_limits<std::uint64_t>::max();
  Written s = write(schema);
  EXPECT_EQ(s.text, R"({"type":"string","minLength":18446744073709551615})");
  EXPECT_EQ(s.kinds, "u");

  // Integer fields never become floats; a float read from an integer is a float.
  check<Waveform>({{R"({"peaks":[0.1,1],"start":null,"end":12})", R"({"peaks":[0.1,1.0],"end":12.0})"}});
  check<AppIconRef>({{R"({"asset":"icon","version":2})", R"({"asset":"icon","version":2})"}});
}

TEST(Collections, MapsSortedListsKeptJsonValuesCopied) {
  // Sorted maps: ascending byte order, the empty key first, whatever the order read.
  check<Requires>({{R"({"blocks":1,"modules":{"b":1,"a":2,"B":3,"":4}})",
                    R"({"blocks":1,"modules":{"":4,"B":3,"a":2,"b":1}})"}});
  check<WatchRule>({{R"({"event":"m","where":{"z":null,"b":{"state":"x"},"a":[2,1]}})",
                     R"({"event":"m","where":{"a":[2,1],"b":{"state":"x"},"z":null}})"}});
  // Copied JSON values keep their objects' order and their number kinds.
  auto entry = codec::from_value<StorageEntryDecl>(json::parse(R"({"id":"e","key":"k","kind":"json","label":"L",
      "presentation":"hidden","default":{"z":1,"a":[true,null],"f":2.0,"n":-3}})").value());
  ASSERT_TRUE(entry) << entry.error().message;
  Written w = write(*entry);
  EXPECT_EQ(w.text, R"({"id":"e","key":"k","kind":"json",)"
                    R"("default":{"z":1,"a":[true,null],"f":2.0,"n":-3},"label":"L","presentation":"hidden"})");
  EXPECT_EQ(w.kinds, "udi");
  // "default" is always written, null included.
  EXPECT_EQ(rewritten<StorageEntryDecl>(R"({"id":"e","key":"k","kind":"md","label":"L","presentation":"settings","default":null})"),
            R"({"id":"e","key":"k","kind":"md","default":null,"label":"L","presentation":"settings"})");
  // A literal read from buffered content may repeat a key: written, the key keeps its first
  // place and takes the last value, in text and in a value alike.
  auto content = codec::content_from_text(R"({"next":{"a":1,"b":2,"a":3}})");
  ASSERT_TRUE(content) << content.error().message;
  auto labels = codec::from_content<TourLabels>(std::move(*content));
  ASSERT_TRUE(labels) << labels.error().message;
  EXPECT_EQ(write(*labels).text, R"({"next":{"a":3,"b":2}})");
  // Lists keep their order, repeated elements included.
  check<Shortcut>({{R"({"code":"KeyS","modifiers":["primary","shift","primary"],"action":[]})",
                    R"({"code":"KeyS","modifiers":["primary","shift","primary"],"action":[]})"}});
}

TEST(Unions, WrittenAsTheAlternativeHeldWithoutTag) {
  EXPECT_EQ(write(RepeatColumns(std::uint32_t{3})).text, "3");
  EXPECT_EQ(write(RepeatColumns(RepeatAuto::Auto)).text, R"("auto")");
  EXPECT_EQ(write(RepeatGrid{RepeatColumns(RepeatAuto::Auto), RepeatGridItemWidth::Large}).text,
            R"({"columns":"auto","item_width":"large"})");
  EXPECT_EQ(write(StringOrStateRef(std::string("index"))).text, R"("index")");
  EXPECT_EQ(write(StringOrStateRef(StateRef{"current"})).text, R"({"state":"current"})");
  EXPECT_EQ(write(StorageSchemaType(JsonValueType::String)).text, R"("string")");
  EXPECT_EQ(write(StorageSchemaType(std::vector<JsonValueType>{JsonValueType::String, JsonValueType::Null})).text,
            R"(["string","null"])");
  EXPECT_EQ(write(StorageSchemaType(std::vector<JsonValueType>{})).text, "[]");
  EXPECT_EQ(write(MessageKey(std::string("greeting"))).text, R"("greeting")");
  EXPECT_EQ(write(MessageKey(ItemRef{"title"})).text, R"({"item":"title"})");
  EXPECT_EQ(write(FolderRoot{FolderRoot::Kind::Entry, "notes"}).text, R"({"entry":"notes"})");
  EXPECT_EQ(write(FolderRoot{FolderRoot::Kind::Permission, "docs"}).text, R"({"permission":"docs"})");
  EXPECT_EQ(write(UrlValue(std::string("https://example.org"))).text, R"("https://example.org")");
  EXPECT_EQ(write(UrlValue(StateRef{"url"})).text, R"({"state":"url"})");
  Written badge = write(AppBadge(std::uint32_t{7}));
  EXPECT_EQ(badge.text, "7");
  EXPECT_EQ(badge.kinds, "u");
  EXPECT_EQ(write(AppBadge(ExprRef{"$count"})).text, R"({"expr":"$count"})");
  EXPECT_EQ(write(StackFill(std::uint32_t{3})).text, "3");
  EXPECT_EQ(write(StackFill(std::vector<std::uint32_t>{1, 2})).text, "[1,2]");
  EXPECT_EQ(write(StackFill(std::vector<std::uint32_t>{})).text, "[]");
  // An optional value passed to a writer on its own is null when absent.
  EXPECT_EQ(write(std::optional<StackFill>()).text, "null");
  // A table's columns: a list of column objects (optional keys left out), or a binding.
  Column column;
  column.field = "name";
  column.label = "Name";
  EXPECT_EQ(write(TableColumns(std::vector<Column>{column})).text,
            R"([{"field":"name","label":"Name","width":"fill","format":"text"}])");
  EXPECT_EQ(write(TableColumns(Binding(StateRef{"cols"}))).text, R"({"state":"cols"})");
  // Schemas nest through "additionalProperties" and "items", each level's maps sorted.
  check<StorageValueSchema>({
      {R"({"type":"object","additionalProperties":false})", R"({"type":"object","additionalProperties":false})"},
      {R"({"type":"object","additionalProperties":{"type":"object","additionalProperties":true}})",
       R"({"type":"object","additionalProperties":{"type":"object","additionalProperties":true}})"},
      {R"({"type":"array","items":{"type":"object","properties":{"b":{"type":"string"},"a":{"type":["integer","null"]}}}})",
       R"({"type":"array","items":{"type":"object","properties":{"a":{"type":["integer","null"]},"b":{"type":"string"}}}})"},
  });
}

TEST(ActionSpecifications, KeysLeftOutWhenEmptyAbsentOrFalse) {
  check<Action>({
      {R"({"call":{"permission":"api","method":"GET","path":"/items"}})",
       R"({"call":{"permission":"api","method":"GET","path":"/items"}})"},
      {R"({"call":{"permission":"api","method":"PATCH","path":"/i","query":{},"body":null}})",
       R"({"call":{"permission":"api","method":"PATCH","path":"/i"}})"},
      {R"({"call":{"permission":"api","method":"POST","path":"/i","query":{"b":1,"a":{"state":"s"}},"body":{"x":1}}})",
       R"({"call":{"permission":"api","method":"POST","path":"/i","query":{"a":{"state":"s"},"b":1},"body":{"x":1}}})"},
      {R"({"store.install":{"permission":"p","server":"s","id":"i","release":"r","replace":false}})",
       R"({"store.install":{"permission":"p","server":"s","id":"i","release":"r"}})"},
      {R"({"store.install":{"replace":true,"permission":"p","server":"s","id":"i","release":"r"}})",
       R"({"store.install":{"permission":"p","server":"s","id":"i","release":"r","replace":true}})"},
      {R"({"store.remove":{"permission":"p","id":"i","allow_custom":false}})",
       R"({"store.remove":{"permission":"p","id":"i"}})"},
      {R"({"store.remove":{"permission":"p","id":"i","allow_custom":true}})",
       R"({"store.remove":{"permission":"p","id":"i","allow_custom":true}})"},
      {R"({"set_storage":{"entry":"notes"}})", R"({"set_storage":{"entry":"notes"}})"},
      {R"({"set_storage":{"entry":"notes","doc":{"state":"d"},"value":null}})",
       R"({"set_storage":{"entry":"notes","doc":{"state":"d"},"value":null}})"},
      {R"({"set_storage":{"entry":"notes","doc":"index"}})", R"({"set_storage":{"entry":"notes","doc":"index"}})"},
      {R"({"shell.import_app":{}})", R"({"shell.import_app":{}})"},
      {R"({"worker":{"action":"sync"}})", R"({"worker":{"action":"sync"}})"},
  });
}

TEST(Records, SectionsLeaveOutEmptyAndAbsentKeys) {
  check<WorkerDecl>({{R"({"runtime":"python3","code":"pass"})", R"({"runtime":"python3","code":"pass"})"}});
  check<ClientDecl>({{R"({"runtime":"javascript","entry":{"id":"main","version":1}})",
                      R"({"runtime":"javascript","entry":{"id":"main","version":1},"inputs":{},"outputs":{},)"
                      R"("actions":[],"commands":{},"state_keys":[],"storage_entries":[]})"}});
  check<OpensDecl>({{R"({"extensions":[],"permission":"p","state":"s","set_state":{}})",
                     R"({"extensions":[],"permission":"p","state":"s"})"}});
  check<AppDefinition>({
      {R"({"id":"a","name":"A","requires":{"blocks":1},"single_window":false,"assets":[],"state_migrate":{},
           "sources":{},"streams":{},"ui":{"type":"anchor","id":"x","child":{"type":"text","value":"t"}}})",
       R"({"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{},)"
       R"("ui":{"type":"anchor","id":"x","child":{"type":"text","value":"t","format":"plain","style":"body"}}})"},
      {R"({"id":"a","name":"A","requires":{"blocks":1},"single_window":true,"assets":[{"id":"i","version":1}],
           "state_migrate":{"b":"x","a":"y"},"messages":{"ko":{"b":"x","a":"y"},"en":{}},
           "ui":{"type":"anchor","id":"x","child":{"type":"text","value":"t"}}})",
       R"({"id":"a","name":"A","single_window":true,"requires":{"blocks":1,"modules":{}},"assets":[{"id":"i","version":1}],)"
       R"("permissions":[],"state":{},"state_migrate":{"a":"y","b":"x"},"messages":{"en":{},"ko":{"a":"y","b":"x"}},)"
       R"("ui":{"type":"anchor","id":"x","child":{"type":"text","value":"t","format":"plain","style":"body"}}})"},
  });
}

}  // namespace
}  // namespace qv::def
