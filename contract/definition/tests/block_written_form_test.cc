// The written form of blocks: members that hold their default are left out (flags written only
// when they differ from it, the inline label place, a list's single and a table's row selection,
// an absent or "square" image shape), members left at a value other than the default are written, and kinds
// whose written order differs from their positional order write in the written order.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/tests/block_test_helpers.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

Block read_block(const std::string& json) {
  Block b;
  auto err = read_from(From::Value, json.c_str(), b);
  EXPECT_EQ(err, std::nullopt) << json;
  return b;
}

TEST(BlockWrittenForm, DefaultsAreLeftOutOtherValuesKept) {
  struct Case {
    const char* read;
    const char* written;
  };
  const Case cases[] = {
      // Dialog: danger only when true.
      {R"({"type":"dialog","open":true,"title":"t","danger":false,"child":{"type":"chat"},"on_close":[]})",
       R"({"type":"dialog","open":true,"title":"t","child":{"type":"chat"},"on_close":[]})"},
      {R"({"type":"dialog","open":true,"title":"t","danger":true,"child":{"type":"chat"},"on_close":[]})",
       R"({"type":"dialog","open":true,"title":"t","danger":true,"child":{"type":"chat"},"on_close":[]})"},
      // Slider: label place only when not inline, show_value only when false.
      {R"({"type":"slider","value":1,"on_change":[],"label_position":"inline","show_value":true,"min":0,"max":2})",
       R"({"type":"slider","value":1,"on_change":[],"min":0.0,"max":2.0})"},
      {R"({"type":"slider","value":1,"on_change":[],"label_position":"top","show_value":false,"min":0,"max":2})",
       R"({"type":"slider","value":1,"on_change":[],"label_position":"top","show_value":false,"min":0.0,"max":2.0})"},
      // Progress: its optional label place is written whenever present, inline included.
      {R"({"type":"progress","value":1,"max":2,"label_position":"inline"})",
       R"({"type":"progress","value":1,"max":2.0,"label_position":"inline"})"},
      // Tabs: header only when false, keep_mounted and collapsible only when true.
      {R"({"type":"tabs","tabs":[],"header":true,"keep_mounted":false,"collapsible":false})", R"({"type":"tabs","tabs":[]})"},
      {R"({"type":"tabs","tabs":[],"header":false,"keep_mounted":true,"collapsible":true})",
       R"({"type":"tabs","tabs":[],"header":false,"keep_mounted":true,"collapsible":true})"},
      // Folder: header only when false, read_only only when true.
      {R"({"type":"folder","root":{"permission":"p"},"header":true,"read_only":false})",
       R"({"type":"folder","root":{"permission":"p"}})"},
      {R"({"type":"folder","root":{"permission":"p"},"header":false,"read_only":true})",
       R"({"type":"folder","root":{"permission":"p"},"header":false,"read_only":true})"},
      // List: single selection left out; written order puts disabled last. The image shape is written only
      // when it is "circle": "square" is the shape a list has without one.
      {R"({"type":"list","items":[],"image_shape":"square","selection":"single","disabled":true,"on_select":[]})",
       R"({"type":"list","items":[],"layout":"rows","grouped":false,"on_select":[],"disabled":true})"},
      {R"({"type":"list","items":[],"image_shape":null})", R"({"type":"list","items":[],"layout":"rows","grouped":false})"},
      {R"({"type":"list","items":[],"image_shape":"circle","selection":"multiple","select_on_focus":true})",
       R"({"type":"list","items":[],"layout":"rows","image_shape":"circle","grouped":false,"select_on_focus":true,"selection":"multiple"})"},
      // Tree: default_expanded only when true; the image shape, as in a list, only when "circle".
      {R"({"type":"tree","items":[],"image_shape":"square","default_expanded":false})",
       R"({"type":"tree","items":[],"by":"children"})"},
      {R"({"type":"tree","items":[],"image_shape":"circle"})",
       R"({"type":"tree","items":[],"by":"children","image_shape":"circle"})"},
      {R"({"type":"tree","items":[],"default_expanded":true})",
       R"({"type":"tree","items":[],"by":"children","default_expanded":true})"},
      // Table: row selection left out.
      {R"({"type":"table","rows":[],"columns":[],"selection":"row"})", R"({"type":"table","rows":[],"columns":[]})"},
      {R"({"type":"table","rows":[],"columns":[],"selection":"cell"})",
       R"({"type":"table","rows":[],"columns":[],"selection":"cell"})"},
      // Input: written order has spin after the four leading optional members.
      {R"({"type":"input","value":1,"on_change":[],"spin":true,"options":[],"disabled":false,"label_position":"inline"})",
       R"({"type":"input","options":[],"disabled":false,"spin":true,"value":1,"on_change":[],"kind":"text","multiline":false})"},
      // Select, color: inline label place left out.
      {R"({"type":"select","value":1,"on_change":[],"options":[],"label_position":"hidden"})",
       R"({"type":"select","value":1,"on_change":[],"options":[],"label_position":"hidden","style":"dropdown"})"},
      {R"({"type":"color","value":"#fff","on_change":[],"label_position":"inline"})",
       R"({"type":"color","value":"#fff","on_change":[]})"},
      // Markdown, code, chart: flags only when true.
      {R"({"type":"markdown","value":"v","read_only":false})", R"({"type":"markdown","value":"v"})"},
      {R"({"type":"code","value":"v","read_only":false,"follow":true})", R"({"type":"code","value":"v","follow":true})"},
      {R"({"type":"chart","series":[],"stacked":false})", R"({"type":"chart","kind":"line","series":[],"height":"medium"})"},
      {R"({"type":"chart","series":[],"stacked":true})",
       R"({"type":"chart","kind":"line","series":[],"height":"medium","stacked":true})"},
  };
  for (const auto& c : cases) {
    const Block b = read_block(c.read);
    EXPECT_EQ(codec::to_text(b), c.written) << c.read;
    // Written into a JSON value, the same members in the same order.
    json::Value v;
    codec::to_value(b, v);
    EXPECT_EQ(json::to_string(v), c.written) << c.read;
    // The written form reads back to the same written form.
    EXPECT_EQ(codec::to_text(read_block(c.written)), c.written) << c.read;
  }
}

TEST(BlockWrittenForm, PositionalFormKeepsTheReadingOrder) {
  // spin stays the first element of an input's positional form, whatever the written order.
  const Block b = read_block(R"(["input", true, ["a"], null, null, null, null, null, null, null, null, null, null, 1, []])");
  EXPECT_EQ(codec::to_text(b),
            R"({"type":"input","options":["a"],"spin":true,"value":1,"on_change":[],"kind":"text","multiline":false})");
}

TEST(BlockWrittenForm, PrettyFormIndentsByTwoSpaces) {
  const Block b = read_block(R"({"type":"split","direction":"row","children":[{"type":"toolbar","start":[]}]})");
  EXPECT_EQ(codec::to_text(b, true),
            "{\n"
            "  \"type\": \"split\",\n"
            "  \"direction\": \"row\",\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"type\": \"toolbar\",\n"
            "      \"start\": []\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace qv::def
