// Tabs, tour steps and the other small records as block fields: read from a block's buffered
// content, each child block converted from its read form, and written back nested.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/tab.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_value;

using testing::Case;

constexpr const char* kText = R"({"type":"text","value":"x","format":"plain","style":"body"})";

std::string with_text(const char* before, const char* after) { return std::string(before) + kText + after; }

TEST(Tab, LabelAndChildBlock) {
  const std::string files = with_text(R"(= {"label":"Files","child":)", "}");
  const std::string nested =
      std::string(R"(= {"label":"Outer","child":{"type":"tabs","tabs":[{"label":"Inner","child":)") + kText +
      R"(}]}})";
  testing::check_value_and_content<Tab>({
      {R"({"label":"Files","child":{"type":"text","value":"x"}})", files.c_str()},
      {R"(["Files",{"type":"text","value":"x"}])", files.c_str()},
      {R"({"child":{"value":"x","type":"text"},"label":"Files"})", files.c_str()},
      {R"({"label":"Outer","child":{"type":"tabs","tabs":[{"label":"Inner","child":{"type":"text","value":"x"}}]}})",
       nested.c_str()},
      {R"({"label":"Files"})", "missing field `child`"},
      {R"({"child":{"type":"text","value":"x"}})", "missing field `label`"},
      {R"(["Files"])", "invalid length 1, expected struct Tab with 2 elements"},
      {"[]", "invalid length 0, expected struct Tab with 2 elements"},
      {R"({"label":"a","child":{"type":"text","value":"x"},"icon":"i"})", "unknown field `icon`, expected `label` or `child`"},
      {"5", "invalid type: integer `5`, expected struct Tab"},
  });
  // An older block kind in a tab is converted to the current one.
  std::string converted = from_content<Tab>(R"({"label":"Notes","child":{"type":"textarea","value":{"state":"n"},"on_change":[]}})");
  EXPECT_EQ(converted.rfind(R"(= {"label":"Notes","child":{"type":"input",)", 0), 0u) << converted;
  // A child that is not a block fails in the block reader, and that failure is the tab's.
  EXPECT_NE(from_content<Tab>(R"({"label":"a","child":{"value":"x"}})").rfind("= ", 0), 0u);
  EXPECT_EQ(from_content<Tab>(R"({"label":"a","child":{"type":"text","value":"x"},"label":"b"})"),
            "duplicate field `label`");
}

TEST(BlockFields, ListsOfSmallRecordsInsideBlocks) {
  constexpr const char* kTour =
      R"({"type":"tour","open":true,"step":{"state":"s"},"steps":%s,"on_step":{"set_state":"s"},"on_close":[]})";
  auto tour = [&](const char* steps) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kTour, steps);
    return from_content<Block>(buf);
  };
  EXPECT_EQ(tour("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(tour("[]").rfind("= ", 0), 0u);
  EXPECT_EQ(tour(R"([{"key":"a","target":"t","title":"T","body":"B"},["b","t","T"]])"),
            "invalid length 3, expected struct TourStep with 4 elements");
  const std::string two = tour(R"([{"key":"a","target":"t","title":"T","body":"B"},["b","t","T",null]])");
  EXPECT_NE(two.find(R"("steps":[{"key":"a","target":"t","title":"T","body":"B"},{"key":"b","target":"t","title":"T","body":null}])"),
            std::string::npos)
      << two;

  // Notice actions: absent is an empty list, written as [].
  const std::string notice = from_content<Block>(R"({"type":"notice","kind":"info","message":"m"})");
  EXPECT_NE(notice.find(R"("actions":[])"), std::string::npos) << notice;
  // Item menus: null is no menu (left out), [] an empty one (written).
  const std::string no_menu = from_content<Block>(R"({"type":"section","title":"S","menu":null,"child":{"type":"text","value":"x"}})");
  EXPECT_EQ(no_menu.find(R"("menu")"), std::string::npos) << no_menu;
  const std::string empty_menu = from_content<Block>(R"({"type":"section","title":"S","menu":[],"child":{"type":"text","value":"x"}})");
  EXPECT_NE(empty_menu.find(R"("menu":[])"), std::string::npos) << empty_menu;
  // Properties: "fields" must be an array.
  EXPECT_EQ(from_content<Block>(R"({"type":"properties","fields":{}})"), "invalid type: map, expected a sequence");
}

TEST(BlockFields, NestedBlocksAndFloatsWritten) {
  // A section holding a stack of two text blocks: each block object has "type" first.
  const std::string section = from_value<Block>(
      R"({"child":{"children":[{"value":"a","type":"text"},{"type":"text","value":"b"}],"type":"stack","direction":"row"},
          "type":"section","title":"S"})");
  EXPECT_EQ(section,
            R"(= {"type":"section","title":"S","collapsible":false,"collapsed":false,"child":{"type":"stack",)"
            R"("direction":"row","gap":"medium","children":[{"type":"text","value":"a","format":"plain","style":"body"},)"
            R"({"type":"text","value":"b","format":"plain","style":"body"}]}})");
  // A slider whose bound is infinite is written with null there.
  Block slider(std::in_place_type<SliderBlock>);
  std::get<SliderBlock>(slider).max = std::numeric_limits<double>::infinity();
  std::get<SliderBlock>(slider).min = 0;
  const std::string text = codec::to_text(slider);
  EXPECT_NE(text.find(R"("min":0.0,"max":null)"), std::string::npos) << text;
}

TEST(BlockFields, ReaderTextIsTheCauseOfTheLoadFailure) {
  // A small record's failure deep in the tree fails the whole definition, its text after the cause
  // prefix and nothing else.
  const struct {
    const char* ui;
    const char* cause;
  } cases[] = {
      {R"({"type":"markdown","document":{"doc":"index"}})", "missing field `entry`"},
      {R"({"type":"tabs","tabs":[{"label":"a","child":{"type":"table","columns":[],"rows":[],"sort":{"field":"a","desc":"yes"}}}]})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"type":"repeat","items":[],"template":{"type":"text","value":"x"},"grid":{"columns":{"auto":{}}}})",
       "data did not match any variant of untagged enum RepeatColumns"},
  };
  for (const auto& c : cases) {
    DefinitionResult r = parse_app_definition(std::string(R"({"id":"a","name":"A","requires":{"blocks":40},"ui":)") +
                                              c.ui + "}");
    ASSERT_FALSE(r) << c.ui;
    EXPECT_EQ(r.error().id, "APP_DEFINITION_FORMAT_INVALID");
    EXPECT_EQ(r.error().message,
              std::string("앱 정의의 필드나 값이 형식에 맞지 않습니다. 원인에 나온 필드를 고친 뒤 다시 시도하세요. 원인: ") +
                  c.cause)
        << c.ui;
  }
}

}  // namespace
}  // namespace qv::def
