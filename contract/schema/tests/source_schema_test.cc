// Data sources, streams and watch rules as their schemas describe them to agents.
#include <gtest/gtest.h>

#include <string>

#include "contract/schema/app_schema.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

// Common starting point of the tests: records are reached by name under "$defs", the variants of
// SourceDecl by their position in its "oneOf".
const json::Value& defs() { return app_definition_schema().at("$defs"); }

// Sizes are UTF-8 bytes, not characters. PageDecl's text, spelled out in the Records test, has 16
// Hangul syllables of three bytes, six spaces and a full stop: 48 + 6 + 1 = 55.
TEST(SourceSchema, DescriptionSizes) {
  const json::Value& members = defs().at("SourceDecl").at("oneOf");
  struct Case {
    const json::Value& holder;
    std::size_t bytes;
  };
  const Case cases[] = {
      {defs().at("PageDecl"), 55},
      {defs().at("StreamDecl"), 351},
      {defs().at("WatchDecl"), 146},
      {defs().at("WatchDecl").at("properties").at("stream"), 41},
      {defs().at("WatchDecl").at("properties").at("on"), 103},
      {defs().at("WatchDecl").at("properties").at("coalesce_secs"), 90},
      {defs().at("WatchRule"), 369},
      {defs().at("WatchRule").at("properties").at("event"), 61},
      {defs().at("SourceDecl"), 266},
      {members[0], 298},
      {members[1], 58},
      {members[2], 217},
      {members[3], 387},
      {members[0].at("properties").at("watch"), 94},
      {members[0].at("properties").at("optional"), 262},
  };
  // The index is printed on failure because a case carries no name of its own.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].holder.at("description").as_string().size(), cases[i].bytes) << i;
}

TEST(SourceSchema, StoreMemberCarriesTheStoreSourcesOpen) {
  const json::Value& store = defs().at("SourceDecl").at("oneOf")[1];
  // Only "kind" is declared here, the rest sits in the nested "oneOf". A closed object looks only
  // at the properties beside it, so "additionalProperties": false at this level would refuse
  // "store" and "permission".
  EXPECT_EQ(json::to_string(store.at("properties")), R"({"kind":{"type":"string","const":"store"}})");
  EXPECT_EQ(json::to_string(store.at("required")), R"(["kind"])");
  EXPECT_EQ(store.find("additionalProperties"), nullptr);
  const json::Value& kinds = store.at("oneOf");
  ASSERT_EQ(kinds.size(), 3u);
  // The same rule from the inside: the alternatives do not declare "kind", so closing one would
  // refuse each store source.
  for (const auto& k : kinds.items()) EXPECT_EQ(k.find("additionalProperties"), nullptr);
  // Comparing written text pins the order of the keys as well as their values.
  EXPECT_EQ(json::to_string(kinds[2]),
            R"({"type":"object","properties":{"store":{"type":"string","const":"indexes"},"permission":{"type":"string"},)"
            R"("servers":{"$ref":"#/$defs/Binding"}},"required":["store","permission","servers"]})");
  // The alternatives are written in place, with no definition of their own to refer to.
  EXPECT_EQ(defs().find("StoreSource"), nullptr);
}

TEST(SourceSchema, Records) {
  EXPECT_EQ(json::to_string(defs().at("PageDecl")),
            R"({"description":"요청 원천의 다음 쪽과 응답 항목의 위치.","type":"object","properties":{"param":{"type":"string"},)"
            R"("next":{"type":"string"},"items":{"type":"string","default":""}},"additionalProperties":false,"required":["param","next"]})");
  const json::Value& request = defs().at("SourceDecl").at("oneOf")[0];
  EXPECT_EQ(json::to_string(request.at("required")), R"(["kind","permission","path"])");
  EXPECT_EQ(json::to_string(request.at("properties").at("format")), R"({"$ref":"#/$defs/SourceFormat","default":"json"})");
  // Unlike "format" above, this property must publish no default.
  EXPECT_EQ(request.at("properties").at("optional").find("default"), nullptr);
  const json::Value& folder = defs().at("SourceDecl").at("oneOf")[3];
  EXPECT_EQ(json::to_string(folder.at("properties").at("recursive")), R"({"type":"boolean","default":false})");
  EXPECT_EQ(json::to_string(folder.at("required")), R"(["kind","permission"])");
  // Null is accepted beside an object, and each value of the object must be a Binding.
  EXPECT_EQ(json::to_string(defs().at("WatchRule").at("properties").at("where")),
            R"({"type":["object","null"],"additionalProperties":{"$ref":"#/$defs/Binding"}})");
}

}  // namespace
}  // namespace qv::schema
