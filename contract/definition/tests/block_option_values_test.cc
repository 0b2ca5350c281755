// Names of block options as the shell reads them from JSON text: exact names, one-key objects with a
// unit value, null only where the option is optional, never a position in place of a name.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"

namespace qv::def {
namespace {

// An empty result means that the text was read; otherwise it is the reader's error text.
std::string message(const std::string& text) {
  Block b;
  auto r = codec::from_text(text, b);
  return r ? std::string() : r.error().text();
}

// Matches a part of the message, so anything the reader puts around the wanted words does not
// matter.
bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(BlockOptionValues, NamesFromText) {
  // Both prefixes stop right after a colon, so each case supplies the option's value and the
  // closing brace. The other members are valid, which leaves the option as the only thing that can
  // fail.
  const std::string repeat = R"({"type":"repeat","items":[],"key":"k","template":{"type":"chat"},"layout":)";
  const std::string slider = R"({"type":"slider","value":1,"on_change":[],"min":0,"max":1,"label_position":)";
  struct Case {
    std::string text;
    const char* want;  // "" reads
  };
  const Case cases[] = {
      {repeat + R"("grid"})", ""},
      {repeat + R"("Grid"})", "unknown variant `Grid`, expected one of `row`, `column`, `grid`"},
      {repeat + R"("rows"})", "unknown variant `rows`, expected one of `row`, `column`, `grid`"},
      {R"({"type":"text","value":"v","format":"time"})", ""},
      {R"({"type":"feed","entries":[],"format":"time"})", "unknown variant `time`, expected `plain` or `markdown`"},
      {R"({"type":"when","child":{"type":"chat"},"width_scope":"window"})", "unknown variant `window`, expected `container`"},
      {slider + R"({"top":{}}})", ""},
      {slider + R"({"top":"yes"}})", "invalid type: string \"yes\", expected unit"},
      {slider + R"({"nowhere":5}})", "unknown variant `nowhere`"},
      {slider + "null}", "invalid type: null, expected string or map"},
      {R"({"type":"progress","value":1,"max":2,"label_position":null})", ""},
      {R"({"type":"table","rows":[],"columns":[],"selection":1})", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : cases) {
    const std::string got = message(c.text);
    // Success needs its own exact check. An empty string is found in every string, so has() would
    // accept an error text here. The two null cases show why: a slider refuses a null
    // "label_position", while a progress block reads it.
    if (*c.want == '\0') {
      EXPECT_EQ(got, "") << c.text;
    } else {
      EXPECT_TRUE(has(got, c.want)) << c.text << "\n  got: " << got << "\n  wants: " << c.want;
    }
  }
}

}  // namespace
}  // namespace qv::def
