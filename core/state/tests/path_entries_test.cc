// PATH-like lists: split, empty entries dropped, repeats by lower-case form dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/path_entries.h"

namespace qv::core {
namespace {

TEST(PathEntries, DistinctEntries) {
  using List = std::vector<std::string>;
  struct Case {
    List texts, entries;
  } cases[] = {
      {{"C:\\Bin;;c:\\bin;D:\\x", "d:\\X;E:\\ É", "e:\\ é;;"}, {"C:\\Bin", "D:\\x", "E:\\ É"}},
      {{" a;a"}, {" a", "a"}},  // not trimmed
      {{";;C:\\Tools;", "C:\\Tools\\;c:\\tools"}, {"C:\\Tools", "C:\\Tools\\"}},  // a trailing backslash differs
      {{"ÀB;àb;Straße;STRASSE"}, {"ÀB", "Straße", "STRASSE"}},  // lower case, not case folding
      {{"", ";;", ";"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(distinct_path_entries(c.texts), c.entries) << ::testing::PrintToString(c.texts);
}

}  // namespace
}  // namespace qv::core
