// Filters beside the state lists: conflict details, conversation items, registry app events,
// profiler samples, declared storage entries and comment replies.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/registry/app_records.h"
#include "core/comments/comment_replies.h"
#include "core/profiler/profiler_samples.h"
#include "core/registry/registry_reply_filters.h"
#include "core/state/seen_items.h"
#include "core/storage/storage_entries.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

// Runs the small filters on hand-written lists and checks what is left, in which order, and what
// is reported about the dropped parts. Some filters edit the caller's list in place and others
// return a new one; the seen-items filter also carries a set from one call to the next. The last
// test reads comment replies through a small record described here, so it needs no real reply
// type.
TEST(CoreFilters, CurrentRevisionDetails) {
  std::vector<std::string> details = {"current_revision=12", "a", "current_revision=null", "current_revision",
                                      "current_revision:3",  "current_revision=", "Current_revision=1", "x current_revision=1"};
  // The match is an exact, case-sensitive prefix including the equals sign. "current_revision="
  // goes even with nothing after it, while the bare name, the colon form and a match further
  // inside the text stay.
  remove_current_revision_details(details);
  EXPECT_EQ(details, (std::vector<std::string>{"a", "current_revision", "current_revision:3", "Current_revision=1",
                                               "x current_revision=1"}));
}

struct Item {
  std::string id;
  // Tells apart two items with the same id, so the test can see which of them was kept.
  int n = 0;
};

TEST(CoreFilters, SeenConversationItemsPassOnce) {
  std::unordered_set<std::string> seen;
  std::vector<Item> first = {{"a", 1}, {"b", 2}, {"a", 3}};
  // The call both filters and records: the second "a" (n = 3) is dropped as a repeat within the
  // same list, and a and b are now in the set.
  drop_seen_conversation_items(first, seen);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].n, 1);
  EXPECT_EQ(first[1].n, 2);
  std::vector<Item> again = {{"b", 4}, {"c", 5}};  // delivered again later
  // The same set must be passed again; with a fresh one, "b" would pass a second time.
  drop_seen_conversation_items(again, seen);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, "c");

  std::vector<Item> threads = {{"t1", 1}, {"t2", 2}};
  remove_thread_with_id(threads, "t1");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].id, "t2");
}

TEST(CoreFilters, UnreadableRegistryAppsSkippedWithOneLine) {
  registry::RegistryApp good{testing::test_app("a", 1), testing::test_app_version("a", 1)};
  // The unreadable value sits between two good ones, so two results prove that reading goes on
  // after a failure.
  std::vector<json::Value> values = {json::parse(codec::to_text(good)).value(), json::parse(R"({"app":{}})").value(),
                                     json::parse(codec::to_text(good)).value()};
  std::ostringstream err;
  auto apps = keep_readable_registry_apps(values, err);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0], good);
  const std::string line = err.str();
  EXPECT_TRUE(line.starts_with("레지스트리 앱을 읽지 못해 건너뜁니다: ")) << line;
  // The reason is part of the same line, so the one line break stands for the one skipped app.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(CoreFilters, ProfilerSampleLists) {
  const std::vector<ProfilerSample> samples = {{"command", 1}, {"ui.frame", 2}, {"storage", 3}, {"command", 4}};
  // With true only samples named "command" count; with false the name is ignored and even the
  // frame sample's 2 is included.
  EXPECT_EQ(profiler_command_values(samples, true), (std::vector<double>{1, 4}));
  EXPECT_EQ(profiler_command_values(samples, false), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(profiler_values_except_frames(samples), (std::vector<double>{1, 3, 4}));
  EXPECT_TRUE(profiler_command_values({}, true).empty());

  const std::vector<ProfilerSample> later = {{"command", 5}};
  // Both lists are searched in turn: 1 and 4 from the first, then 5 from the second.
  auto named = samples_named(samples, later, "command", false);
  ASSERT_EQ(named.size(), 3u);
  // The result refers to the original samples instead of copying them, so both lists must outlive
  // it.
  EXPECT_EQ(&named[0].get(), &samples[0]);
  EXPECT_EQ(&named[2].get(), &later[0]);
  // The flag lifts the name filter, giving all 4 + 1 samples.
  EXPECT_EQ(samples_named(samples, later, "command", true).size(), 5u);
}

def::StorageEntryDecl entry(std::string id, std::string key, bool collection = false) {
  def::StorageEntryDecl e;
  e.id = std::move(id);
  e.key = std::move(key);
  e.collection = collection;
  return e;
}

TEST(CoreFilters, DeclaredStorageEntriesResolved) {
  const std::vector<def::StorageEntryDecl> entries = {entry("twice", "x/{workspace_id}/{workspace_id}"),
                                                      entry("docs", "docs/{workspace_id}", true),
                                                      entry("plain", "plain"), entry("missing", "nothing/{workspace_id}"),
                                                      entry("null", "empty")};
  const std::vector<StoredValue> stored = {{"plain", json::Value(1)},
                                           {"x/w1/w1", json::Value("v")},
                                           {"plain", json::Value(2)},
                                           {"empty", std::nullopt}};
  // Results follow the order of the declarations, not of the stored pairs, and each placeholder in
  // a key is replaced: "x/{workspace_id}/{workspace_id}" becomes "x/w1/w1".
  auto r = resolve_storage_entries(entries, "w1", stored);
  ASSERT_EQ(r.size(), 4u);  // the collection is passed over
  EXPECT_EQ(r[0].id, "twice");
  EXPECT_EQ(r[0].key, "x/w1/w1");
  EXPECT_TRUE(r[0].found);
  EXPECT_EQ(r[0].value, json::Value("v"));
  EXPECT_EQ(r[1].key, "plain");
  EXPECT_EQ(r[1].value, json::Value(1));  // the first pair wins
  EXPECT_EQ(r[2].key, "nothing/w1");
  // An absent key and a key stored without a value both leave value empty; only found tells them
  // apart, as "nothing/w1" and "empty" show.
  EXPECT_FALSE(r[2].found);
  EXPECT_FALSE(r[2].value);
  EXPECT_TRUE(r[3].found);
  EXPECT_FALSE(r[3].value);
}

struct MetaOnly {
  std::string app_id;
  std::uint64_t app_revision = 0;
  bool operator==(const MetaOnly&) const = default;
};

// The unnamed pointer is never read; its type alone selects this overload.
const codec::TypeDesc& qv_describe(const MetaOnly*) {
  // Static because a reference is returned: the description is built on the first call and must
  // outlive it.
  static const auto d = codec::Record<MetaOnly>("MetaOnly")
                            .field<&MetaOnly::app_id>("app_id")
                            .field<&MetaOnly::app_revision>("app_revision")
                            .build();
  return d;
}

TEST(CoreFilters, CommentReplyBodyThatDoesNotReadIsAReadFailure) {
  const CommentCallContext context{"secret-token"};
  auto ok = read_comment_reply<MetaOnly>(context, R"({"app_id":"a","app_revision":3})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (MetaOnly{"a", 3}));
  // The bodies fail in different ways: empty, cut short, a member missing, a negative number for
  // an unsigned field, and an array of the wrong shape. The fourth also carries the token as a
  // value, so an error that quoted the body would show it.
  for (const char* body : {"", "{", R"({"app_id":"a"})", R"({"app_id":"secret-token","app_revision":-1})", "[1]"}) {
    auto r = read_comment_reply<MetaOnly>(context, body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().id, "COMMENT_CLIENT_RESPONSE_READ_FAILED") << body;
    EXPECT_EQ(r.error().message, "서버의 커멘트 응답을 읽지 못했습니다. 서버와 쉘을 확인한 뒤 다시 시도하세요.");
    ASSERT_EQ(r.error().details.size(), 1u) << body;
    // The one detail line may explain the failure but must not contain the context's token.
    EXPECT_EQ(r.error().details[0].find("secret-token"), std::string::npos) << r.error().details[0];
  }
}

}  // namespace
}  // namespace qv::core
