// Every definition of the definition corpus is a valid app: the whole upload check accepts it, and the
// definition written back passes again unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/error/core_error.h"
#include "contract/validation/load.h"

namespace {

namespace fs = std::filesystem;

// Loads each .json file of the corpus folder, writes the result as text and loads that text again.
// The folder is found under QV_SOURCE_DIR, or under the current directory when that is unset.
std::vector<fs::path> corpus_files() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  fs::path dir = fs::path(src ? src : ".") / "contract/definition/tests/fixtures/corpus";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting makes each run visit the files in the same
  // sequence.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ValidationCorpus, EveryDefinitionPassesTheWholeCheck) {
  auto files = corpus_files();
  // Without this, a folder with no definitions would pass with nothing checked.
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto loaded = qv::validation::load_app_definition(text.str());
    ASSERT_TRUE(loaded) << qv::core_error_to_json(loaded.error());
    std::string written = qv::codec::to_text(*loaded);
    auto again = qv::validation::load_app_definition(written);
    ASSERT_TRUE(again) << qv::core_error_to_json(again.error());
    // Compares the two written texts, not the source file, whose spacing may differ.
    EXPECT_EQ(qv::codec::to_text(*again), written);
  }
}

}  // namespace
