// Line diffs: fixed cases, and `diff -U1` (GNU diffutils) as the oracle on generated texts. The oracle
// tests skip when diff is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/diff/line_diff.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"

namespace {

using qv::diff::unified_diff;

TEST(LineDiff, FixedCases) {
  struct Case {
    const char* old_text;
    const char* new_text;
    const char* want;
  };
  // The two cases with two edits fix the hunk limit: three unchanged lines between the edits give
  // two hunks, two give one.
  const Case cases[] = {
      {"a\nb\n", "a\nb\n", ""},
      {"", "x\n", "@@ -0,0 +1 @@\n+x\n"},
      {"x\n", "", "@@ -1 +0,0 @@\n-x\n"},
      {"a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"a\nb\nc\nd\ne\nf\ng\n", "a\nB\nc\nd\ne\nF\ng\n",
       "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n@@ -5,3 +5,3 @@\n e\n-f\n+F\n g\n"},
      {"a\nb\nc\nd\ne\n", "a\nB\nc\nd\nE\n", "@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n-e\n+E\n"},
      {"a\nb", "a\nb\n", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"a\nb\n", "a\nc", "@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"},
      {"a\n", "a\nb\nc\n", "@@ -1 +1,3 @@\n a\n+b\n+c\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(unified_diff(c.old_text, c.new_text), c.want) << c.old_text << "|" << c.new_text;
}

// Each stream is a temporary that closes at the end of its statement, so both files are complete
// before diff reads them. The -U1 matches unified_diff's default context.
std::string gnu_diff(const std::string& dir, const std::string& a, const std::string& b) {
  std::ofstream(dir + "/a", std::ios::binary) << a;
  std::ofstream(dir + "/b", std::ios::binary) << b;
  qv::test_support::ProgramOptions options;
  options.text_only = true;
  std::string out = qv::test_support::run_program({"diff", "-U1", dir + "/a", dir + "/b"}, {}, options).text;
  // Drop the two file header lines.
  for (int k = 0; k < 2 && !out.empty(); ++k) out.erase(0, out.find('\n') + 1);
  return out;
}

// Applies a unified diff (as ours prints it) to `old_text`.
std::string apply_diff(const std::string& old_text, const std::string& diff) {
  const auto old_lines = qv::diff::split_lines(old_text);
  std::string out;
  size_t next = 0;  // next old line not yet copied
  size_t pos = 0;
  std::string last_kind;
  while (pos < diff.size()) {
    size_t end = diff.find('\n', pos);
    std::string line = diff.substr(pos, end - pos + 1);
    pos = end + 1;
    // Text lines carry a prefix character in a diff, so one whose text begins with "@@ -" is not
    // taken for a header.
    if (line.starts_with("@@ -")) {
      size_t first = std::stoul(line.substr(4));
      // The old count is present only if a comma comes before the space that ends the old range.
      // In "@@ -1 +1,3 @@" the comma belongs to the new range, so count is 1.
      size_t count = line.find(',') < line.find(' ', 4) ? std::stoul(line.substr(line.find(',') + 1)) : 1;
      // Line numbers start at 1, but an empty old range names the line before it: "-0,0" starts at
      // index 0, and "-3,0" after three lines.
      size_t start = count == 0 ? first : first - 1;
      while (next < start) out += old_lines[next++];
    } else if (line.starts_with("\\")) {
      // The marker refers to the line just above it. For a kept or added line the output gives up
      // its line end; a deleted line was never written.
      if (last_kind != "-" && !out.empty() && out.back() == '\n') out.pop_back();
    } else {
      last_kind = line.substr(0, 1);
      if (line[0] == ' ' || line[0] == '+') out += line.substr(1);
      if (line[0] == ' ' || line[0] == '-') ++next;
    }
  }
  while (next < old_lines.size()) out += old_lines[next++];
  return out;
}

size_t edits(const std::string& diff) {
  size_t n = 0;
  // The diff must end in a line end, or npos + 1 wraps to 0 and the walk starts over. Hunk headers
  // begin with '@' and so are not counted.
  for (size_t pos = 0; pos < diff.size(); pos = diff.find('\n', pos) + 1) {
    if (diff[pos] == '+' || diff[pos] == '-') ++n;
  }
  return n;
}

struct TextGenerator {
  // The fixed seed makes the generated texts the same on each run, so a mismatch can be
  // reproduced.
  std::mt19937 rng{31};
  std::vector<std::string> alphabet;
  std::string text(size_t lines) {
    std::string t;
    for (size_t i = 0; i < lines; ++i) t += alphabet[rng() % alphabet.size()];
    if (!t.empty() && rng() % 5 == 0) t.pop_back();
    return t;
  }
  std::string edited(std::string b) {
    // The bound is drawn again at each check: the first edit always gets its turn, a second
    // follows about two times in three, and a third after about one in three of those.
    for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
      size_t at = b.empty() ? 0 : rng() % b.size();
      at = b.find('\n', at);
      // Edits land just after a line end, or at the end of the text, where a deletion does
      // nothing. If the last line has no line end, an insertion there extends that line.
      at = at == std::string::npos ? b.size() : at + 1;
      if (rng() % 2) {
        b.insert(at, alphabet[rng() % alphabet.size()]);
      } else if (at < b.size()) {
        const size_t nl = b.find('\n', at);
        b.erase(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
      }
    }
    return b;
  }
};

// Texts of mostly distinct lines have one shortest edit script: the output must be GNU diff's byte for byte.
TEST(LineDiff, SameAsGnuDiffWhereTheScriptIsUnique) {
  if (!qv::test_support::on_path("diff")) GTEST_SKIP() << "diff is not installed";
  // The process id keeps test processes running at the same time out of each other's files.
  const std::string dir = testing::TempDir() + "line_diff_u_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  TextGenerator gen;
  for (int i = 0; i < 40; ++i) gen.alphabet.push_back("line " + std::to_string(i) + "\n");
  int mismatches = 0;
  for (int i = 0; i < 150; ++i) {
    std::string a = gen.text(gen.rng() % 30);
    std::string b = gen.edited(gen.edited(a));
    const std::string want = gnu_diff(dir, a, b), got = unified_diff(a, b);
    // Only the first five mismatches are printed in full; the count after the loop covers the
    // rest.
    if (got != want && ++mismatches <= 5) {
      ADD_FAILURE() << "old:\n" << a << "\n--- new:\n" << b << "\n--- diff -U1:\n" << want << "--- ours:\n" << got;
    }
  }
  EXPECT_EQ(mismatches, 0);
  std::filesystem::remove_all(dir);
}

// Texts of a few repeated lines have many shortest scripts, and GNU diff's choice among them is its own:
// ours must be as short, and must turn the old text into the new one.
TEST(LineDiff, AsShortAsGnuDiffAndCorrectOnRepetitiveTexts) {
  if (!qv::test_support::on_path("diff")) GTEST_SKIP() << "diff is not installed";
  const std::string dir = testing::TempDir() + "line_diff_r_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  TextGenerator gen;
  gen.alphabet = {"a\n", "b\n", "c\n", "d\n", "\n", "long line with words\n"};
  for (int i = 0; i < 150; ++i) {
    std::string a = gen.text(gen.rng() % 16);
    // Half the pairs are unrelated texts, the other half an edited copy.
    std::string b = gen.rng() % 2 ? gen.text(gen.rng() % 16) : gen.edited(a);
    const std::string want = gnu_diff(dir, a, b), got = unified_diff(a, b);
    // Compares the number of changed lines, not the hunks, because equally short scripts may
    // differ.
    EXPECT_EQ(edits(got), edits(want)) << a << "\n---\n" << b;
    EXPECT_EQ(apply_diff(a, got), b) << a << "\n---\n" << b << "\n---\n" << got;
  }
  std::filesystem::remove_all(dir);
}

TEST(LineDiff, LargeInputsStayFast) {
  // Linear space: two 20,000-line texts that share nothing, and a long text with scattered edits.
  std::string a, b;
  for (int i = 0; i < 20000; ++i) {
    a += "old " + std::to_string(i) + "\n";
    b += "new " + std::to_string(i) + "\n";
  }
  // No line has a match on the other side, so discardable sets them all aside and the search gets
  // two empty ranges.
  EXPECT_EQ(qv::diff::diff_lines(qv::diff::split_lines(a), qv::diff::split_lines(b)).old_changed.size(), 20000u);
  std::string c = a;
  // The edits are 997 lines apart, so each gets its own hunk at context 1. A header holds four '@'
  // and the texts none, which gives 80.
  for (int i = 0; i < 20; ++i) c.replace(c.find("old " + std::to_string(i * 997) + "\n"), 3, "OLD");
  const std::string d = unified_diff(a, c);
  EXPECT_EQ(std::count(d.begin(), d.end(), '@'), 4 * 20);
}

}  // namespace
