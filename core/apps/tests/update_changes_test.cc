// The notes shown with a ready update: which entries of the update document count, how they are
// cleaned, and in which order they come.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "core/apps/semantic_version.h"
#include "core/apps/update_changes.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

// Runs the collection on literal texts and gives the result as JSON. The document has to parse,
// since the parse result is dereferenced without a check; unusual but valid JSON, such as an array
// at the top, is a case of its own.
std::string notes(std::string_view document, std::string_view running, std::string_view offered) {
  return codec::to_text(collect_update_changes(*json::parse(document), running, offered));
}

TEST(UpdateChanges, EntriesAfterTheRunningVersionUpToTheOffered) {
  // In the first case, running 1.2.0 and offered 1.4.0 leave out 1.1.0 and 1.2.0 as not newer and
  // 1.5.0 as beyond the offer; 1.4.0 and 1.3.0 remain, newest first.
  struct Case {
    const char* name;
    const char* document;
    const char* running;
    const char* offered;
    // Compared exactly as compact JSON. Versions or documents that cannot be used lead to "[]" and
    // not to an error.
    const char* want;
  } cases[] = {
      {"range and order",
       R"({"changes":[{"version":"1.1.0","items":["a"]},{"version":"1.3.0","items":["c"]},{"version":"1.2.0","items":["b"]},)"
       R"({"version":"1.5.0","items":["e"]},{"version":"1.4.0","items":["d"]}]})",
       "1.2.0", "1.4.0", R"([{"version":"1.4.0","items":["d"]},{"version":"1.3.0","items":["c"]}])"},
      {"a pre-release lies between its neighbours",
       R"({"changes":[{"version":"1.4.0-beta.1","items":["b"]},{"version":"1.4.0","items":["r"]},{"version":"1.3.0","items":["o"]}]})",
       "1.2.0", "1.4.0",
       R"([{"version":"1.4.0","items":["r"]},{"version":"1.4.0-beta.1","items":["b"]},{"version":"1.3.0","items":["o"]}])"},
      {"the first usable entry of a version wins, even with fewer items",
       R"({"changes":[{"version":"1.3.0","items":["one"]},{"version":"1.3.0","items":["x","y"]}]})", "1.2.0", "1.4.0",
       R"([{"version":"1.3.0","items":["one"]}])"},
      {"an entry without usable items does not take its version",
       R"({"changes":[{"version":"1.3.0","items":[" ","\t"]},{"version":"1.3.0","items":["second"]}]})", "1.2.0",
       "1.4.0", R"([{"version":"1.3.0","items":["second"]}])"},
      {"a number among the items drops the entry",
       R"({"changes":[{"version":"1.3.0","items":["a",1]},{"version":"1.4.0","items":["  kept  ","","\u3000빈칸\u3000"]}]})",
       "1.2.0", "1.4.0", R"([{"version":"1.4.0","items":["kept","빈칸"]}])"},
      {"versions that do not parse are skipped",
       R"({"changes":[{"version":"v1.3.0","items":["v"]},{"version":"1.3","items":["two"]},{"version":1.3,"items":["n"]},)"
       R"({"version":"01.3.0","items":["z"]},"1.3.0",{"items":["none"]},{"version":"1.3.1","items":"text"}]})",
       "1.2.0", "1.4.0", "[]"},
      {"the version as written, ordered by what it means",
       R"({"changes":[{"version":"1.3.0+build.7","items":["b"]},{"version":"1.3.10","items":["t"]},{"version":"1.3.9","items":["n"]}]})",
       "1.2.0", "1.4.0",
       R"([{"version":"1.3.10","items":["t"]},{"version":"1.3.9","items":["n"]},{"version":"1.3.0+build.7","items":["b"]}])"},
      {"build metadata makes a version of its own",
       R"({"changes":[{"version":"1.3.0+a","items":["a"]},{"version":"1.3.0","items":["p"]},{"version":"1.3.0+a","items":["again"]}]})",
       "1.2.0", "1.4.0", R"([{"version":"1.3.0+a","items":["a"]},{"version":"1.3.0","items":["p"]}])"},
      {"the running version itself is not new", R"({"changes":[{"version":"1.2.0","items":["old"]}]})", "1.2.0",
       "1.4.0", "[]"},
      {"running version that does not parse", R"({"changes":[{"version":"1.3.0","items":["c"]}]})", "latest",
       "1.4.0", "[]"},
      {"offered version that does not parse", R"({"changes":[{"version":"1.3.0","items":["c"]}]})", "1.2.0", "1.4",
       "[]"},
      {"no changes", R"({"version":"1.4.0"})", "1.2.0", "1.4.0", "[]"},
      {"changes as an object", R"({"changes":{"1.3.0":["c"]}})", "1.2.0", "1.4.0", "[]"},
      {"document that is no object", R"([{"version":"1.3.0","items":["c"]}])", "1.2.0", "1.4.0", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(notes(c.document, c.running, c.offered), c.want) << c.name;
}

TEST(UpdateChanges, ReadyStatusCarriesTheNotes) {
  // The running version comes out as current_version and the offered one as version, so swapping
  // the two arguments would show in the text and would also empty the changes.
  const UpdateStatus status =
      ready_update_status(*json::parse(R"({"changes":[{"version":"2.0.0","items":["새 기능"]}]})"), "1.0.0", "2.0.0");
  EXPECT_EQ(codec::to_text(status),
            R"({"state":"ready","current_version":"1.0.0","version":"2.0.0","changes":[{"version":"2.0.0","items":["새 기능"]}]})");
}

// Numeric pre-release identifiers compare as numbers, so 2 comes before 10, and rank below words;
// a release ranks above its pre-releases. Semantic Versioning ignores build metadata for
// precedence, but here it orders versions too, with 1.0.0 below 1.0.0+1. collect_update_changes
// relies on that to keep 1.3.0 and 1.3.0+a as separate entries.
TEST(SemanticVersions, PrecedenceAndSyntax) {
  // Each version is below the next one.
  const char* ascending[] = {"1.0.0-0",      "1.0.0-2",        "1.0.0-10",    "1.0.0-alpha", "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",        "1.0.0+1",        "1.0.0+2",     "1.0.0+a",     "1.0.1",
                             "1.2.0",        "1.10.0",         "2.0.0",       "18446744073709551615.0.0"};
  // Stopping at i + 1 keeps ascending[i + 1] inside the array; the 19 versions give 18
  // neighbouring pairs.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semantic_version(ascending[i]);
    auto b = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    // Both directions and equality with itself are checked because this comparison orders a
    // std::set and a sort, which need a consistent ordering.
    EXPECT_TRUE(compare_versions(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_versions(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_TRUE(compare_versions(*a, *a) == 0) << ascending[i];
  }
  // Numeric parts and numeric pre-release identifiers take no leading zero, so 01.2.3 and 1.2.3-01
  // fail, while build metadata may have one, as in 1.2.3+001 below. 18446744073709551616 is 2 to
  // the power 64, one more than an unsigned 64-bit number holds; the ascending list ends with the
  // largest that fits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3-a_b", "1.2.3 ", " 1.2.3", "1.2.-3", "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  // A hyphen inside a pre-release identifier does not split it: in 1.2.3-x-y.0 the identifiers are
  // x-y and 0.
  for (const char* good : {"0.0.0", "1.2.3-x-y.0", "1.2.3+001.exp-sha", "1.2.3-rc.1+build.5"})
    EXPECT_TRUE(parse_semantic_version(good)) << good;
}

}  // namespace
}  // namespace qv::core
