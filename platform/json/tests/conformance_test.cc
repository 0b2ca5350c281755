// The public JSON parsing cases in ../shared/conformance/json/test_parsing: every `y_` text reads (and its
// written text reads back to the same value), every `n_` text fails with a positioned error, and an `i_`
// text may go either way but never crashes. Skipped when the cases are not beside the checkout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::json {
namespace {

namespace fs = std::filesystem;

fs::path cases_folder() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return fs::path(src ? src : ".") / ".." / "shared" / "conformance" / "json" / "test_parsing";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ConformanceTest, ParsingCasesAcceptRefuseOrNeverCrash) {
  fs::path dir = cases_folder();
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no parsing cases at " << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    std::string text = read_file(file);
    auto r = parse(text);
    if (r) {
      std::string written = to_string(*r);
      auto again = parse(written);
      ASSERT_TRUE(again) << name << ": written text does not read back: " << written;
      EXPECT_EQ(*again, *r) << name;
    } else {
      EXPECT_GE(r.error().line(), 1u) << name;
      EXPECT_FALSE(r.error().message().empty()) << name;
    }
    switch (name[0]) {
      case 'y': EXPECT_TRUE(r) << name << ": " << r.error().text(); break;
      case 'n': EXPECT_FALSE(r) << name << " was accepted"; break;
      default: break;
    }
  }
}

}  // namespace
}  // namespace qv::json
