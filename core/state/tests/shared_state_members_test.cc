// The account preferences and the comment counters of "state.json" as typed records: what null,
// absence and an empty map mean, the records' own failures with the member they sit in, and the
// written form read back equal.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "core/state/core_state.h"

namespace qv::core {
namespace {

// Puts members at the end of a file text that already has the lists listed here, and sums up the
// result in one line. A non-empty members text has to start with a comma.
std::string outcome(const std::string& members) {
  auto r = shared_state_from_file_text(R"({"format":1,"apps":[],"app_versions":[],"workspaces":[],"desktops":[],)"
                                       R"("windows":[])" + members + "}");
  if (!r) return "error: " + r.error();
  // Written back through the codec, so the text shows what was kept: an absent default app becomes
  // null and the unknown "later" is gone.
  std::string out = r->preferences ? "preferences " + codec::to_text(*r->preferences) : "no preferences";
  // An absent map and an empty one give different texts, "no counters" and "counters {}", because
  // the state keeps them apart.
  if (!r->app_comments) return out + ", no counters";
  out += ", counters {";
  for (const auto& [app, meta] : *r->app_comments) out += app + ":" + std::to_string(meta.open_count) + ";";
  return out + "}";
}

TEST(SharedStateMembers, PreferencesAndCommentCounters) {
  const std::string meta = R"({"app_id":"notes","revision":2,"open_count":5,"unsent_count":0,"unread_reply_count":1})";
  struct Case {
    std::string members;
    std::string expected;
  } cases[] = {
      {"", "no preferences, no counters"},
      {R"(,"preferences":null,"app_comments":null)", "no preferences, no counters"},
      {R"(,"app_comments":{})", "no preferences, counters {}"},
      {R"(,"preferences":{"revision":3,"asked_message_app_ids":["a"],"later":true})",
       R"(preferences {"revision":3,"default_message_app_id":null,"asked_message_app_ids":["a"]}, no counters)"},
      {R"(,"app_comments":{"notes":)" + meta + R"(,"todo":)" + meta + "}", "no preferences, counters {notes:5;todo:5;}"},
      {R"(,"preferences":{"revision":-1,"asked_message_app_ids":[]})",
       "error: preferences.revision: invalid value: integer `-1`, expected u64"},
      {R"(,"preferences":{"revision":1})", "error: preferences: missing field `asked_message_app_ids`"},
      {R"(,"app_comments":{"notes":{"app_id":"notes","revision":2}})", "error: app_comments.notes: missing field `open_count`"},
      {R"(,"app_comments":{"notes":{"app_id":"notes","revision":2,"open_count":5,"unsent_count":0,)"
       R"("unread_reply_count":1,"seen":1}})",
       "error: app_comments.notes.seen: unknown field `seen`"},
      {R"(,"app_comments":[])", "error: app_comments: invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(c.members);
    // Only the start is compared, so an error text may go on after the part given in expected.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.members << "\n  got: " << got;
  }
}

TEST(SharedStateMembers, TypedMembersWrittenAndReadBackEqual) {
  SharedState s;
  s.preferences = storage::AccountPreferences{7, "notes", {"notes", "todo"}};
  // The optional needs a map in it before anything is added; using -> on an empty optional is
  // undefined.
  s.app_comments.emplace();
  // The order is app, revision, open, unsent, unread replies. The four numbers differ, so two
  // members swapped in writing or reading would show.
  s.app_comments->emplace("notes", comments::AppCommentAppMeta{"notes", 4, 3, 2, 1});
  auto back = shared_state_from_file_text(shared_state_file_text(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(shared_state_equal(s, *back));
  EXPECT_EQ(back->app_comments->at("notes"), (comments::AppCommentAppMeta{"notes", 4, 3, 2, 1}));
  // One changed counter is enough to make the states unequal, so the equality checked above does
  // look inside the counters.
  back->app_comments->at("notes").unsent_count = 9;
  EXPECT_FALSE(shared_state_equal(s, *back));
}

}  // namespace
}  // namespace qv::core
