// The definitions of the app definition schema that agents read, byte for byte: the block union with
// its 40 kinds, the parts of blocks (notices, tabs, lists, tables, charts, numbers, stacks, cells,
// inputs, menus, code, media, properties, text, repeat grids, tours, timelines) and the declarations
// (agent provider, document references, requirements, permissions, file opening). The expected
// bodies are in tests/data/described_type_bodies.json, one compact body per definition name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "contract/schema/app_schema.h"
#include "contract/schema/generator.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

namespace fs = std::filesystem;

json::Value expected_bodies() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  fs::path p = (src ? fs::path(src) : fs::current_path()) / "contract/schema/tests/data/described_type_bodies.json";
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto v = json::parse(ss.str());
  EXPECT_TRUE(v) << p;
  return v ? std::move(v).value() : json::Value::object();
}

TEST(DescribedTypes, BodiesAreWrittenExactly) {
  const json::Value want = expected_bodies();
  ASSERT_GE(want.size(), 60u);
  const json::Value& defs = app_definition_schema().at("$defs");
  for (const auto& m : want.members()) {
    const json::Value* got = defs.find(m.key());
    ASSERT_NE(got, nullptr) << m.key();
    EXPECT_EQ(schema_text(*got), json::to_string(m.value)) << m.key();
  }
}

TEST(DescribedTypes, SharedDefinitionsAppearOnce) {
  const json::Value& defs = app_definition_schema().at("$defs");
  // Referred to from several kinds or parts, defined once.
  for (const char* name : {"ChartHeight", "Gap", "ImageShape", "Confirm", "FileAccess", "LabelPosition", "ItemMenuEntry"}) {
    EXPECT_NE(defs.find(name), nullptr) << name;
    EXPECT_EQ(defs.find(std::string(name) + "2"), nullptr) << name;
  }
}

TEST(DescribedTypes, KindsWithDefaultsLeftOutCarryNoDefault) {
  // Members the writer leaves out at their default are optional and state no default; members it
  // always writes state theirs.
  const json::Value& kinds = app_definition_schema().at("$defs").at("Block").at("oneOf");
  struct Case {
    const char* kind;
    const char* property;
    const char* default_text;  // nullptr: no "default"
  };
  const Case cases[] = {
      {"dialog", "danger", nullptr},          {"slider", "show_value", nullptr},
      {"slider", "label_position", nullptr},  {"tabs", "header", nullptr},
      {"list", "selection", nullptr},         {"table", "selection", nullptr},
      {"chart", "stacked", nullptr},          {"repeat", "virtual", "false"},
      {"repeat", "layout", "\"column\""},     {"canvas", "fit", "\"contain\""},
      {"tree", "by", "\"children\""},         {"web_view", "address_bar", "false"},
  };
  for (const auto& c : cases) {
    const json::Value* kind = nullptr;
    for (const auto& k : kinds.items())
      if (k.at("properties").at("type").at("const").as_string() == c.kind) kind = &k;
    ASSERT_NE(kind, nullptr) << c.kind;
    const json::Value& p = kind->at("properties").at(c.property);
    const json::Value* d = p.find("default");
    if (c.default_text == nullptr) {
      EXPECT_EQ(d, nullptr) << c.kind << "." << c.property;
    } else {
      ASSERT_NE(d, nullptr) << c.kind << "." << c.property;
      EXPECT_EQ(json::to_string(*d), c.default_text) << c.kind << "." << c.property;
    }
    for (const auto& r : kind->at("required").items()) EXPECT_NE(r.as_string(), c.property) << c.kind;
  }
  // The tree kind declares no folder root.
  for (const auto& k : kinds.items())
    if (k.at("properties").at("type").at("const").as_string() == "tree") EXPECT_EQ(k.at("properties").find("root"), nullptr);
}

}  // namespace
}  // namespace qv::schema
