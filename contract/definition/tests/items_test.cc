// Media references, display values and the item records of blocks.
#include <gtest/gtest.h>

#include <vector>

#include "contract/definition/item_lists.h"
#include "contract/definition/items.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_value;

using testing::Case;

// Reads media references, display values and item records from small JSON texts and compares each
// outcome with one string. An expected string that starts with "= " is the value written back as
// JSON, so it also shows which defaults are filled in and which absent fields are left out; any
// other string is the exact error text. Most tables go through one shared check, and single
// expectations stand apart where the text belongs to one way of reading. The last test covers
// whole lists, whose readers return either a vector or the error of an element. This constant is
// the one message for a media reference that fits no form.
constexpr const char* kMediaMismatch = "data did not match any variant of untagged enum MediaRef";

// The form is chosen by trying the alternatives in order, which matters most for arrays.
// ["files","icon"] fits permission and path; ["logo"] is too short for that and becomes an asset;
// ["logo",3] fails there because 3 is not a path string, and then reads as asset and version. A
// null version or crop means absent, but a null query refuses the whole reference. The version
// must fit 32 unsigned bits, so 4294967296 is one too large. Query keys come back sorted, and a
// crop drops unknown keys such as unit.
TEST(MediaRef, AlternativesAndTheirForms) {
  testing::check_value_and_content<MediaRef>({
      {R"({"permission":"files","path":"icon"})", R"(= {"permission":"files","path":"icon"})"},
      {R"({"permission":"files","path":"icon","query":{"b":"1","a":"2"}})",
       R"(= {"permission":"files","path":"icon","query":{"a":"2","b":"1"}})"},
      {R"({"permission":"files","path":"icon","query":null})", kMediaMismatch},
      {R"({"permission":"files","path":"icon","query":[]})", kMediaMismatch},
      {R"({"permission":"files","path":"icon","query":{"size":3}})", kMediaMismatch},
      {R"({"permission":"files"})", kMediaMismatch},
      {R"({"asset":"logo"})", R"(= {"asset":"logo"})"},
      {R"({"asset":"logo","version":null})", R"(= {"asset":"logo"})"},
      {R"({"asset":"logo","version":2,"crop":null})", R"(= {"asset":"logo","version":2})"},
      {R"({"asset":"logo","version":2.5})", kMediaMismatch},
      {R"({"asset":"logo","version":-1})", kMediaMismatch},
      {R"({"asset":"logo","version":4294967296})", kMediaMismatch},
      {R"({"asset":"a","blob":"b"})", kMediaMismatch},
      {R"({"blob":"k","mime":"x"})", kMediaMismatch},
      {R"({"blob":"k","crop":{"x":0,"y":0.25,"w":1,"h":0.5,"unit":"px"}})",
       R"(= {"blob":"k","crop":{"x":0.0,"y":0.25,"w":1.0,"h":0.5}})"},
      {R"({"blob":"k","crop":{"x":0,"y":0,"w":1}})", kMediaMismatch},
      {R"({"blob":"k","crop":{"x":"0","y":0,"w":1,"h":1}})", kMediaMismatch},
      {R"({"app_icon":"store","app_version":1})", R"(= {"app_icon":"store","app_version":1})"},
      {R"({"app_icon":"store"})", kMediaMismatch},
      {"{}", kMediaMismatch},
      {R"("logo")", kMediaMismatch},
      {"5", kMediaMismatch},
      {R"(["files","icon"])", R"(= {"permission":"files","path":"icon"})"},
      {R"(["logo"])", R"(= {"asset":"logo"})"},
      {R"(["logo",3])", R"(= {"asset":"logo","version":3})"},
  });
  // Read on its own, a crop reports the precise fault that the union above replaces with its
  // single message. Too few elements name the struct, while too many name only the allowed count.
  EXPECT_EQ(from_content<Crop>("[0,0,1]"), "invalid length 3, expected struct Crop with 4 elements");
  EXPECT_EQ(from_content<Crop>("[0,0,1,1,1]"), "invalid length 5, expected 4 elements in sequence");
  EXPECT_EQ(from_content<Crop>("{}"), "missing field `x`");
}

// The JSON type picks the alternative and nothing is converted: "007" stays text with its zeros,
// while 42 becomes the floating point value 42.0.
TEST(DisplayValues, MetricValueListDotAndBadge) {
  testing::check_value_and_content<MetricValue>({
      {"42", "= 42.0"},
      {"-3.5", "= -3.5"},
      {R"("007")", R"(= "007")"},
      {"true", "data did not match any variant of untagged enum MetricValue"},
      {"null", "data did not match any variant of untagged enum MetricValue"},
      {"[]", "data did not match any variant of untagged enum MetricValue"},
  });
  // A tone may also be written as an object with one key and a null payload, and it is written
  // back as the plain name. Names are case sensitive, so Positive is refused.
  testing::check_value_and_content<ListDot>({
      {"true", "= true"},
      {"false", "= false"},
      {R"("positive")", R"(= "positive")"},
      {R"({"warning":null})", R"(= "warning")"},
      {R"("Positive")", "data did not match any variant of untagged enum ListDot"},
      {R"("red")", "data did not match any variant of untagged enum ListDot"},
      {"1", "data did not match any variant of untagged enum ListDot"},
  });
  // Unlike the records below, a badge has no array form, so ["new"] is refused. The object form
  // needs text, ignores unknown keys and treats a null color as absent.
  testing::check_value_and_content<Badge>({
      {R"("new")", R"(= "new")"},
      {R"({"text":"new"})", R"(= {"text":"new"})"},
      {R"({"text":"new","color":null,"extra":[1]})", R"(= {"text":"new"})"},
      {R"({"text":"new","color":"red"})", R"(= {"text":"new","color":"red"})"},
      {R"({"color":"red"})", "data did not match any variant of untagged enum Badge"},
      {R"(["new"])", "data did not match any variant of untagged enum Badge"},
  });
}

TEST(ItemRecords, LenientItemsSkipUnknownKeysStrictOnesRefuseThem) {
  // A field with a default may be left out but not set to null: width falls back to fill when
  // absent and fails on null. An optional field such as max_lines takes null as absent and must
  // otherwise fit 8 bits, so 256 fails. In an array the trailing defaults may be omitted, which is
  // why ["a","A"] reads and ["a"] does not.
  testing::check_value_and_content<Column>({
      {R"({"field":"a","label":"A"})", R"(= {"field":"a","label":"A","width":"fill","format":"text"})"},
      {R"(["a","A"])", R"(= {"field":"a","label":"A","width":"fill","format":"text"})"},
      {R"({"field":"a","label":"A","align":"end"})",
       "unknown field `align`, expected one of `field`, `label`, `width`, `format`, `max_lines`, `sort_field`"},
      {R"({"field":"a","label":"A","width":null})", "invalid type: null, expected string or map"},
      {R"({"field":"a","label":"A","max_lines":null})", R"(= {"field":"a","label":"A","width":"fill","format":"text"})"},
      {R"({"field":"a","label":"A","max_lines":256})", "invalid value: integer `256`, expected u8"},
      {R"(["a"])", "invalid length 1, expected struct Column with 6 elements"},
  });
  // Six elements fill the six fields and the seventh is left over. Only the parsed value reader is
  // checked here, since buffered content words a surplus differently, as the crop case above
  // shows.
  EXPECT_EQ(from_value<Column>(R"(["a","A","fill","text",null,null,1])"), "invalid length 7, expected fewer elements in array");
  // The length in the error is the index of the first required element not found, not the size of
  // the array. The first slot is optional, so [] passes it and fails on the label at index 1,
  // giving length 1.
  testing::check_value_and_content<MetricItem>({
      {R"({"label":"Users","value":12,"extra":{"x":1}})", R"(= {"label":"Users","value":12.0})"},
      {R"({"label":"Users","value":true})", "data did not match any variant of untagged enum MetricValue"},
      {"[]", "invalid length 1, expected struct MetricItem with 10 elements"},
      {R"([null,"Users","12"])", R"(= {"label":"Users","value":"12"})"},
      {R"({"label":"L","value":1,"image":{"blob":1}})", "data did not match any variant of untagged enum MediaRef"},
  });
  // A negative span is an integer out of range and gives "invalid value", while 2.5 is the wrong
  // kind of number and gives "invalid type".
  testing::check_value_and_content<KeypadButton>({
      {R"({"key":"7","label":"7"})", R"(= {"key":"7","label":"7","variant":"default","span":1,"disabled":false})"},
      {R"({"key":"7","label":"7","disabled":null})", "invalid type: null, expected a boolean"},
      {R"({"key":"7","label":"7","span":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"key":"7","label":"7","span":2.5})", "invalid type: floating point `2.5`, expected u32"},
  });
  // Points in one series may mix array and object forms. The array ["a",1] fills x and y in that
  // order, and the unknown key z is dropped.
  testing::check_value_and_content<ChartSeries>({
      {R"({"key":"s","name":"S"})", "missing field `points`"},
      {R"({"key":"s","name":"S","points":null})", "invalid type: null, expected a sequence"},
      {R"({"key":"s","name":"S","points":[["a",1],{"x":"b","label":"B","z":0}]})",
       R"(= {"key":"s","name":"S","points":[{"x":"a","y":1.0},{"x":"b","label":"B"}]})"},
  });
  // Although y may be absent, a present one must be a number; the string "1" is not converted.
  testing::check_value_and_content<ChartPoint>({
      {R"({"x":1})", "invalid type: integer `1`, expected a string"},
      {R"({"x":"a","y":"1"})", R"(invalid type: string "1", expected f64)"},
      {"[]", "invalid length 0, expected struct ChartPoint with 7 elements"},
  });
  // Null is accepted for dot, image and selectable, which are optional, but not for badges, which
  // is a list with an empty default. An empty badge list is left out when written.
  testing::check_value_and_content<ListItem>({
      {R"({"key":"a"})", "missing field `title`"},
      {R"(["a"])", "invalid length 1, expected struct ListItem with 10 elements"},
      {R"(["a","A"])", R"(= {"key":"a","title":"A"})"},
      {R"({"key":"a","title":"A","badges":null})", "invalid type: null, expected a sequence"},
      {R"({"key":"a","title":"A","dot":null,"image":null,"selectable":null,"more":[1,2]})", R"(= {"key":"a","title":"A"})"},
      {R"({"key":"a","title":"A","dot":"warning","badges":["x",{"text":"y"}]})",
       R"(= {"key":"a","title":"A","badges":["x",{"text":"y"}],"dot":"warning"})"},
      {R"({"key":"a","title":"A","dot":"red"})", "data did not match any variant of untagged enum ListDot"},
      {R"("x")", R"(invalid type: string "x", expected struct ListItem)"},
  });
  // Both coordinates are required in either form, so ["a",37] stops at index 2, where lng belongs.
  testing::check_value_and_content<MapPoint>({
      {R"({"key":"a","lat":"1","lng":2})", R"(invalid type: string "1", expected f64)"},
      {R"(["a",37,127])", R"(= {"key":"a","lat":37.0,"lng":127.0})"},
      {R"(["a",37])", "invalid length 2, expected struct MapPoint with 8 elements"},
      {R"({"key":"a","lat":1})", "missing field `lng`"},
  });
  // Children are read by the same rules at each depth, and an error from a grandchild comes up
  // unchanged, without a path. Here editing is a plain flag and refuses null, while checked is
  // optional and takes null as absent.
  testing::check_value_and_content<TreeItem>({
      {R"(["a"])", R"(= {"key":"a"})"},
      {R"({"key":"a","editing":null})", "invalid type: null, expected a boolean"},
      {R"({"key":"a","checked":null})", R"(= {"key":"a"})"},
      {R"({"key":"a","children":null})", "invalid type: null, expected a sequence"},
      {R"({"key":"a","children":[{"key":"b","children":[{"title":"c"}]}]})", "missing field `key`"},
      {R"({"key":"a","children":[{"key":"b","children":[{"key":"c","checked":true}]}]})",
       R"(= {"key":"a","children":[{"key":"b","children":[{"key":"c","checked":true}]}]})"},
  });
  // The first ten elements fill the record, so the trailing 1 is the surplus that fails.
  EXPECT_EQ(from_value<TreeItem>(R"(["a",null,null,null,null,[],null,[],null,false,1])"),
            "invalid length 11, expected fewer elements in array");
}

TEST(TimelineRecords, ShapesAndShortArrays) {
  // Time is a number or a text, and the kind is kept when written back: 12 gives 12.0 and the date
  // stays a string. Null fits neither.
  testing::check_value_and_content<TimelineMarker>({
      {R"({"id":"m","time":12})", R"(= {"id":"m","time":12.0,"movable":false})"},
      {R"(["m","2024-01-02"])", R"(= {"id":"m","time":"2024-01-02","movable":false})"},
      {R"(["m"])", "invalid length 1, expected struct TimelineMarker with 4 elements"},
      {R"({"id":"m","time":null})", "data did not match any variant of untagged enum TimelineTime"},
      {R"({"id":"m","time":1,"x":1})", "unknown field `x`, expected one of `id`, `time`, `label`, `movable`"},
  });
  testing::check_value_and_content<Clock>({
      {R"({"position":1,"sampled_at":2,"rate":1,"running":true,"duration":10})",
       R"(= {"position":1.0,"sampled_at":2.0,"rate":1.0,"running":true,"duration":10.0})"},
      {R"({"position":1,"sampled_at":2,"rate":1,"running":1,"duration":10})", "invalid type: integer `1`, expected a boolean"},
      {R"({"position":1,"sampled_at":2,"rate":1,"running":true})", "missing field `duration`"},
      {"[1,2,3]", "invalid length 3, expected struct Clock with 5 elements"},
  });
  // The required items sit at index 5, after four fields that may be absent and locked. That is
  // why ["t"] reports length 5. To reach items in an array, locked must be given as a boolean,
  // because null does not select its default.
  testing::check_value_and_content<TimelineTrack>({
      {R"({"id":"t","items":[]})", R"(= {"id":"t","locked":false,"items":[]})"},
      {R"({"id":"t"})", "missing field `items`"},
      {R"({"id":"t","items":null})", "invalid type: null, expected a sequence"},
      {R"(["t"])", "invalid length 5, expected struct TimelineTrack with 7 elements"},
      {R"(["t",null,null,null,false,[]])", R"(= {"id":"t","locked":false,"items":[]})"},
      {R"(["t",null,null,null,null,[]])", "invalid type: null, expected a boolean"},
  });
  // In the array form null holds the place of an absent field: [[0.5],null,3] skips the second
  // slot and sets end to 3.0.
  testing::check_value_and_content<Waveform>({
      {R"({"peaks":[]})", R"(= {"peaks":[]})"},
      {R"([[0.5],null,3])", R"(= {"peaks":[0.5],"end":3.0})"},
      {R"({"peaks":["x"]})", R"(invalid type: string "x", expected f64)"},
  });
  // The id alone is enough. The four flags are written even when false, unlike the tree item
  // above, which leaves its unset flag out.
  testing::check_value_and_content<TimelineItem>({
      {R"(["i"])",
       R"(= {"id":"i","muted":false,"movable":false,"resizable":false,"resize_start_only":false})"},
      {R"({"id":"i","start":null,"tone":"accent","series":3})",
       R"(= {"id":"i","muted":false,"tone":"accent","series":3,"movable":false,"resizable":false,"resize_start_only":false})"},
      {R"({"id":"i","tone":"blue"})", "unknown variant `blue`, expected one of `neutral`, `accent`, `success`, `warning`, `danger`"},
      {R"({"id":"i","series":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"i","series":1.5})", "invalid type: floating point `1.5`, expected u32"},
  });
}

}  // namespace
}  // namespace qv::def

namespace qv::def {
namespace {

TEST(ItemLists, ArraysOnlyFirstFailingElementNoIndex) {
  // Parsing is expected to succeed for these texts, so the errors compared below come from the
  // list reader itself.
  auto points_of = [](std::string_view text) { return deserialize_map_points_from_value(json::parse(text).value()); };
  auto points = points_of("[]");
  // Must hold before the vector is reached through the result on the next line.
  ASSERT_TRUE(points);
  EXPECT_TRUE(points->empty());
  // An object that would be a valid point is not wrapped into a list of one.
  EXPECT_EQ(points_of(R"({"key":"a","lat":1,"lng":2})").error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(points_of("null").error(), "invalid type: null, expected a sequence");
  // The first point is sound and the second lacks lat; the error is that element's own text, with
  // no index added.
  EXPECT_EQ(points_of(R"([["a",1,2],{"key":"b","lng":2}])").error(), "missing field `lat`");

  // Elements choose their form one by one, so an array and an object can stand in the same list.
  auto columns =
      deserialize_columns_from_value(json::parse(R"([["a","A"],{"field":"b","label":"B","width":"wide"}])").value());
  ASSERT_TRUE(columns);
  // Guards the access to index 1 below.
  ASSERT_EQ(columns->size(), 2u);
  EXPECT_EQ((*columns)[1].width, ColumnWidth::Wide);
  auto markers = deserialize_timeline_markers_from_value(json::parse(R"([{"id":"m","time":true}])").value());
  ASSERT_FALSE(markers);
  EXPECT_EQ(markers.error(), "data did not match any variant of untagged enum TimelineTime");
}

}  // namespace
}  // namespace qv::def
