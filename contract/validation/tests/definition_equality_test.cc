// Whether two definitions are the same: JSON values held in them compare without regard to member
// order, everything else member by member, an absent optional member apart from a present one.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/validation/definition_equality.h"
#include "platform/json/reader.h"

namespace qv::validation {
namespace {

def::AppDefinition read(const std::string& ui, const std::string& extra = "") {
  def::AppDefinition d;
  std::string text = R"({"id":"a","name":"A","requires":{"blocks":1},"ui":)" + ui + extra + "}";
  auto r = codec::from_value(json::parse(text).value(), d);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return d;
}

TEST(DefinitionEquality, HeldJsonValuesIgnoreMemberOrderEverythingElseCounts) {
  struct Case {
    std::string ui_a;
    std::string ui_b;
    bool equal;
  };
  const std::string tabs_ab = R"({"type":"tabs","tabs":[{"label":"a","child":{"type":"chat"}},{"label":"b","child":{"type":"chat"}}]})";
  const std::string tabs_ba = R"({"type":"tabs","tabs":[{"label":"b","child":{"type":"chat"}},{"label":"a","child":{"type":"chat"}}]})";
  const Case cases[] = {
      // Object literals inside a block: member order does not matter, at any depth.
      {R"({"type":"text","value":{"a":1,"b":[{"x":1,"y":2}]}})", R"({"type":"text","value":{"b":[{"y":2,"x":1}],"a":1}})", true},
      {R"({"type":"text","value":{"a":1,"b":2}})", R"({"type":"text","value":{"a":1,"b":3}})", false},
      {R"({"type":"text","value":{"a":1}})", R"({"type":"text","value":{"a":1,"b":null}})", false},
      // List order matters.
      {tabs_ab, tabs_ba, false},
      {R"({"type":"text","value":[1,2]})", R"({"type":"text","value":[2,1]})", false},
      // 1 and 1.0 differ.
      {R"({"type":"text","value":1})", R"({"type":"text","value":1.0})", false},
      // An absent optional member is not its present default.
      {R"({"type":"stack","direction":"row","children":[]})", R"({"type":"stack","direction":"row","children":[],"wrap":false})", false},
      {R"({"type":"list","items":[]})", R"({"type":"list","items":[],"image_shape":"square"})", false},
      {R"({"type":"list","items":[],"image_shape":"square","layout":{"grid":null}})",
       R"({"layout":"grid","type":"list","image_shape":"square","items":[]})", true},
      // Kinds differ with the same members.
      {R"({"type":"markdown","value":"v"})", R"({"type":"html_view","value":"v"})", false},
      // A change deep inside nested blocks.
      {R"({"type":"section","title":"t","child":{"type":"tabs","tabs":[{"label":"a","child":{"type":"text","value":"x"}}]}})",
       R"({"type":"section","title":"t","child":{"type":"tabs","tabs":[{"label":"a","child":{"type":"text","value":"y"}}]}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(definitions_equal(read(c.ui_a), read(c.ui_b)), c.equal) << c.ui_a << " / " << c.ui_b;
    EXPECT_EQ(definitions_equal(read(c.ui_b), read(c.ui_a)), c.equal) << c.ui_b << " / " << c.ui_a;
    EXPECT_TRUE(definitions_equal(read(c.ui_a), read(c.ui_a))) << c.ui_a;
  }
  // JSON values held outside blocks: the initial state, a storage default, a client's arguments.
  const std::string ui = R"({"type":"chat"})";
  EXPECT_TRUE(definitions_equal(read(ui, R"(,"state":{"s":{"a":1,"b":2}})"), read(ui, R"(,"state":{"s":{"b":2,"a":1}})")));
  EXPECT_FALSE(definitions_equal(read(ui, R"(,"state":{"s":{"a":1}})"), read(ui, R"(,"state":{"s":{"a":1.0}})")));
  EXPECT_TRUE(definitions_equal(
      read(ui, R"(,"storage":{"entries":[{"id":"e","key":"k","kind":"json","default":{"x":1,"y":2},"label":"L","presentation":"hidden"}]})"),
      read(ui, R"(,"storage":{"entries":[{"id":"e","key":"k","kind":"json","default":{"y":2,"x":1},"label":"L","presentation":"hidden"}]})")));
  EXPECT_FALSE(definitions_equal(read(ui, R"(,"single_window":true)"), read(ui)));
}

}  // namespace
}  // namespace qv::validation
