// Comment summaries, threads and the answers of the comment routes as the core reads them: which
// members are required, what null and absence mean, members the records skip or refuse, integer
// ranges, and a thread's summary members standing flat beside its replies.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/comments/comment_replies.h"

namespace qv::comments {
namespace {

// The fifteen required members of a summary, without the braces.
constexpr std::string_view kRequired =
    R"("id":"c1","app_id":"notes","number":1,"created_app_version":2,"created_definition_digest":"d",)"
    R"("created_shell_version":"s","origin":{"kind":"personal"},"source_window_id":"w",)"
    R"("anchor":{"schema_version":1,"kind":"block"},"text":"t","reply_count":0,"resolved":false,)"
    R"("created_at":"c","updated_at":"u","revision":3)";

// kRequired with `name`'s member left out.
std::string without(std::string_view name) {
  std::string all(kRequired);
  // The opening quote and the colon are part of the key so that `id` does not match inside
  // `app_id`. The search takes the first match at any depth, so `name` should be a top-level
  // member.
  const std::string key = "\"" + std::string(name) + "\":";
  const auto at = all.find(key);
  // Wrapped in braces this text is not valid JSON, so a misspelled name makes the case fail
  // instead of testing the full set of members.
  if (at == std::string::npos) return "bad fixture";
  auto end = at + key.size();
  // Depth keeps commas inside nested values from ending the member. For `anchor`, the comma after
  // `"schema_version":1` is at depth 1 and is passed over; the one after the closing brace is at
  // depth 0 and stops the scan. Strings are not tracked, which works because the fixture's string
  // values hold no commas or brackets.
  int depth = 0;
  for (; end < all.size(); ++end) {
    const char ch = all[end];
    if (ch == '{' || ch == '[') ++depth;
    if (ch == '}' || ch == ']') --depth;
    if (ch == ',' && depth == 0) break;
  }
  // The comma after the member goes with it. The last member has none, so leaving out `revision`
  // leaves a comma at the end, which the next step removes.
  all.erase(at, end - at + (end < all.size() ? 1 : 0));
  if (!all.empty() && all.back() == ',') all.pop_back();
  return all;
}

// Puts either outcome into one string: "ok " and the written form, or the bare error message. The
// message has no member path, so cases can compare it whole.
template <class T>
std::string from_text(std::string_view text) {
  auto r = codec::from_text<T>(text);
  return r ? "ok " + codec::to_text(*r) : r.error().message;
}

// Takes the longer route, parsing the text into a content tree and then decoding T from that tree.
// Cases run through both helpers show that a record behaves the same on either route. A text that
// doesn't parse at all is marked as a bad fixture, so it can't pass for a refusal by the record.
template <class T>
std::string from_buffered(std::string_view text) {
  auto content = codec::content_from_text(text);
  if (!content) return "bad fixture: " + content.error().text();
  auto r = codec::from_content<T>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().message;
}

// Joins the two parts without adding a comma, so either `more` starts with one or `members` ends
// with one.
std::string object(std::string_view members, std::string_view more = "") {
  return "{" + std::string(members) + std::string(more) + "}";
}

// What `kRequired` looks like once read and written: the same members in the same order, plus
// `unread_reply` as false after `resolved`, since that member is written even when the input lacks
// it. Other cases cut this text at a member or at its closing brace to build their own
// expectations, so its layout matters to them too.
const std::string kWritten =
    R"({"id":"c1","app_id":"notes","number":1,"created_app_version":2,"created_definition_digest":"d",)"
    R"("created_shell_version":"s","origin":{"kind":"personal"},"source_window_id":"w",)"
    R"("anchor":{"schema_version":1,"kind":"block"},"text":"t","reply_count":0,"resolved":false,)"
    R"("unread_reply":false,"created_at":"c","updated_at":"u","revision":3})";

TEST(CommentSummary, MembersNullsAndRanges) {
  const std::string req(kRequired);
  // Both sides are owned strings because each is computed while the table is built; every text has
  // been decoded before the first comparison runs. In the case that sets optional members, the
  // input order is `unread_reply`, `sent_at`, `resolved_app_version`, yet the expected text has
  // them in the record's order. Members removed by `without` are added again at the end with a bad
  // value, so they don't trip the duplicate check.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {from_text<AppCommentSummary>(object(req)), "ok " + kWritten},
      {from_buffered<AppCommentSummary>(object(req)), "ok " + kWritten},
      // Undeclared members are skipped, also ones holding objects.
      {from_text<AppCommentSummary>(object(req, R"(,"labels":{"a":[1]},"x":null)")), "ok " + kWritten},
      // Optional members: null or absent is none; `unread_reply` absent is false but null is refused.
      {from_text<AppCommentSummary>(object(req, R"(,"sent_at":null,"last_reply":null,"image":null)")), "ok " + kWritten},
      {from_text<AppCommentSummary>(object(req, R"(,"unread_reply":null)")), "invalid type: null, expected a boolean"},
      {from_buffered<AppCommentSummary>(object(req, R"(,"unread_reply":null)")), "invalid type: null, expected a boolean"},
      {from_text<AppCommentSummary>(object(req, R"(,"unread_reply":true,"sent_at":"z","resolved_app_version":4)")),
       "ok " + kWritten.substr(0, kWritten.find(R"("unread_reply")")) +
           R"("resolved_app_version":4,"sent_at":"z","unread_reply":true,"created_at":"c","updated_at":"u","revision":3})"},
      // Required members, the first missing one in declaration order.
      {from_text<AppCommentSummary>(object(without("revision"))), "missing field `revision`"},
      {from_text<AppCommentSummary>(object(without("resolved"))), "missing field `resolved`"},
      {from_buffered<AppCommentSummary>("{}"), "missing field `id`"},
      // Integer and boolean kinds.
      {from_text<AppCommentSummary>(object(without("number"), R"(,"number":-1)")), "invalid value: integer `-1`, expected u64"},
      {from_text<AppCommentSummary>(object(without("resolved"), R"(,"resolved":1)")),
       "invalid type: integer `1`, expected a boolean"},
      {from_text<AppCommentSummary>(object(without("created_app_version"), R"(,"created_app_version":4294967296)")),
       "invalid value: integer `4294967296`, expected u32"},
      {from_buffered<AppCommentSummary>(object(without("revision"), R"(,"revision":2.0)")),
       "invalid type: floating point `2.0`, expected u64"},
      // Nested records stay strict.
      {from_text<AppCommentSummary>(object(without("anchor"), R"(,"anchor":{"schema_version":1,"kind":"block","x":1})")),
       "unknown field `x`, expected one of `schema_version`, `kind`, `pointer`, `normalized_type`, `own_fingerprint`, "
       "`parent_child_types`, `repeat_chain`, `row_identity`, `quote`, `element`, `element_rel`, `frame_rel`, "
       "`frame_css_width`, `frame_css_height`, `body_css_width`, `body_css_height`"},
      {from_text<AppCommentSummary>(
           object(req, R"(,"last_reply":{"id":"r","author":"Agent","text":"t","created_at":"c"})")),
       "unknown variant `Agent`, expected `user` or `agent`"},
      {from_text<AppCommentSummary>("null"), "invalid type: null, expected struct AppCommentSummary"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentThread, SummaryMembersStandBesideTheReplies) {
  const std::string req(kRequired);
  const std::string reply = R"({"id":"r1","author":"agent","text":"ok","created_at":"c"})";
  // Drops the closing brace and appends `replies`, as a thread is written as one flat object with
  // the summary members first.
  const std::string written_empty = kWritten.substr(0, kWritten.size() - 1) + R"(,"replies":[]})";
  // The replies may come before or after the summary members, and unknown members are skipped as
  // in a plain summary. The case without `text` also cuts off `revision`, so two members are
  // missing and the one declared first is named. A second `anchor` is refused on both routes
  // although it is valid by itself; neither the first nor the last silently wins. `replies` has no
  // default: leaving it out is an error, and an empty list must be sent as such.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {from_text<AppCommentThread>(object(req, R"(,"replies":[])")), "ok " + written_empty},
      {from_text<AppCommentThread>(object(R"("replies":[)" + reply + "],", req)),
       "ok " + kWritten.substr(0, kWritten.size() - 1) + R"(,"replies":[)" + reply + "]}"},
      {from_buffered<AppCommentThread>(object(req, R"(,"replies":[],"more":{"a":1})")), "ok " + written_empty},
      // The summary's anchor may come as its array form.
      {from_text<AppCommentThread>(object(without("anchor"), R"(,"anchor":[1,"block"],"replies":[])")),
       "ok " + written_empty},
      {from_text<AppCommentThread>(object(without("text").substr(0, without("text").find(R"(,"revision")")),
                                          R"(,"replies":[])")),
       "missing field `text`"},
      {from_text<AppCommentThread>(object(req, R"(,"anchor":{"schema_version":2,"kind":"row"},"replies":[])")),
       "duplicate field `anchor`"},
      {from_buffered<AppCommentThread>(object(req, R"(,"anchor":{"schema_version":2,"kind":"row"},"replies":[])")),
       "duplicate field `anchor`"},
      {from_text<AppCommentThread>(object(req)), "missing field `replies`"},
      {from_text<AppCommentThread>(object(req, R"(,"replies":[{"id":"r1","author":"user","text":"t"}])")),
       "missing field `created_at`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentRouteAnswers, WrappersSkipExtrasButTheirRecordsAndTheListingDoNot) {
  // Lacks `unread_reply`, so its written form differs from this text and expectations are built
  // from `kWritten` instead.
  const std::string thread = object(kRequired, R"(,"replies":[])");
  // This and the reply below are already in written form with all their members, so the same
  // string serves as input and as expected output.
  const std::string meta = R"({"app_id":"notes","revision":4,"open_count":3,"unsent_count":2,"unread_reply_count":1})";
  const std::string reply = R"({"id":"r1","author":"user","text":"t","created_at":"c"})";
  // Tolerance stops at the wrapper: `etag` beside a thread is skipped, while `seen` inside a reply
  // or `total` inside the meta is refused. The listing is strict at its own level too, so `limit`
  // fails. Its `next_cursor` is optional and is left out when absent, but `items` must be a real
  // array, not null. One incomplete item fails the whole listing, and the error names the first
  // member that item lacks, here `app_id` after a present `id`.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {from_text<ThreadReply>(R"({"thread":)" + thread + R"(,"etag":"x"})"),
       R"(ok {"thread":)" + kWritten.substr(0, kWritten.size() - 1) + R"(,"replies":[]}})"},
      {from_text<ThreadReply>("{}"), "missing field `thread`"},
      {from_text<ThreadReply>(""), "EOF while parsing a value"},
      {from_text<ThreadMetaReply>(R"({"thread":)" + thread + "}"), "missing field `meta`"},
      {from_text<ReplyMetaReply>(R"({"reply":)" + reply + R"(,"meta":)" + meta + "}"),
       R"(ok {"reply":)" + reply + R"(,"meta":)" + meta + "}"},
      {from_text<ReplyMetaReply>(R"({"reply":{"id":"r1","author":"user","text":"t","created_at":"c","seen":true},"meta":)" +
                                 meta + "}"),
       "unknown field `seen`, expected one of `id`, `author`, `text`, `created_at`"},
      {from_text<MetaReply>(R"({"meta":)" + meta + R"(,"changed":true})"), R"(ok {"meta":)" + meta + "}"},
      {from_text<MetaReply>(R"({"meta":{"app_id":"notes","revision":4,"open_count":3,"unread_reply_count":1}})"),
       "missing field `unsent_count`"},
      {from_text<MetaReply>(R"({"meta":{"app_id":"notes","revision":4,"open_count":3,"unsent_count":2,)"
                            R"("unread_reply_count":1,"total":9}})"),
       "unknown field `total`, expected one of `app_id`, `revision`, `open_count`, `unsent_count`, "
       "`unread_reply_count`"},
      {from_text<AppCommentListReply>(R"({"items":[],"app_revision":0})"), R"(ok {"items":[],"app_revision":0})"},
      {from_text<AppCommentListReply>(R"({"items":[],"next_cursor":null,"app_revision":7,"limit":50})"),
       "unknown field `limit`, expected one of `items`, `next_cursor`, `app_revision`"},
      {from_text<AppCommentListReply>(R"({"items":[)" + object(kRequired) + R"(],"next_cursor":"n","app_revision":7})"),
       R"(ok {"items":[)" + kWritten + R"(],"next_cursor":"n","app_revision":7})"},
      {from_text<AppCommentListReply>(R"({"items":null,"app_revision":7})"), "invalid type: null, expected a sequence"},
      {from_text<AppCommentListReply>(R"({"items":[],"app_revision":-1})"), "invalid value: integer `-1`, expected u64"},
      {from_text<AppCommentListReply>(R"({"items":[{"id":"c1"}],"app_revision":1})"), "missing field `app_id`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace qv::comments
