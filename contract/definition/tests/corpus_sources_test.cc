// Each definition of the corpus (every block kind, permission module and source kind, in named and
// positional forms) read from a parsed value, from buffered content held or borrowed, and from JSON
// text: the four give the same definition, and its compact, pretty, streamed and value forms are one
// JSON value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/read_through.h"
#include "contract/definition/app_definition.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

namespace fs = std::filesystem;
using codec::testing::From;

std::vector<fs::path> definition_files() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  const fs::path root = (src ? fs::path(src) : fs::current_path()) / "contract/definition/tests/fixtures";
  std::vector<fs::path> files;
  for (const fs::path& dir : {root, root / "corpus"})
    for (const auto& e : fs::directory_iterator(dir))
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

TEST(CorpusSources, EverySourceReadsTheSameDefinition) {
  const auto files = definition_files();
  ASSERT_GE(files.size(), 5u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = slurp(file);
    AppDefinition from_value;
    auto r = codec::testing::read_through(From::Value, text, from_value);
    ASSERT_TRUE(r) << r.error().rendered();
    const std::string compact = codec::to_text(from_value);

    for (From from : {From::Text, From::Content, From::ContentRef}) {
      AppDefinition other;
      auto o = codec::testing::read_through(from, text, other);
      ASSERT_TRUE(o) << codec::testing::from_name(from) << ": " << o.error().rendered();
      EXPECT_EQ(other, from_value) << codec::testing::from_name(from);
      EXPECT_EQ(codec::to_text(other), compact) << codec::testing::from_name(from);
    }

    const json::Value parsed = json::parse(compact).value();
    EXPECT_EQ(json::parse(codec::to_text(from_value, true)).value(), parsed);
    json::Value as_value;
    codec::to_value(from_value, as_value);
    EXPECT_EQ(json::to_string(as_value), compact);
    std::string streamed;
    auto sink = [&](std::string_view chunk, std::string&) {
      streamed.append(chunk);
      return true;
    };
    ASSERT_TRUE(codec::to_stream(from_value, sink));
    EXPECT_EQ(streamed, compact);
  }
}

}  // namespace
}  // namespace qv::def
