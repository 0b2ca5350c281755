// Writing then reading a definition gives back the record that was written, for every definition the
// system holds: the corpus, the fixtures, the built-in apps and generated definitions. Members that
// the written form leaves out read back as the value they held, so the records compare equal.
// Beyond the whole definitions, every block and every record of a small generated definition is
// also tried with each of its members left out and set to null: whatever of those still reads must
// round-trip too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/block.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/testing/generated_definition.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

namespace fs = std::filesystem;

fs::path source_dir() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return src ? fs::path(src) : fs::current_path();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Named {
  std::string name;
  std::string text;
};

// Every definition file of the tree that loads as an upload, and generated ones of 1 to 3 panels
// and about 100 KB.
std::vector<Named> definitions() {
  std::vector<Named> out;
  const fs::path root = source_dir();
  for (const char* dir : {"contract/definition/tests/fixtures/corpus", "contract/definition/tests/fixtures", "apps/builtin"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / dir))
      if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out.push_back({std::string(dir) + "/" + f.filename().string(), slurp(f)});
  }
  for (std::size_t panels = 1; panels <= 3; ++panels)
    out.push_back({"generated, " + std::to_string(panels) + " panels", testing::definition_with_panels(panels)});
  out.push_back({"generated, 100 KB", testing::make_definition(100 * 1000)});
  return out;
}

// write -> read is the identity, from text and from a value, and the written text is stable.
template <class T>
::testing::AssertionResult round_trips(const T& first) {
  const std::string written = codec::to_text(first);
  T again;
  if (auto r = codec::from_text(written, again); !r)
    return ::testing::AssertionFailure() << "the written text does not read: " << r.error().rendered() << "\n" << written;
  if (!(again == first)) return ::testing::AssertionFailure() << "reads back different: " << written;
  json::Value value;
  codec::to_value(first, value);
  T from_value;
  if (auto r = codec::from_value(value, from_value); !r || !(from_value == first))
    return ::testing::AssertionFailure() << "the written value does not read back the same: " << written;
  if (codec::to_text(again) != written) return ::testing::AssertionFailure() << "written twice differently: " << written;
  return ::testing::AssertionSuccess();
}

TEST(DefinitionRoundTrip, EveryDefinitionReadsBackAsWritten) {
  const auto all = definitions();
  ASSERT_GT(all.size(), 10u);
  for (const Named& d : all) {
    SCOPED_TRACE(d.name);
    DefinitionResult loaded = parse_app_definition(d.text);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(round_trips(*loaded));
    // The upload path over the written text gives the same record again.
    DefinitionResult again = parse_app_definition(codec::to_text(*loaded));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(*again == *loaded);
  }
}

// Calls `fn(node)` for every object of the tree, innermost first.
template <class Fn>
void each_object(json::Value& v, const Fn& fn) {
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) each_object(v[i], fn);
  } else if (v.is_object()) {
    for (auto& m : v.members()) each_object(m.value, fn);
    fn(v);
  }
}

// Each block of the definitions, with each member but "type" left out or set to null in turn.
TEST(DefinitionRoundTrip, BlocksWithMembersLeftOutOrNull) {
  std::size_t tried = 0;
  for (const Named& d : definitions()) {
    SCOPED_TRACE(d.name);
    if (d.text.size() > 200 * 1000) continue;
    json::Value doc = json::parse(d.text).value();
    each_object(doc, [&](json::Value& node) {
      const json::Value* type = node.find("type");
      if (!type || !type->is_string()) return;
      std::vector<std::string> keys;
      for (const auto& m : node.members())
        if (m.key() != "type") keys.emplace_back(m.key());
      for (const std::string& key : keys) {
        for (bool as_null : {false, true}) {
          json::Value changed = node;
          if (as_null) changed.set(key, json::Value());
          else changed.erase(key);
          Block block;
          if (!codec::from_value(changed, block)) continue;  // a required member: refused, nothing to write
          ++tried;
          EXPECT_TRUE(round_trips(block)) << key << (as_null ? " null" : " left out") << " in " << json::to_string(node);
        }
      }
    });
  }
  EXPECT_GT(tried, 1000u);
}

// Every record of the root of a three-panel definition (declarations, sources, storage, worker,
// client, ...), with each member left out or set to null: the whole definition must round-trip.
TEST(DefinitionRoundTrip, DefinitionsWithAMemberLeftOutOrNull) {
  const json::Value doc = json::parse(testing::definition_with_panels(3)).value();
  std::size_t tried = 0;
  for (const auto& top : doc.members()) {
    if (top.key() == "ui") continue;  // blocks: the test above
    // Paths to every object under this member: (member name, child path) pairs walked by hand.
    std::vector<std::vector<std::string>> paths;
    std::vector<std::string> path{std::string(top.key())};
    auto walk = [&](auto& self, const json::Value& v) -> void {
      if (!v.is_object()) return;
      paths.push_back(path);
      for (const auto& m : v.members()) {
        path.emplace_back(m.key());
        self(self, m.value);
        path.pop_back();
      }
    };
    walk(walk, top.value);
    for (const auto& p : paths) {
      json::Value probe = doc;
      json::Value* node = &probe;
      for (const std::string& k : p) node = node->find(k);
      std::vector<std::string> keys;
      for (const auto& m : node->members()) keys.emplace_back(m.key());
      for (const std::string& key : keys) {
        for (bool as_null : {false, true}) {
          json::Value changed = doc;
          json::Value* at = &changed;
          for (const std::string& k : p) at = at->find(k);
          if (as_null) at->set(key, json::Value());
          else at->erase(key);
          AppDefinition def;
          if (!codec::from_value(changed, def)) continue;
          ++tried;
          std::string where;
          for (const std::string& k : p) where += k + ".";
          EXPECT_TRUE(round_trips(def)) << where << key << (as_null ? " null" : " left out");
        }
      }
    }
  }
  EXPECT_GT(tried, 100u);
}

}  // namespace
}  // namespace qv::def
