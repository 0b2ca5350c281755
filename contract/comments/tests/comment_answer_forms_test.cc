// The comment routes' answers as the core reads them from the server's reply bodies: a thread (its
// summary members flat beside "replies", object form only, "replies" checked before the summary), the
// four answers around it (lenient, both forms), and a listing page (strict) with the summaries,
// replies, origins and counters inside it, in object and array forms.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// The summary as written back: the fifteen required members and `unread_reply` false.
const std::string kSummary =
    R"({"id":"c1","app_id":"notes","number":1,"created_app_version":2,"created_definition_digest":"d",)"
    R"("created_shell_version":"s","origin":{"kind":"personal"},"source_window_id":"w",)"
    R"("anchor":{"schema_version":1,"kind":"block"},"text":"t","reply_count":0,"resolved":false,)"
    R"("unread_reply":false,"created_at":"c","updated_at":"u","revision":3})";

const std::string kReply = R"({"id":"r1","author":"agent","text":"ok","created_at":"c"})";
const std::string kMeta = R"({"app_id":"notes","revision":4,"open_count":3,"unsent_count":2,"unread_reply_count":1})";

// kRequired with one member's value replaced (the member must be a scalar there).
std::string with(std::string_view name, std::string_view value) {
  std::string all(kRequired);
  const std::string key = "\"" + std::string(name) + "\":";
  const auto at = all.find(key);
  if (at == std::string::npos) return "bad fixture";
  const auto from = at + key.size();
  const auto to = all.find(',', from);
  all.replace(from, (to == std::string::npos ? all.size() : to) - from, value);
  return all;
}

// kRequired without one member (and the comma that joined it to its neighbour).
std::string without(std::string_view name) {
  std::string all(kRequired);
  const std::string key = "\"" + std::string(name) + "\":";
  const auto at = all.find(key);
  if (at == std::string::npos) return "bad fixture";
  int depth = 0;
  auto end = at + key.size();
  for (; end < all.size(); ++end) {
    if (all[end] == '{' || all[end] == '[') ++depth;
    if (all[end] == '}' || all[end] == ']') --depth;
    if (all[end] == ',' && depth == 0) break;
  }
  if (at > 0) all.erase(at - 1, end - at + 1);
  else all.erase(at, end - at + 1);
  return all;
}

// kSummary with `"number":1` written as `"number":<n>`.
std::string summary_numbered(std::string_view n) {
  std::string out = kSummary;
  out.replace(out.find(R"("number":1,)"), 11, R"("number":)" + std::string(n) + ",");
  return out;
}

std::string thread(std::string_view members) { return "{" + std::string(members) + R"(,"replies":[]})"; }
std::string thread_written(std::string_view summary = kSummary) {
  return std::string(summary.substr(0, summary.size() - 1)) + R"(,"replies":[]})";
}

// "ok " and the record written back, or the failure with its place ("path: message at line L column C").
template <class T>
std::string text(std::string_view body) {
  auto r = codec::from_text<T>(body);
  return r ? "ok " + codec::to_text(*r) : r.error().rendered();
}
template <class T>
std::string value(std::string_view body) {
  auto parsed = codec::content_from_text(body);
  if (!parsed) return "bad fixture";
  auto r = codec::from_value<T>(*parsed);
  return r ? "ok " + codec::to_text(*r) : r.error().rendered();
}
template <class T>
std::string content(std::string_view body) {
  auto parsed = codec::content_from_text(body);
  if (!parsed) return "bad fixture";
  auto r = codec::from_content<T>(std::move(*parsed));
  return r ? "ok " + codec::to_text(*r) : r.error().rendered();
}

struct Case {
  std::string got;
  std::string want;
};

TEST(CommentAnswerForms, ThreadIsAnObjectWhoseRepliesAreCheckedFirst) {
  const std::string req(kRequired);
  const Case cases[] = {
      {text<AppCommentThread>(thread(req)), "ok " + thread_written()},
      {text<AppCommentThread>(R"({"replies":[)" + kReply + "]," + req + "}"),
       "ok " + kSummary.substr(0, kSummary.size() - 1) + R"(,"replies":[)" + kReply + "]}"},
      // "replies" missing is reported before a summary member of the wrong kind, from every source.
      {text<AppCommentThread>("{" + with("number", R"("x")") + "}"), "missing field `replies` at line 1 column 313"},
      {value<AppCommentThread>("{" + with("number", R"("x")") + "}"), "missing field `replies`"},
      {content<AppCommentThread>("{" + with("number", R"("x")") + "}"), "missing field `replies`"},
      {text<AppCommentThread>(thread(with("number", R"("x")"))),
       R"(invalid type: string "x", expected u64 at line 1 column 326)"},
      {content<AppCommentThread>(thread(with("number", R"("x")"))), R"(number: invalid type: string "x", expected u64)"},
      // Optional members null or absent; `resolved` null refused.
      {text<AppCommentThread>(thread(req + R"(,"last_reply":null,"image":null)")), "ok " + thread_written()},
      {text<AppCommentThread>(thread(with("resolved", "null"))).substr(0, 38), "invalid type: null, expected a boolean"},
      {text<AppCommentThread>(thread(without("revision"))).substr(0, 25), "missing field `revision` "},
      // Keys outside the twenty-one are dropped, also ones holding objects.
      {text<AppCommentThread>(thread(req + R"(,"labels":{"a":[1,{"b":null}]})")), "ok " + thread_written()},
      {value<AppCommentThread>(thread(req + R"(,"labels":{"a":[1,{"b":null}]})")), "ok " + thread_written()},
      // Keys given twice: a summary key after the object was read, "replies" at its second occurrence.
      {text<AppCommentThread>(thread(req + R"(,"id":"c2")")).substr(0, 20), "duplicate field `id`"},
      {content<AppCommentThread>(thread(req + R"(,"id":"c2")")), "duplicate field `id`"},
      {text<AppCommentThread>(R"({"replies":[],"replies":[)"), "duplicate field `replies` at line 1 column 23"},
      {text<AppCommentThread>(R"({"replies":[],"replies":[],"id":1})"), "duplicate field `replies` at line 1 column 23"},
      // Object form only, also inside an answer.
      {text<AppCommentThread>("[]"), "invalid type: sequence, expected struct AppCommentThread at line 1 column 0"},
      {value<AppCommentThread>(R"(["c1"])"), "invalid type: sequence, expected struct AppCommentThread"},
      {text<ThreadReply>(R"({"thread":[]})"),
       "thread: invalid type: sequence, expected struct AppCommentThread at line 1 column 10"},
      {text<AppCommentThread>(R"("c1")"), R"(invalid type: string "c1", expected struct AppCommentThread at line 1 column 4)"},
      {text<AppCommentThread>(""), "EOF while parsing a value at line 1 column 0"},
      // Integer widths: `number` is 64-bit, `created_app_version` 32-bit; counts refuse negatives.
      {text<AppCommentThread>(thread(with("number", "4294967296"))),
       "ok " + thread_written(summary_numbered("4294967296"))},
      {text<AppCommentThread>(thread(with("created_app_version", "4294967296"))),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 333"},
      {content<AppCommentThread>(thread(with("reply_count", "-1"))),
       "reply_count: invalid value: integer `-1`, expected u64"},
      {content<AppCommentThread>(thread(with("revision", "-3"))), "revision: invalid value: integer `-3`, expected u64"},
      // A reply inside "replies" is strict.
      {text<AppCommentThread>(R"({"replies":[{"id":"r","author":"user","text":"t","created_at":"c","x":1}]})").substr(0, 32),
       "replies[0].x: unknown field `x`,"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentAnswerForms, AnswersAroundAThreadAreLenientInBothForms) {
  const std::string t = thread(kRequired);
  const Case cases[] = {
      {text<ThreadMetaReply>(R"({"thread":)" + t + "}"), "missing field `meta` at line 1 column 335"},
      {text<ThreadMetaReply>("[" + t + "]"),
       "invalid length 1, expected struct ThreadMetaReply with 2 elements at line 1 column 326"},
      {text<ThreadMetaReply>("[" + t + "," + kMeta + "]"),
       R"(ok {"thread":)" + thread_written() + R"(,"meta":)" + kMeta + "}"},
      {text<ThreadMetaReply>("7"), "invalid type: integer `7`, expected struct ThreadMetaReply at line 1 column 1"},
      {text<ReplyMetaReply>("[" + kReply + "," + kMeta + "]"), R"(ok {"reply":)" + kReply + R"(,"meta":)" + kMeta + "}"},
      {text<ReplyMetaReply>(R"({"reply":)" + kReply + R"(,"meta":)" + kMeta + "}"),
       R"(ok {"reply":)" + kReply + R"(,"meta":)" + kMeta + "}"},
      {text<ReplyMetaReply>("[" + kReply + "]"),
       "invalid length 1, expected struct ReplyMetaReply with 2 elements at line 1 column 59"},
      {text<MetaReply>(R"({"thread":{"id":1},"meta":)" + kMeta + "}"), R"(ok {"meta":)" + kMeta + "}"},
      {text<MetaReply>(R"({"meta":)" + kMeta + R"(,"meta":)" + kMeta + "}").substr(0, 22), "duplicate field `meta`"},
      {text<MetaReply>("[]"), "invalid length 0, expected struct MetaReply with 1 element at line 1 column 2"},
      {text<ThreadReply>("[" + t + "]"), R"(ok {"thread":)" + thread_written() + "}"},
      {text<ThreadReply>("null"), "invalid type: null, expected struct ThreadReply at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentAnswerForms, ListingPageIsStrictAroundLenientSummaries) {
  const std::string s = "{" + std::string(kRequired) + "}";
  const Case cases[] = {
      {text<AppCommentListReply>(R"({"items":[],"app_revision":0})"), R"(ok {"items":[],"app_revision":0})"},
      {text<AppCommentListReply>(R"({"items":[],"next_cursor":null,"app_revision":0})"),
       R"(ok {"items":[],"app_revision":0})"},
      {text<AppCommentListReply>(R"({"items":[],"app_revision":0,"limit":50})"),
       "limit: unknown field `limit`, expected one of `items`, `next_cursor`, `app_revision` at line 1 column 36"},
      {value<AppCommentListReply>(R"({"limit":50,"items":[],"app_revision":0})"),
       "limit: unknown field `limit`, expected one of `items`, `next_cursor`, `app_revision`"},
      {text<AppCommentListReply>(R"({"items":[{)" + std::string(kRequired) + R"(,"x":{"y":[null,{"z":1}]}}],"app_revision":1})"),
       R"(ok {"items":[)" + kSummary + R"(],"app_revision":1})"},
      {text<AppCommentListReply>(R"({"items":[)" + s + ",{" + without("revision") + R"(}],"app_revision":1})").substr(0, 34),
       "items[1]: missing field `revision`"},
      {text<AppCommentListReply>(R"({"items":[],"app_revision":0} x)"), "trailing characters at line 1 column 31"},
      {text<AppCommentListReply>(R"({"app_revision":0})"), "missing field `items` at line 1 column 18"},
      {text<AppCommentListReply>(R"({"items":[]})"), "missing field `app_revision` at line 1 column 12"},
      // Array forms: `next_cursor` may be missing, `app_revision` may not.
      {text<AppCommentListReply>(R"([[],"n",5])"), R"(ok {"items":[],"next_cursor":"n","app_revision":5})"},
      {text<AppCommentListReply>(R"([[]])"), "invalid length 2, expected struct AppCommentListReply with 3 elements at line 1 column 4"},
      {text<AppCommentListReply>(R"([[],null])"),
       "invalid length 2, expected struct AppCommentListReply with 3 elements at line 1 column 9"},
      {text<AppCommentListReply>(R"("page")"),
       R"(invalid type: string "page", expected struct AppCommentListReply at line 1 column 6)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// A summary in the positional form: the twenty values in order.
std::string positional(int count) {
  const char* values[] = {R"("c1")", R"("notes")", "1", "2", R"("d")", R"("s")", R"({"kind":"personal"})", R"("w")",
                          R"([1,"block"])", R"("t")", "0", "null", "null", "false", "null", "null", "false", R"("c")",
                          R"("u")", "3"};
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(values[i]);
  return out + "]";
}

TEST(CommentAnswerForms, SummaryValuesAndPositions) {
  const std::string length = "invalid length ";
  const std::string of20 = ", expected struct AppCommentSummary with 20 elements";
  auto failure = [](const std::string& got) { return got.substr(0, got.find(" at line")); };
  const Case cases[] = {
      {text<AppCommentSummary>(positional(20)), "ok " + kSummary},
      {failure(text<AppCommentSummary>(positional(10))), length + "10" + of20},
      {failure(text<AppCommentSummary>(positional(11))), length + "13" + of20},
      {failure(text<AppCommentSummary>(positional(12))), length + "13" + of20},
      {failure(text<AppCommentSummary>(positional(13))), length + "13" + of20},
      {failure(text<AppCommentSummary>(positional(14))), length + "17" + of20},
      {failure(text<AppCommentSummary>(positional(17))), length + "17" + of20},
      {failure(text<AppCommentSummary>(positional(18))), length + "18" + of20},
      {failure(text<AppCommentSummary>(positional(19))), length + "19" + of20},
      {failure(text<AppCommentSummary>("{" + with("source_window_id", "null") + "}")),
       "source_window_id: invalid type: null, expected a string"},
      {failure(text<AppCommentSummary>("{" + with("number", "18446744073709551615") + "}")),
       "ok " + summary_numbered("18446744073709551615")},
      {failure(text<AppCommentSummary>("{" + with("number", "18446744073709551616") + "}")),
       "number: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {failure(text<AppCommentSummary>("{" + with("reply_count", "2.0") + "}")),
       "reply_count: invalid type: floating point `2.0`, expected u64"},
      {failure(text<AppCommentSummary>("{" + with("reply_count", "2e0") + "}")),
       "reply_count: invalid type: floating point `2.0`, expected u64"},
      // Origins: unit kinds ignore further keys; a store origin refuses them and needs "origin".
      {failure(text<AppCommentSummary>("{" + with("origin", R"({"kind":"personal","store":1})") + "}")), "ok " + kSummary},
      {failure(text<AppCommentSummary>("{" + with("origin", R"({"kind":"store"})") + "}")),
       "origin: missing field `origin`"},
      {failure(text<AppCommentSummary>(
           "{" + with("origin", R"({"kind":"store","origin":{"store_url":"https://s","store_app_id":"a","release":1,"digest":"x"},"more":1})") +
           "}")),
       "origin: unknown field `more`, expected `origin`"},
      {failure(text<AppCommentSummary>("{" + with("origin", R"({"kind":"shared"})") + "}")),
       "origin.kind: unknown variant `shared`, expected one of `builtin`, `personal`, `store`"},
      {failure(text<AppCommentSummary>("{" + with("origin", R"({"store":1})") + "}")), "origin: missing field `kind`"},
      {failure(text<AppCommentSummary>("{" + with("origin", "5") + "}")),
       "origin: invalid type: integer `5`, expected internally tagged enum AppCommentOrigin"},
      // The newest reply: its author by name or one-key object; strict.
      {failure(text<AppCommentSummary>(
           "{" + std::string(kRequired) + R"(,"last_reply":{"id":"r","author":{"agent":null},"text":"t","created_at":"c"}})")),
       "ok " + kSummary.substr(0, kSummary.find(R"(,"resolved")")) +
           R"(,"last_reply":{"id":"r","author":"agent","text":"t","created_at":"c"})" +
           kSummary.substr(kSummary.find(R"(,"resolved")"))},
      {failure(text<AppCommentSummary>(
           "{" + std::string(kRequired) + R"(,"last_reply":{"id":"r","author":"system","text":"t","created_at":"c"}})")),
       "last_reply.author: unknown variant `system`, expected `user` or `agent`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentAnswerForms, CountersAreStrict) {
  const Case cases[] = {
      {text<AppCommentAppMeta>(kMeta), "ok " + kMeta},
      {text<AppCommentAppMeta>(R"({"app_id":"notes","revision":4,"open_count":3,"unread_reply_count":1})"),
       "missing field `unsent_count` at line 1 column 69"},
      {text<AppCommentAppMeta>(R"({"app_id":"notes","revision":4,"open_count":3,"open_count":3,"unsent_count":2,)"
                               R"("unread_reply_count":1})"),
       "duplicate field `open_count` at line 1 column 58"},
      {text<AppCommentAppMeta>(R"(["notes",4,3,2])"),
       "invalid length 4, expected struct AppCommentAppMeta with 5 elements at line 1 column 15"},
      {text<AppCommentAppMeta>(R"(["notes",4,3,2,1])"), "ok " + kMeta},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace qv::comments
