// The shared-view block: labels, order, short ids, diff or whole text, and stripping it again.
#include <gtest/gtest.h>

#include <string>

#include "data/share.h"

namespace {

using namespace qv::data;

std::string block_of(const std::string& parts) {
  return std::string(kShareOpenTag) + "\n" + std::string(kShareExplanation) + "\n\n" + parts + "\n" +
         std::string(kShareCloseTag);
}

TEST(SharedView, NothingSharedNowOrBefore) {
  EXPECT_FALSE(build_shared_view_text({}, {}).has_value());
  auto ended = build_shared_view_text({}, {{"w2-0123456789", {"Notes", "x"}}, {"w1", {"Board", "y"}}});
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->text, block_of("## Board (창 w1): 같이 보기 끝\n\n## Notes (창 w2-01234): 같이 보기 끝"));
  EXPECT_TRUE(ended->context.empty());
}

TEST(SharedView, LabelsAndOrder) {
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "row " + std::to_string(i) + "\n";
  std::string changed = long_text;
  changed.replace(changed.find("row 20\n"), 7, "row twenty\n");
  const SharedViewContext previous = {
      {"same-window-id", {"Old title", "unchanged\n"}},
      {"long", {"Log", long_text}},
      {"short", {"Tiny", "a\n"}},
      {"gone", {"Zed", "z"}},
  };
  const std::vector<SharedViewWindow> now = {
      {"short", "Tiny", "b\n"},
      {"long", "Log", changed},
      {"same-window-id", "New title", "unchanged\n"},
      {"\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80", "Alpha", "first\n"},  // 9 bytes; a cut at 8 splits a character
  };
  auto block = build_shared_view_text(now, previous);
  ASSERT_TRUE(block.has_value());
  // Contents are appended as they are, so a text ending in a line break leaves a blank line more.
  const std::string want = block_of(
      "## Alpha (창 \xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80): 새로 같이 봄\nfirst\n\n\n"
      "## Log (창 long): 바뀜\n@@ -20,3 +20,3 @@\n row 19\n-row 20\n+row twenty\n row 21\n\n\n"
      "## New title (창 same-win): 그대로\n\n"
      "## Tiny (창 short): 바뀜(전체)\nb\n\n\n"
      "## Zed (창 gone): 같이 보기 끝");
  EXPECT_EQ(block->text, want);
  EXPECT_EQ(block->context.size(), 4u);
  EXPECT_EQ(block->context.at("same-window-id"), (SharedViewEntry{"New title", "unchanged\n"}));
}

TEST(SharedView, DiffOrWholeText) {
  EXPECT_EQ(shared_view_change("a\n", "a\n").kind, SharedViewChange::Kind::kUnchanged);
  EXPECT_EQ(shared_view_change("a\n", "b\n"), (SharedViewChange{SharedViewChange::Kind::kWhole, "b\n"}));
  // The diff "@@ -2,2 +2,2 @@\n z\n-a\n+b\n" is 25 bytes: a current text of 25 bytes takes it, one of 24
  // bytes is sent whole.
  for (size_t width : {20u, 19u}) {
    const std::string head = std::string(width, 'w') + "\n" + "z\n";
    auto change = shared_view_change(head + "a\n", head + "b\n");
    EXPECT_EQ(change.kind, width == 20 ? SharedViewChange::Kind::kDiff : SharedViewChange::Kind::kWhole);
    if (width == 20) {
      EXPECT_EQ(change.text, "@@ -2,2 +2,2 @@\n z\n-a\n+b\n");
    }
  }
}

TEST(SharedView, StripOnlyAWellFormedTrailingBlock) {
  auto block = build_shared_view_text({{"w", "T", "v\n"}}, {});
  ASSERT_TRUE(block.has_value());
  const std::string& b = block->text;
  struct Case {
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {"hello  \n" + b, "hello"},
      {"hello\n" + b + " \n\xE3\x80\x80", "hello"},
      {b, ""},
      {"first\n" + b + "\nsecond\n" + b, "first\n" + b + "\nsecond"},
      {"hello\n" + b + " tail", "hello\n" + b + " tail"},
      {"hello " + b, "hello " + b},  // the opening tag does not start a line
      {"hi\n<quorvellanta-share>\nother text\n\nx\n</quorvellanta-share>",
       "hi\n<quorvellanta-share>\nother text\n\nx\n</quorvellanta-share>"},
      {"just </quorvellanta-share>", "just </quorvellanta-share>"},
      {"no tags", "no tags"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_shared_view_text(c.message), c.want) << c.message;
}

}  // namespace
