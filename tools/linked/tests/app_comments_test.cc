// Comment requests through the core's dispatcher against a started local server: a comment's life
// (create, list, get, reply, read, resolve, image, sent, delete) with the app's counters kept in the
// shared state, a refusal without a connected link, the server's own errors passed on, and a server
// switch during a call.

#include <gtest/gtest.h>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/feature/app_comments.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "tools/linked/testing/linked_server.h"

namespace qv::runtime {
namespace {

// A 1×1 PNG picture.
constexpr const char* kPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Builds the text of a comment.create request by joining strings. The id goes in without JSON
// escaping, so it must hold no quote or backslash; "c/1" is fine. The inner request object stays
// open until the return, which lets the image be added as its last member.
std::string create(const std::string& id, bool image) {
  std::string out = R"({"op":"comment.create","app_id":"notes","request":{"id":")" + id +
                    R"(","anchor":{"schema_version":1,"kind":"block","pointer":"/ui"},"text":"고쳐 주세요",)"
                    R"("origin":{"kind":"builtin"},"created_app_version":1,"created_definition_digest":"sha256:x",)"
                    R"("created_shell_version":"1.0.0","source_window_id":"w1")";
  if (image) {
    out += R"(,"image":{"meta":{"width":1,"height":1,"byte_size":70,"capture_surface":"web_view",)"
           R"("target_rect":{"x":1,"y":2,"width":3,"height":4}},"image_base64":")" +
           std::string(kPicture) + R"("})";
  }
  // The first brace closes the inner request, the second the op around it.
  return out + "}}";
}

// One test's server, core and runtime, linked and attached on construction. The core is reached by
// a plain pointer into the runtime, so neither may be used after the fixture is gone.
struct Linked {
  qv::test_support::LinkedServer server;
  std::unique_ptr<test_support::RuntimeCore> runtime;
  core::Core* core = nullptr;

  // link_state sets just the status held in the core's state. The link record is set whatever the
  // name, so Linked("offline") still holds a url and a token, and a refusal there comes from the
  // status.
  explicit Linked(const char* link_state = "connected") {
    core::CoreState s;
    s.link = qv::core::testing::link_status_named(link_state);
    runtime = std::make_unique<test_support::RuntimeCore>(std::move(s));
    core = runtime->core.get();
    // Remote has to be named here, since LinkedServer::link falls back to Embedded. The link is
    // set before attach, so the runtime starts on a core that already has it.
    server.link(*core, core::LinkMode::Remote);
    runtime->attach();
  }
  ~Linked() {
    // The runtime goes down first, while the server it is linked to still answers; the server
    // stops after that.
    runtime->shut_down();
    server.stop();
  }
  Result<json::Value, CoreError> request(const std::string& text) { return runtime->request(text); }
  // Sends a request that is expected to succeed. A refusal is recorded with its id and message,
  // and the test runs on with a default value, because a fatal assertion cannot be used in a
  // function that returns one.
  json::Value ok(const std::string& text) {
    auto r = request(text);
    EXPECT_TRUE(r) << text << " -> " << (r ? "" : r.error().id.value_or("") + " " + r.error().message);
    return r ? *r : json::Value();
  }
  // The counters the shared state holds for "notes".
  std::string counters() {
    // The text is built inside the read, so nothing refers to the state afterwards. "none" stands
    // for two cases: no counters held at all, and counters held but not for "notes".
    return core->store().read([](const core::CoreState& s) -> std::string {
      if (!s.shared.app_comments) return "none";
      auto it = s.shared.app_comments->find("notes");
      return it == s.shared.app_comments->end() ? "none" : codec::to_text(it->second);
    });
  }
};

// The counters are compared as text, so the member order here has to match what codec::to_text
// writes. counters_text(5, 2, 0, 0) gives
// {"app_id":"notes","revision":5,"open_count":2,"unsent_count":0,"unread_reply_count":0}.
std::string counters_text(std::uint64_t revision, int open, int unsent, int unread) {
  return R"({"app_id":"notes","revision":)" + std::to_string(revision) + R"(,"open_count":)" + std::to_string(open) +
         R"(,"unsent_count":)" + std::to_string(unsent) + R"(,"unread_reply_count":)" + std::to_string(unread) + "}";
}

// The steps build on each other: "c/1" has a picture and is later resolved, "c2" has none and is
// later deleted. The slash in "c/1" makes the real server take an id that must be escaped in the
// route.
TEST(AppCommentRequests, ACommentsLifeKeepsTheAppsCountersCurrent) {
  Linked t;
  json::Value made = t.ok(create("c/1", true));
  EXPECT_EQ(json::to_string(made.at("thread").at("id")), R"("c/1")");
  // The reply's meta and the stored counters must match to the letter, which shows that the change
  // was committed to the shared state before the page got its answer.
  const std::string meta = json::to_string(made.at("meta"));
  EXPECT_EQ(t.counters(), meta);
  t.ok(create("c2", false));

  json::Value listed = t.ok(R"({"op":"comment.list","app_id":"notes"})");
  EXPECT_EQ(listed.at("items").size(), 2u);
  // Both comments fit in one answer, so there is no further page and the cursor is left out of the
  // reply altogether.
  EXPECT_FALSE(listed.contains("next_cursor"));
  EXPECT_EQ(json::to_string(t.ok(R"({"op":"comment.get","app_id":"notes","id":"c/1"})").at("thread").at("text")),
            R"("고쳐 주세요")");

  // The picture comes back with the metadata the thread holds; a comment without one has none.
  json::Value image = t.ok(R"({"op":"comment.image","app_id":"notes","id":"c/1"})");
  EXPECT_EQ(json::to_string(image.at("image").at("image_base64")), "\"" + std::string(kPicture) + "\"");
  EXPECT_EQ(json::to_string(image.at("image").at("meta").at("capture_surface")), R"("web_view")");
  auto no_image = t.request(R"({"op":"comment.image","app_id":"notes","id":"c2"})");
  ASSERT_FALSE(no_image);
  EXPECT_EQ(no_image.error().id.value_or(""), "COMMENT_IMAGE_NOT_FOUND");

  json::Value replied = t.ok(R"({"op":"comment.reply","app_id":"notes","id":"c/1","request":{"id":"r1","text":"네"}})");
  EXPECT_EQ(json::to_string(replied.at("reply").at("text")), R"("네")");
  t.ok(R"({"op":"comment.mark_read","app_id":"notes","id":"c/1"})");
  t.ok(R"({"op":"comment.mark_sent","app_id":"notes","ids":["c/1","c2"]})");
  json::Value resolved = t.ok(R"({"op":"comment.resolve","app_id":"notes","id":"c/1","request":{"resolved":true}})");
  EXPECT_EQ(t.counters(), json::to_string(resolved.at("meta")));
  json::Value deleted = t.ok(R"({"op":"comment.delete","app_id":"notes","id":"c2"})");
  EXPECT_EQ(t.counters(), json::to_string(deleted.at("meta")));
  // Two comments were open after the creates; resolving "c/1" leaves one, and deleting "c2" leaves
  // none.
  EXPECT_EQ(deleted.at("meta").at("open_count").as_uint(), 0u);

  // The server's own error reaches the page unchanged.
  auto missing = t.request(R"({"op":"comment.get","app_id":"notes","id":"nope"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

// Calls commit_comment_change directly, without a request, so that revisions and the link
// generation can be chosen freely. Its result has two levels: an error, or a bool that is false
// when the answer belongs to an earlier link generation.
TEST(AppCommentRequests, CountersAreKeptOnlyWhenNewerAndOnlyForTheSameServer) {
  Linked t;
  const std::uint64_t generation = t.core->link_generation();
  struct Step {
    std::uint64_t revision;
    int open;
    std::string held;  // the counters held afterwards
  } steps[] = {
      {5, 2, counters_text(5, 2, 0, 0)},
      {4, 9, counters_text(5, 2, 0, 0)},  // older: kept as they were, still a success
      {5, 9, counters_text(5, 2, 0, 0)},  // as old: kept
      {6, 1, counters_text(6, 1, 0, 0)},
  };
  // The rows share one core and must run in this order: revision 4 is refused a place because the
  // row before it stored 5, and 6 then replaces 5. A row that is not newer still returns true.
  for (const auto& s : steps) {
    auto applied = commit_comment_change(*t.core, generation, AppCommentAppMeta{"notes", s.revision, 
                                         static_cast<std::uint64_t>(s.open), 0, 0});
    ASSERT_TRUE(applied);
    EXPECT_TRUE(*applied);
    EXPECT_EQ(t.counters(), s.held) << s.revision;
  }
  // After a server switch the answer of the old server is not applied.
  t.core->next_link_generation();
  // Revision 9 is newer than the stored 6, so the old generation alone explains why it is not
  // applied. The outcome is false inside a successful result, not an error.
  auto stale = commit_comment_change(*t.core, generation, AppCommentAppMeta{"notes", 9, 0, 0, 0});
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(t.counters(), counters_text(6, 1, 0, 0));
}

TEST(AppCommentRequests, FailuresOfTheServerRoad) {
  {
    Linked offline("offline");
    auto r = offline.request(R"({"op":"comment.list","app_id":"notes"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id.value_or(""), "COMMENT_CLIENT_NOT_CONNECTED");
  }
  {
    // A refused token: the server's own error comes back unchanged, and no revocation is recorded.
    Linked t;
    // Changes a copy of the link and sets it back: the url still leads to the running server,
    // which then does the refusing itself.
    auto link = *t.core->current_link();
    link.token = "not-a-device-token";
    t.core->set_current_link(link);
    auto r = t.request(R"({"op":"comment.list","app_id":"notes"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id.value_or(""), "SERVER_HTTP_DEVICE_AUTH_REJECTED");
    // The link record must still be held for this to be read. Storage requests differ here: their
    // tests expect a refused token to revoke the link.
    EXPECT_FALSE(t.core->current_link()->revoked);
  }
  // Failures of the road as the page sees them; a text holding the token shows "[가림]" in its place.
  core::LinkFile link;
  link.token = "secret-token";
  using V = core::RegistryError::Variant;
  using K = core::FailureKind;
  // The kind decides the id just for Failure. Unauthorized and NotFound share the status id and
  // carry no details, even though the error has a message.
  struct Case {
    V variant;
    K kind;
    const char* id;
    std::vector<std::string> details;
  } cases[] = {
      {V::Unauthorized, K::Request, "COMMENT_CLIENT_RESPONSE_STATUS_FAILED", {}},
      {V::NotFound, K::Request, "COMMENT_CLIENT_RESPONSE_STATUS_FAILED", {}},
      {V::Failure, K::Request, "COMMENT_CLIENT_REQUEST_SEND_FAILED", {"no answer from http://h/?t=[가림]"}},
      {V::Failure, K::Status, "COMMENT_CLIENT_RESPONSE_STATUS_FAILED", {"no answer from http://h/?t=[가림]"}},
      {V::Failure, K::Read, "COMMENT_CLIENT_RESPONSE_READ_FAILED", {"no answer from http://h/?t=[가림]"}},
      // The server's own record passes unchanged, whatever the failure's text.
      {V::Server, K::Read, "COMMENT_GET_NOT_FOUND", {"comment_id=c9"}},
  };
  for (const auto& c : cases) {
    // Each error is filled with both a message and a server record, so the mapping has to choose
    // by variant: the masked message for Failure, the record for Server, neither for the other
    // two.
    core::RegistryError e;
    e.variant = c.variant;
    e.kind = c.kind;
    e.message = "no answer from http://h/?t=secret-token";
    e.server = err_comment_get_not_found("c9");
    e.server.details = {"comment_id=c9"};
    CoreError mapped = app_comment_client_error(link, e);
    EXPECT_EQ(mapped.id.value_or(""), c.id);
    EXPECT_EQ(mapped.details, c.details) << c.id;
  }
}

// A registry client that answers from a script (status and body, in order; a 500 once it runs out),
// keeps what was sent, and can switch the core's server while a call is out.
struct Scripted : core::RegistryClient {
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& r) override {
    // Keeps method, route and body as one line, with "-" for no body. The 12 is the length of
    // "/api/device/", which the url must contain: a list call becomes "GET app-comments/notes -".
    sent.push_back(r.method + " " + r.url.substr(r.url.find("/api/device/") + 12) + " " + r.body.value_or("-"));
    // The switch falls after the call is noted and before its answer returns, so the answer
    // arrives under a newer generation than the one the request began with.
    if (switch_during != nullptr) switch_during->next_link_generation();
    core::HttpReply reply;
    // A call beyond the script gets this 500, so an unplanned extra call shows as a failure as
    // well as in sent.
    reply.status = 500;
    if (!answers.empty()) {
      reply.status = answers.front().first;
      reply.body = answers.front().second;
      answers.erase(answers.begin());
    }
    return reply;
  }
  std::vector<std::pair<std::uint16_t, std::string>> answers;
  std::vector<std::string> sent;
  // Not owned; null means that no switch takes place.
  core::Core* switch_during = nullptr;
};

// The members of a thread without the braces around them, so that a test can put more members
// beside them. "unread_reply" is left out on purpose, and "created_at" must stay, since the
// expected comment.get reply is split at it.
const std::string kThreadMembers =
    R"("id":"c/1","app_id":"notes","number":1,"created_app_version":2,"created_definition_digest":"d",)"
    R"("created_shell_version":"s","origin":{"kind":"personal"},"source_window_id":"w",)"
    R"("anchor":{"schema_version":1,"kind":"block"},"text":"t","reply_count":0,"resolved":false,)"
    R"("created_at":"c","updated_at":"u","revision":3,"replies":[])";
// The expected replies reuse this text and kCounters as they stand, so member order and number
// spelling (0.0, not 0) must be what the core writes back.
const std::string kImageMeta =
    R"({"width":2,"height":1,"byte_size":3,"capture_surface":"window_body","target_rect":{"x":0.0,"y":0.0,"width":2.0,"height":1.0}})";
const std::string kCounters = R"({"app_id":"notes","revision":4,"open_count":1,"unsent_count":0,"unread_reply_count":0})";

// The route, query and body of each op, what its answer becomes for the page, and the reads that fail.
TEST(AppCommentRequests, RoutesBodiesAndAnswersOfEachOp) {
  using Answers = std::vector<std::pair<std::uint16_t, std::string>>;
  const std::string thread = "{\"thread\":{" + kThreadMembers + "}}";
  const std::string imaged = R"({"thread":{"image":)" + kImageMeta + "," + kThreadMembers + "}}";
  // An id in the path and a cursor in the query are escaped differently: "c/1" becomes c%2F1, "c
  // 1/2" becomes c+1%2F2. A comment.get reply gains "unread_reply":false where the body had none.
  // Picture bytes are encoded for the page, "abcd" to "YWJjZA==", and an empty picture is a
  // success with empty text. A body with a member the record does not know, such as "later", fails
  // as unreadable.
  const struct Case {
    std::string request;
    Answers answers;
    std::vector<std::string> sent;
    std::string outcome;  // the reply without its op, or "! " and the error id
  } cases[] = {
      {R"({"op":"comment.list","app_id":"notes"})", {{200, R"({"items":[],"app_revision":7})"}},
       {"GET app-comments/notes -"}, R"({"items":[],"app_revision":7})"},
      {R"({"op":"comment.list","app_id":"notes","cursor":"c 1/2"})",
       {{200, R"({"items":[],"next_cursor":"n","app_revision":7})"}}, {"GET app-comments/notes?cursor=c+1%2F2 -"},
       R"({"items":[],"next_cursor":"n","app_revision":7})"},
      {R"({"op":"comment.get","app_id":"notes","id":"c/1"})", {{200, thread}}, {"GET app-comments/notes/c%2F1 -"},
       "{\"thread\":{" + kThreadMembers.substr(0, kThreadMembers.find(R"(,"created_at")")) +
           R"(,"unread_reply":false)" + kThreadMembers.substr(kThreadMembers.find(R"(,"created_at")")) + "}}"},
      // Without a picture the second call is not made.
      {R"({"op":"comment.image","app_id":"notes","id":"c/1"})", {{200, thread}}, {"GET app-comments/notes/c%2F1 -"},
       "! COMMENT_IMAGE_NOT_FOUND"},
      {R"({"op":"comment.image","app_id":"notes","id":"c/1"})", {{200, imaged}, {200, "abcd"}},
       {"GET app-comments/notes/c%2F1 -", "GET app-comments/notes/c%2F1/image -"},
       R"({"image":{"meta":)" + kImageMeta + R"(,"image_base64":"YWJjZA=="}})"},
      {R"({"op":"comment.image","app_id":"notes","id":"c/1"})", {{200, imaged}, {200, ""}},
       {"GET app-comments/notes/c%2F1 -", "GET app-comments/notes/c%2F1/image -"},
       R"({"image":{"meta":)" + kImageMeta + R"(,"image_base64":""}})"},
      {R"({"op":"comment.image","app_id":"notes","id":"c/1"})", {{200, imaged}, {404, ""}},
       {"GET app-comments/notes/c%2F1 -", "GET app-comments/notes/c%2F1/image -"}, "! COMMENT_CLIENT_RESPONSE_STATUS_FAILED"},
      {R"({"op":"comment.mark_sent","app_id":"notes","ids":["a","b"]})", {{200, "{\"meta\":" + kCounters + "}"}},
       {R"(POST app-comments/notes/sent {"ids":["a","b"]})"}, "{\"meta\":" + kCounters + "}"},
      {R"({"op":"comment.mark_read","app_id":"notes","id":"a"})", {{200, "{\"meta\":" + kCounters + "}"}},
       {"POST app-comments/notes/a/read -"}, "{\"meta\":" + kCounters + "}"},
      {R"({"op":"comment.delete","app_id":"notes","id":"a"})", {{200, "{\"meta\":" + kCounters + "}"}},
       {"DELETE app-comments/notes/a -"}, "{\"meta\":" + kCounters + "}"},
      {R"({"op":"comment.reply","app_id":"notes","id":"a","request":{"id":"r1","text":"네"}})",
       {{200, R"({"reply":{"id":"r1","author":"agent","text":"네","created_at":"c"},"meta":)" + kCounters + "}"}},
       {R"(POST app-comments/notes/a/replies {"id":"r1","text":"네"})"},
       R"({"reply":{"id":"r1","author":"agent","text":"네","created_at":"c"},"meta":)" + kCounters + "}"},
      // Bodies that are not the op's reply (a change's answer without its thread among them).
      {R"({"op":"comment.resolve","app_id":"notes","id":"a","request":{"resolved":true}})",
       {{200, "{\"meta\":" + kCounters + "}"}}, {R"(PUT app-comments/notes/a/resolved {"resolved":true})"},
       "! COMMENT_CLIENT_RESPONSE_READ_FAILED"},
      {R"({"op":"comment.get","app_id":"notes","id":"a"})", {{200, "{"}}, {"GET app-comments/notes/a -"},
       "! COMMENT_CLIENT_RESPONSE_READ_FAILED"},
      {R"({"op":"comment.delete","app_id":"notes","id":"a"})", {{200, R"({"meta":{"app_id":"notes"}})"}},
       {"DELETE app-comments/notes/a -"}, "! COMMENT_CLIENT_RESPONSE_READ_FAILED"},
      {R"({"op":"comment.list","app_id":"notes"})", {{200, R"({"items":[],"app_revision":7,"later":1})"}},
       {"GET app-comments/notes -"}, "! COMMENT_CLIENT_RESPONSE_READ_FAILED"},
      {R"({"op":"comment.list","app_id":"notes"})", {{503, ""}}, {"GET app-comments/notes -"},
       "! COMMENT_CLIENT_RESPONSE_STATUS_FAILED"},
  };
  Linked t;
  // The core is shared, but each case gets a fresh client, so sent holds that case's calls alone.
  // Several cases answer with the same counters at revision 4; a repeat is not newer, yet the
  // change still succeeds.
  for (const Case& c : cases) {
    auto client = std::make_shared<Scripted>();
    client->answers = c.answers;
    t.core->set_registry(client);
    auto r = t.request(c.request);
    std::string got;
    if (r) {
      json::Value reply = json::Value::object();
      // Copies the reply without its op, keeping the member order, because the comparison is by
      // text.
      for (const auto& m : r->members())
        if (m.key() != "op") reply.append_member(m.key(), m.value);
      got = json::to_string(reply);
    } else {
      got = "! " + r.error().id.value_or("?");
    }
    EXPECT_EQ(got, c.outcome) << c.request;
    // The calls are compared in order and in number, which is what shows that a comment without a
    // picture leads to no second call.
    EXPECT_EQ(client->sent, c.sent) << c.request;
  }
  // A page reply from a body that does not read names the reader's fault, with the token masked.
  auto client = std::make_shared<Scripted>();
  // Puts the device token as a string where a number belongs, so that the reader's message quotes
  // it and the masking has something to replace.
  client->answers = {{200, R"({"items":[],"app_revision":")" + t.server.token() + "\"}"}};
  t.core->set_registry(client);
  auto unread = t.request(R"({"op":"comment.list","app_id":"notes"})");
  ASSERT_FALSE(unread);
  ASSERT_EQ(unread.error().details.size(), 1u);
  // Both checks are needed: the mask could appear while another copy of the token remained in the
  // text.
  EXPECT_EQ(unread.error().details[0].find(t.server.token()), std::string::npos) << unread.error().details[0];
  EXPECT_NE(unread.error().details[0].find("[가림]"), std::string::npos) << unread.error().details[0];
}

// Without a connected link every op is refused before anything is sent.
TEST(AppCommentRequests, WithoutAConnectedLinkNothingIsSent) {
  // Each of these states still has a link record with a url and token, so the status alone must
  // stop the request.
  for (const char* state : {"unlinked", "pairing", "offline", "revoked"}) {
    Linked t(state);
    auto client = std::make_shared<Scripted>();
    t.core->set_registry(client);
    // One plain read, one op that can need two calls, and one change.
    for (const char* request : {R"({"op":"comment.list","app_id":"notes"})",
                                R"({"op":"comment.image","app_id":"notes","id":"a"})",
                                R"({"op":"comment.mark_sent","app_id":"notes","ids":["a"]})"}) {
      auto r = t.request(request);
      ASSERT_FALSE(r) << state << " " << request;
      EXPECT_EQ(r.error().id.value_or(""), "COMMENT_CLIENT_NOT_CONNECTED") << state;
    }
    // The error id alone would not prove that the refusal came first; the empty list does.
    EXPECT_TRUE(client->sent.empty()) << state;
  }
  // Connected, but no link record held.
  Linked t;
  // The reverse of the loop above: the status stays "connected" and the record is taken away, so a
  // request needs both.
  t.core->set_current_link(std::nullopt);
  auto r = t.request(R"({"op":"comment.list","app_id":"notes"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id.value_or(""), "COMMENT_CLIENT_NOT_CONNECTED");
}

// A server switch while a change is out: the answer is dropped and the counters are not touched.
TEST(AppCommentRequests, AnAnswerFromASwitchedAwayServerChangesNothing) {
  Linked t;
  auto client = std::make_shared<Scripted>();
  // A readable answer whose counters would be stored if no switch took place, since none are held
  // yet.
  client->answers = {{200, "{\"meta\":" + kCounters + "}"}};
  client->switch_during = t.core;
  t.core->set_registry(client);
  auto r = t.request(R"({"op":"comment.mark_read","app_id":"notes","id":"a"})");
  ASSERT_FALSE(r);
  // The page is told of the cancelled call by an error, although commit_comment_change itself
  // reports a stale generation as false.
  EXPECT_EQ(r.error().id.value_or(""), "SERVER_SWITCH_CANCELLED");
  // The call did go out, once, and was not repeated against the new server.
  EXPECT_EQ(client->sent.size(), 1u);
  EXPECT_EQ(t.counters(), "none");
}

}  // namespace
}  // namespace qv::runtime
