// The corpus of realistic definitions: every block kind (older kinds and second names included),
// every permission module and every source kind, in named and positional forms. Each definition's
// blocks, permissions and sources are read from the parsed document, written back and read again
// to an equal record; the written form is stable and holds only current block kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/block.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/permission.h"
#include "contract/definition/data_source.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace qv::def {
namespace {

namespace fs = std::filesystem;

fs::path corpus_dir() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  fs::path root = src ? fs::path(src) : fs::current_path();
  return root / "contract/definition/tests/fixtures/corpus";
}

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus_dir()))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads `part` of the document as T, writes it back to a value, reads that again: equal records
// and the same written value. Returns the written value.
template <class T>
json::Value round_trip(const json::Value& part, const std::string& what) {
  SCOPED_TRACE(what);
  T first;
  auto read = codec::from_value(part, first);
  EXPECT_TRUE(read) << read.error().text();
  json::Value written;
  codec::to_value(first, written);

  T again;
  read = codec::from_value(written, again);
  EXPECT_TRUE(read) << read.error().text();
  EXPECT_EQ(first, again);
  json::Value rewritten;
  codec::to_value(again, rewritten);
  EXPECT_EQ(written, rewritten);

  // The compact text of the written form reads to the same record, straight from text too.
  T from_text;
  read = codec::from_text(codec::to_text(first), from_text);
  EXPECT_TRUE(read) << read.error().text();
  EXPECT_EQ(first, from_text);
  return written;
}

// The "type" names found in a written block tree.
void collect_types(const json::Value& v, std::set<std::string>& out) {
  if (v.is_object()) {
    if (const json::Value* t = v.find("type"); t && t->is_string()) out.insert(std::string(t->as_string()));
    for (const auto& m : v.members()) collect_types(m.value, out);
  } else if (v.is_array()) {
    for (const auto& e : v.items()) collect_types(e, out);
  }
}

TEST(BlockCorpus, EveryDefinitionRoundTrips) {
  auto files = corpus_files();
  ASSERT_FALSE(files.empty()) << corpus_dir();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    json::Value doc = json::parse(slurp(file)).value();
    ASSERT_TRUE(doc.is_object());
    json::Value ui = round_trip<Block>(doc.at("ui"), "ui");
    if (const json::Value* p = doc.find("permissions")) round_trip<std::vector<PermissionDecl>>(*p, "permissions");
    if (const json::Value* s = doc.find("sources")) round_trip<std::map<std::string, SourceDecl>>(*s, "sources");

    // Only current kinds are written, each under its own name.
    std::set<std::string> written;
    collect_types(ui, written);
    for (const char* older : {"textarea", "file_tree", "markdown_editor", "markdown_view", "code_editor",
                              "code_view", "agent_chat", "keypad", "interactive_html", "thread"}) {
      EXPECT_EQ(written.count(older), 0u) << older;
    }
  }
}

// Each corpus file loads as the system loads an uploaded definition (text, value, typed read, first
// checks); the whole definition written back reads again to an equal record.
TEST(BlockCorpus, WholeDefinitionsLoad) {
  for (const auto& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    DefinitionResult loaded = parse_app_definition(slurp(file));
    ASSERT_TRUE(loaded) << (loaded ? std::string() : loaded.error().message);
    std::string written = codec::to_text(*loaded);
    DefinitionResult again = parse_app_definition(written);
    ASSERT_TRUE(again) << written;
    EXPECT_EQ(*loaded, *again);
    EXPECT_EQ(codec::to_text(*again), written);
  }
}

// The corpus uses every tag name of a block (as an object's "type" or a positional array's first
// element), every permission module and every source kind, in both forms.
TEST(BlockCorpus, CoversEveryKindInBothForms) {
  std::string all;
  for (const auto& file : corpus_files()) all += slurp(file);
  auto named = [&](std::string_view key, std::string_view name) {
    return all.find("\"" + std::string(key) + "\": \"" + std::string(name) + "\"") != std::string::npos;
  };
  auto positional = [&](std::string_view name) {
    return all.find("[\"" + std::string(name) + "\"") != std::string::npos;
  };
  std::set<std::size_t> named_kinds, positional_kinds;
  for (const auto& tag : kBlockTagNames) {
    if (named("type", tag.name)) named_kinds.insert(tag.kind);
    if (positional(tag.name)) positional_kinds.insert(tag.kind);
    EXPECT_TRUE(named("type", tag.name) || positional(tag.name)) << tag.name;
  }
  EXPECT_GT(named_kinds.size(), 40u);
  EXPECT_GT(positional_kinds.size(), 40u);
  for (const char* module : {"files", "connection", "http", "process", "profiler", "store"}) {
    EXPECT_TRUE(named("module", module)) << module;
    EXPECT_TRUE(positional(module)) << module;
  }
  for (const char* kind : {"request", "store", "file", "folder"}) {
    EXPECT_TRUE(named("kind", kind)) << kind;
    EXPECT_TRUE(positional(kind)) << kind;
  }
  for (const char* store : {"index", "app", "indexes"}) EXPECT_TRUE(named("store", store)) << store;
}

}  // namespace
}  // namespace qv::def
