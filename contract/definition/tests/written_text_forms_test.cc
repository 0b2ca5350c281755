// Definitions written as text: map keys in byte order with their escapes, inner objects of JSON
// values kept in their own order, numbers at their limits, nested blocks depth first, the pretty
// form's line breaks, and the streamed text, which is the same text cut where its sink stops.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/block.h"
#include "contract/definition/declarations.h"
#include "contract/definition/tour_step.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

template <class T>
T read_value(const std::string& json) {
  T v{};
  auto r = codec::from_value(json::parse(json).value(), v);
  EXPECT_TRUE(r) << json << ": " << (r ? "" : r.error().text());
  return v;
}

const char* kUi = R"("ui":{"type":"chat"})";

TEST(WrittenTextForms, MapsInByteOrderValuesInTheirOwnOrder) {
  struct Case {
    std::string fields;   // members added to a minimal definition
    std::string written;  // the members written between "requires" ... and "ui"
  };
  const Case cases[] = {
      // Upper case before lower case, a prefix before its extensions, non-ASCII after ASCII.
      {R"("state_migrate":{"b":"1","a":"2","B":"3","a1":"4","é":"5"})",
       R"("permissions":[],"state":{},"state_migrate":{"B":"3","a":"2","a1":"4","b":"1","é":"5"})"},
      // A key is escaped as a text value is.
      {"\"state_migrate\":{\"q\\\"\\u0001\\t/\":\"x\"}", "\"permissions\":[],\"state\":{},\"state_migrate\":{\"q\\\"\\u0001\\t/\":\"x\"}"},
      // The state map is ordered by key; the objects it holds keep their members' order.
      {R"("state":{"z":{"z":1,"a":[{"y":1,"b":2}]},"a":null})",
       R"("permissions":[],"state":{"a":null,"z":{"z":1,"a":[{"y":1,"b":2}]}})"},
  };
  for (const auto& c : cases) {
    const std::string in = R"({"id":"a","name":"A","requires":{"blocks":1},)" + c.fields + "," + kUi + "}";
    const std::string out = R"({"id":"a","name":"A","requires":{"blocks":1,"modules":{}},)" + c.written + "," + kUi + "}";
    EXPECT_EQ(codec::to_text(read_value<AppDefinition>(in)), out) << in;
  }
  EXPECT_EQ(codec::to_text(read_value<Requires>(R"({"blocks":0,"modules":{"z":4294967295,"a":0}})")),
            R"({"blocks":0,"modules":{"a":0,"z":4294967295}})");
}

TEST(WrittenTextForms, NestedBlocksDepthFirst) {
  const Block b = read_value<Block>(
      R"({"type":"stack","direction":"column","children":[{"type":"split","direction":"row","children":[)"
      R"({"type":"chat"},{"type":"toolbar","start":[{"type":"chat"}]}]},{"type":"chat"}]})");
  EXPECT_EQ(codec::to_text(b),
            R"({"type":"stack","direction":"column","gap":"medium","children":[{"type":"split","direction":"row",)"
            R"("children":[{"type":"chat"},{"type":"toolbar","start":[{"type":"chat"}]}]},{"type":"chat"}]})");
}

TEST(WrittenTextForms, PrettyForm) {
  // Empty objects stay "{}" in both forms; nested objects close on their own line.
  EXPECT_EQ(codec::to_text(TourLabels{}), "{}");
  EXPECT_EQ(codec::to_text(TourLabels{}, true), "{}");
  const Block repeat = read_value<Block>(
      R"({"type":"repeat","items":[],"key":"k","grid":{"columns":"auto"},"template":{"type":"text","value":"a/b 가\u0001"}})");
  const std::string pretty = codec::to_text(repeat, true);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"type\": \"repeat\",\n"
            "  \"items\": [],\n"
            "  \"key\": \"k\",\n"
            "  \"layout\": \"column\",\n"
            "  \"grid\": {\n"
            "    \"columns\": \"auto\"\n"
            "  },\n"
            "  \"virtual\": false,\n"
            "  \"template\": {\n"
            "    \"type\": \"text\",\n"
            "    \"value\": \"a/b 가\\u0001\",\n"
            "    \"format\": \"plain\",\n"
            "    \"style\": \"body\"\n"
            "  }\n"
            "}");
  // A present empty list stays "[]" in both forms; an absent one is left out.
  const StorageValueSchema schema = read_value<StorageValueSchema>(R"({"type":"string","enum":[]})");
  EXPECT_EQ(codec::to_text(schema), R"({"type":"string","enum":[]})");
  EXPECT_EQ(codec::to_text(schema, true), "{\n  \"type\": \"string\",\n  \"enum\": []\n}");
  // Compact and pretty text are the same JSON value.
  EXPECT_EQ(json::parse(pretty).value(), json::parse(codec::to_text(repeat)).value());
}

TEST(WrittenTextForms, StreamedTextIsTheSameTextCutWhereTheSinkStops) {
  std::string entries;
  for (int i = 0; i < 400; ++i) entries += std::string(i ? "," : "") + R"({"type":"text","value":"line )" + std::to_string(i) + R"("})";
  const Block b = read_value<Block>(R"({"type":"stack","direction":"column","children":[)" + entries + "]}");
  const std::string whole = codec::to_text(b);
  ASSERT_GT(whole.size(), 16384u);

  std::string streamed;
  auto take_all = [&](std::string_view chunk, std::string&) {
    streamed.append(chunk);
    return true;
  };
  ASSERT_TRUE(codec::to_stream(b, take_all));
  EXPECT_EQ(streamed, whole);

  // A sink that refuses after its first chunk: the write ends with the sink's failure, what went
  // out is the start of the same text, and the list is left unclosed.
  std::string partial;
  int chunks = 0;
  auto refuse_second = [&](std::string_view chunk, std::string&) {
    if (chunks++ > 0) return false;
    partial.append(chunk);
    return true;
  };
  auto r = codec::to_stream(b, refuse_second);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to write whole buffer");
  ASSERT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), whole.size());
  EXPECT_EQ(whole.compare(0, partial.size(), partial), 0);
}

}  // namespace
}  // namespace qv::def
