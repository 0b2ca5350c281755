/*
 * Drives the comment routes over real HTTP against a started local server, so status codes, path
 * decoding, body parsing and error bodies are tested together with the stored result. CommentApi
 * owns the server and two registered devices, and its call method sends one request as one of
 * them. The first test walks a comment from creation to deletion, each step building on the state
 * the earlier ones left. The second sends requests that must be refused and then checks that none
 * of them wrote anything.
 */
#include <gtest/gtest.h>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::comments {
namespace {

using namespace qv::orch;

using http::testing::fetch;
using http::testing::Reply;
using test_support::TempDir;

// A started local server with the device "dev-a" of the local account and "dev-b" of another one.
struct CommentApi {
  // Declared before the server, so the server is destroyed first and its directory outlives it.
  TempDir dir;
  std::unique_ptr<EmbeddedOrchestrator> server;
  std::string account;

  CommentApi() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    account = *mcp_principal_account_id(state);
    // The lock is held until the constructor ends, which covers both inserts and frees the
    // database before the first request.
    auto db = lock_database(state);
    test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
    test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = "acct-other", .name = "B"});
  }

  // An empty token leaves out the Authorization header. The Content-Type header goes out only when
  // there is a body, and an empty string still counts as one, unlike nullopt.
  Reply call(const std::string& method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
             const std::string& token = "token-a", const std::string& type = "application/json") {
    std::vector<std::string> headers;
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    if (body && !type.empty()) headers.push_back("Content-Type: " + type);
    return fetch(method, server->url + "/api/device" + path, headers, body);
  }
};

// The id and text are pasted in without escaping, so they must already be valid inside a JSON
// string. The extra part lands after the last field and has to start with its own comma.
std::string create_body(const std::string& id, const std::string& text = "고쳐 주세요", const std::string& extra = "") {
  return R"({"id":")" + id + R"(","anchor":{"schema_version":1,"kind":"block","pointer":"/ui"},"text":")" + text +
         R"(","origin":{"kind":"builtin"},"created_app_version":2,"created_definition_digest":"sha256:x",)"
         R"("created_shell_version":"1.0.0","source_window_id":"w1")" +
         extra + "}";
}

// A body that is not JSON fails the test but still yields a default value.
json::Value body_of(const Reply& r) {
  auto v = json::parse(r.body);
  EXPECT_TRUE(v.ok()) << r.body;
  return v.ok() ? *v : json::Value();
}

// Gives an empty string for bodies without an error id, including the plain-text refusals, so it
// can be used on a reply of either kind.
std::string error_id(const Reply& r) {
  auto v = json::parse(r.body);
  if (!v || !v->is_object() || !v->find("id")) return "";
  return std::string(v->at("id").as_string());
}

TEST(AppCommentRoutes, CommentLifeThroughTheDeviceApi) {
  CommentApi api;
  // Body ids are not percent-decoded, so this stores a comment literally named c%2F1. It takes
  // number 1 and stays open to the end, which explains the counts of two below.
  Reply made = api.call("POST", "/app-comments/notes", create_body("c%2F1"));
  // The id comes from the body; a slash in it is kept.
  made = api.call("POST", "/app-comments/notes", create_body("c/1"));
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.header("content-type"), "application/json");
  json::Value created = body_of(made);
  // Number 2, because the literal c%2F1 comment took number 1.
  EXPECT_EQ(created.at("thread").at("number").as_uint(), 2u);
  EXPECT_EQ(created.at("thread").at("replies").size(), 0u);
  EXPECT_EQ(json::to_string(created.at("meta")),
            R"({"app_id":"notes","revision":2,"open_count":2,"unsent_count":2,"unread_reply_count":0})");
  // The same body again: the same thread.
  Reply again = api.call("POST", "/app-comments/notes", create_body("c/1"));
  EXPECT_EQ(body_of(again).at("thread"), created.at("thread"));

  // In a path the id is decoded, so c%2F1 here means c/1, the second comment, and not the one
  // whose id contains the percent sign.
  Reply got = api.call("GET", "/app-comments/notes/c%2F1");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(body_of(got).at("thread"), created.at("thread"));
  EXPECT_EQ(error_id(api.call("GET", "/app-comments/other/c%2F1")), "COMMENT_GET_NOT_FOUND");
  EXPECT_EQ(api.call("GET", "/app-comments/other/c%2F1").status, 404);

  Reply replied = api.call("POST", "/app-comments/notes/c%2F1/replies", R"({"id":"r1","text":"네"})");
  ASSERT_EQ(replied.status, 200) << replied.body;
  EXPECT_EQ(body_of(replied).at("reply").at("author").as_string(), "user");
  // The device route writes as the user, and a user's reply does not count as unread.
  EXPECT_EQ(body_of(replied).at("meta").at("unread_reply_count").as_uint(), 0u);
  // Reply id r1 is taken with another text, so this is a conflict and not a replay.
  EXPECT_EQ(api.call("POST", "/app-comments/notes/c%2F1/replies", R"({"id":"r1","text":"아니"})").status, 409);

  Reply resolved = api.call("PUT", "/app-comments/notes/c%2F1/resolved", R"({"resolved":true,"fixed_app_version":3})");
  ASSERT_EQ(resolved.status, 200) << resolved.body;
  EXPECT_EQ(body_of(resolved).at("thread").at("resolved_app_version").as_uint(), 3u);
  EXPECT_EQ(api.call("PUT", "/app-comments/other/c%2F1/resolved", R"({"resolved":true})").status, 404);
  EXPECT_EQ(api.call("POST", "/app-comments/notes/c%2F1/read").status, 200);
  EXPECT_EQ(error_id(api.call("POST", "/app-comments/other/c%2F1/read")), "COMMENT_MARK_READ_NOT_FOUND");

  // The unknown parameter "other" is ignored. Only c/1 was resolved, so the one open item is the
  // literal c%2F1 comment.
  Reply open = api.call("GET", "/app-comments/notes?resolved=false&other=1");
  ASSERT_EQ(open.status, 200) << open.body;
  EXPECT_EQ(body_of(open).at("items").size(), 1u);
  EXPECT_FALSE(body_of(open).contains("next_cursor"));
  EXPECT_EQ(body_of(api.call("GET", "/app-comments/notes?resolved=true")).at("items").size(), 1u);
  EXPECT_EQ(body_of(api.call("GET", "/app-comments/notes")).at("items").size(), 2u);
  // Repeating a parameter is refused while the query string is read, with a plain-text body,
  // whereas the bad cursor below gets an error with an id.
  Reply twice = api.call("GET", "/app-comments/notes?resolved=true&resolved=false");
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body.rfind("Failed to deserialize query string", 0), 0u) << twice.body;
  EXPECT_EQ(api.call("GET", "/app-comments/notes?resolved=1").status, 400);
  Reply bad_cursor = api.call("GET", "/app-comments/notes?cursor=abc=");
  EXPECT_EQ(bad_cursor.status, 400);
  EXPECT_EQ(error_id(bad_cursor), "COMMENT_LIST_CURSOR_INVALID");

  Reply sent = api.call("POST", "/app-comments/notes/sent", R"({"ids":["c/1"]})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  // An empty id list matches no comment and is answered as not found.
  EXPECT_EQ(error_id(api.call("POST", "/app-comments/notes/sent", R"({"ids":[]})")), "COMMENT_MARK_SENT_NOT_FOUND");

  // The comment exists but was created without a picture, which has its own error id.
  Reply image = api.call("GET", "/app-comments/notes/c%2F1/image");
  EXPECT_EQ(image.status, 404);
  EXPECT_EQ(error_id(image), "COMMENT_IMAGE_NOT_FOUND");

  // Another account's device sees none of it.
  EXPECT_EQ(api.call("GET", "/app-comments/notes/c%2F1", std::nullopt, "token-b").status, 404);
  Reply deleted = api.call("DELETE", "/app-comments/notes/c%2F1");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  // Deleting a comment that is already gone succeeds, and the equal counters, revision included,
  // show that nothing was written the second time.
  Reply missing = api.call("DELETE", "/app-comments/notes/c%2F1");
  EXPECT_EQ(body_of(missing).at("meta"), body_of(deleted).at("meta"));
}

// Each case pairs a request with its status and the start of its body: an opening brace for a JSON
// error, or the plain sentence given when a body cannot be read into the record.
TEST(AppCommentRoutes, RefusalsBeforeTheOperation) {
  CommentApi api;
  struct Case {
    const char* name;
    Reply reply;
    long status;
    std::string starts;
  };
  // The requests are sent while this array is being filled, in the order written; the loop below
  // only compares the replies.
  Case cases[] = {
      {"no token", api.call("GET", "/app-comments/notes", std::nullopt, ""), 401, "{"},
      {"content type", api.call("POST", "/app-comments/notes", create_body("a"), "token-a", "text/plain"), 415,
       "Expected request with `Content-Type: application/json`"},
      {"empty body", api.call("POST", "/app-comments/notes", ""), 400, "Failed to parse the request body as JSON"},
      {"trailing", api.call("POST", "/app-comments/notes", create_body("a") + " x"), 400,
       "Failed to parse the request body as JSON"},
      {"negative version", api.call("POST", "/app-comments/notes", create_body("a", "t", R"(,"created_app_version":-1)")),
       422, "Failed to deserialize the JSON body into the target type"},
      {"reply without text", api.call("POST", "/app-comments/notes/a/replies", R"({"id":"r"})"), 422,
       "Failed to deserialize the JSON body into the target type"},
      {"blank text", api.call("POST", "/app-comments/notes", create_body("a", " ")), 400, "{"},
      {"small body limit", api.call("POST", "/app-comments/notes/sent", std::string(2097153, ' ')), 413, "{"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body;
    EXPECT_EQ(c.reply.body.rfind(c.starts, 0), 0u) << c.name << ": " << c.reply.body;
  }
  // Indexes 6 and 7 are the blank text and the oversized body, so a case inserted before them
  // shifts these two checks.
  EXPECT_EQ(error_id(cases[6].reply), "COMMENT_CREATE_TEXT_EMPTY");
  EXPECT_EQ(error_id(cases[7].reply), "SERVER_HTTP_BODY_TOO_LARGE");
  // Exactly at the limit the body is read (and then judged on its content).
  Reply at_limit = api.call("POST", "/app-comments/notes/sent", R"({"ids":[]})" + std::string(2097152 - 10, ' '));
  // The JSON takes 10 bytes and the spaces fill the rest of 2097152, one byte less than the
  // refused case. The body is accepted, and its empty id list then gives 404.
  EXPECT_EQ(at_limit.status, 404) << at_limit.body.substr(0, 200);
  // Revision 0 means the app has no stored writes, so every refusal above came before a change.
  EXPECT_EQ(body_of(api.call("GET", "/app-comments/notes")).at("app_revision").as_uint(), 0u);
}

}  // namespace
}  // namespace qv::comments
