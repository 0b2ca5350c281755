/*
 * Drives the app-storage HTTP routes of a running local server and compares status codes and reply
 * bodies as text. Every test builds its own StorageApi, whose constructor registers devices and
 * workspaces and publishes the app definition before the first request. Requests go through
 * call(), which adds the token and content type. In the two write tests, member() takes the
 * revision from one reply and later requests and expectations use it, so their steps can't be
 * reordered. The refusal test runs a table of bad requests instead and then lists the storage to
 * show that they left nothing behind.
 */
#include <gtest/gtest.h>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/storage_items.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using http::testing::fetch;
using http::testing::Reply;

// The JSON is put together as plain text, so id, key and kind go in unescaped and default_value
// must already be JSON, such as `null` or `{"theme":"light"}`. Only kind `json` gets a schema; it
// covers `theme` and `a`, the members that the write tests store.
std::string entry(const std::string& id, const std::string& key, const std::string& kind, bool collection,
                  const std::string& default_value = "null") {
  return R"({"id":")" + id + R"(","key":")" + key + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":")" + kind + "\"" +
         (kind == "json" ? R"(,"schema":{"type":"object","properties":{"theme":{"type":"string"},"a":{"type":"number"}}})" : "") + R"(,"default":)" + default_value + R"(,"label":"L","presentation":"settings"})";
}

// A started local server with the app "notes" (a json entry "prefs", a workspace-scoped entry "ws" and a
// markdown collection "docs"), the device "dev-a" of the local account and "dev-b" of another one.
struct StorageApi {
  qv::test_support::LocalServer server;
  // Initialised from server, so it must stay declared after it: members are initialised in
  // declaration order.
  std::string account = server.account();

  // The devices go in before the workspaces because w9 is added under dev-b.
  StorageApi() {
    std::string definition = R"({"id":"notes","name":"Notes","requires":{"blocks":40},"storage":{"entries":[)" +
                             entry("prefs", "prefs", "json", false, R"({"theme":"light"})") + "," +
                             entry("ws", "ws/{workspace_id}", "json", false) + "," + entry("docs", "docs", "md", true) +
                             R"(]},"ui":{"type":"text","value":"hi"}})";
    {
      // The braces end this lock before add_workspace and publish run, so they are not called
      // while this thread holds the database.
      auto db = lock_database(server.state());
      test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
      test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = "acct-other", .name = "B"});
    }
    server.add_workspace("w1");
    // Exists, but under a device of the other account. That lets the refusal table tell a
    // workspace that isn't the caller's from a request that names none.
    server.add_workspace("w9", "dev-b");
    server.publish(definition);
  }

  // An empty token leaves out the Authorization header. Content-Type is sent only along with a
  // body, whatever type says, and a body that is present but empty still gets one.
  Reply call(const std::string& method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
             const std::string& token = "token-a", const std::string& type = "application/json") {
    std::vector<std::string> headers;
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    if (body && !type.empty()) headers.push_back("Content-Type: " + type);
    return fetch(method, server.url() + "/api/device" + path, headers, body);
  }
  // Recomputes the bucket id from account and app, so expected list replies can be built without a
  // fixed id.
  std::string bucket() const { return storage::storage_bucket_id(account, "notes"); }
};

// Expected bodies go through the error serializer, so the table compares whole replies, message
// included.
std::string error_json(const CoreError& e) { return core_error_to_json(e); }

// The member `name` of a JSON reply as text.
std::string member(const std::string& body, const std::string& name) {
  // Invalid JSON, a non-object, a missing member and a member that isn't a string all give "". A
  // `null` revision therefore looks the same as an absent one here, and tests that care must
  // compare the raw text.
  auto v = json::parse(body);
  const json::Value* m = v && v->is_object() ? v->find(name) : nullptr;
  return m && m->is_string() ? std::string(m->as_string()) : "";
}

// Many rows break more than one rule at once, and the expected reply shows which check comes
// first. Moving a check in the server can therefore fail rows that seem to be about something
// else.
TEST(AppStorageRoutes, RefusalsComeInRequestOrderAndTouchNothing) {
  StorageApi api;
  const std::string prefs = "/app-storage/notes/items/prefs";
  const std::string doc = "/app-storage/notes/collections/docs/document";
  const std::string write = R"({"content":{"theme":"dark"}})";
  // One byte over the limit: 8 << 20 is 8388608, so the string has 8388609 bytes. Blanks alone are
  // not JSON either, so the 413 expected for it also shows that size is judged before parsing.
  const std::string big((8u << 20) + 1, ' ');
  // Two examples of the order: the oversized body gets 401 with an unknown token and 413 with a
  // known one, and the path ending in `items/` gets 404 with no token at all, so an unmatched path
  // is answered before authentication. Likewise a document DELETE with `{}` lacks both doc and
  // revision, and the expected error is the one about doc.
  struct Case {
    // Escapes in the path must be judged after decoding: `%2E%2E` is `..`, `a%2F..%2Fb` is
    // `a/../b`, `%5C` is a backslash, and `%FF` is a byte that can't occur in UTF-8.
    std::string method, path;
    // No body and an empty body differ: DELETE without one has no Content-Type and expects 415,
    // while PUT with "" is sent as JSON and expects a 400 from the parser.
    std::optional<std::string> body;
    // An empty token sends no header and `nobody` sends one that matches no device; on an existing
    // route both expect 401.
    std::string token, type;
    long status;
    // The rows with array bodies also pin the reported position: a bracket as the first byte is
    // column 1, and the one in ` []` is column 2.
    std::string reply;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      // Authentication first, before the body is read or its size checked.
      {"GET", prefs, {}, "", "", 401, error_json(err_server_http_device_auth_rejected())},
      {"PUT", prefs, big, "nobody", "application/json", 401, error_json(err_server_http_device_auth_rejected())},
      {"PUT", prefs, big, "token-a", "application/json", 413,
       error_json(core_error_new("SERVER_HTTP_BODY_TOO_LARGE", ErrorCode::InvalidRequest,
                                 "요청 본문이 이 경로의 서버 한도 8MB를 넘었습니다. 요청 크기를 줄여 다시 시도하세요. 큰 "
                                 "요청이 필요하면 서버의 해당 경로 한도를 늘리세요."))},
      {"POST", "/app-storage/notes/items", {}, "token-a", "", 405, ""},
      {"GET", "/app-storage/notes/items/", {}, "", "", 404, ""},
      // Path parameters that would leave their place, sent plainly or encoded.
      {"GET", "/app-storage/%2E%2E/items", {}, "token-a", "", 400, "Invalid URL: path parameter `app_id`…"},
      {"GET", "/app-storage/notes/items/%2e", {}, "token-a", "", 400, "Invalid URL: path parameter `entry_id`…"},
      {"PUT", "/app-storage/notes/items/a%2F..%2Fb", write, "token-a", "application/json", 400,
       "Invalid URL: path parameter `entry_id`…"},
      {"GET", "/app-storage/no%5Ctes/items", {}, "token-a", "", 400, "Invalid URL: path parameter `app_id`…"},
      {"GET", "/app-storage/n%FFotes/items", {}, "token-a", "", 400, "Invalid URL: path parameter `app_id`…"},
      // Query, then body.
      {"GET", prefs + "?workspace_id=w1&workspace_id=w1", {}, "token-a", "", 400,
       "Failed to deserialize query string: …"},
      {"PUT", prefs + "?doc=a&doc=b", write, "token-a", "application/json", 400, "Failed to deserialize query string: …"},
      {"PUT", prefs, write, "token-a", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {"DELETE", prefs, {}, "token-a", "", 415, "Expected request with `Content-Type: application/json`"},
      {"PUT", prefs, "", "token-a", "application/json", 400, "Failed to parse the request body as JSON: …"},
      {"PUT", prefs, write + "x", "token-a", "application/json", 400, "Failed to parse the request body as JSON: …"},
      {"PUT", prefs, "{}", "token-a", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `content`…"},
      {"PUT", prefs, R"({"content":1,"kind":"json"})", "token-a", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: kind: unknown field…"},
      {"POST", "/app-storage/notes/collections/docs/move", R"({"from":"a","to":"b"})", "token-a",
       "application/json", 422, "Failed to deserialize the JSON body into the target type: missing field `expected_revision`…"},
      // Bodies are objects: the records' positional forms are refused.
      {"PUT", prefs, R"([{"theme":"dark"}])", "token-a", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: sequence, expected struct "
       "StorageWriteRequest at line 1 column 1"},
      {"DELETE", prefs, " []", "token-a", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: sequence, expected struct "
       "StorageResetRequest at line 1 column 2"},
      {"POST", "/app-storage/notes/collections/docs/move", R"(["a","b","r"])", "token-a", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: sequence, expected struct "
       "CollectionMove at line 1 column 1"},
      // The routes' own checks: doc first, then the revision of a document reset.
      {"GET", doc, {}, "token-a", "", 400, error_json(err_storage_http_document_read_required())},
      {"PUT", doc, write, "token-a", "application/json", 400, error_json(err_storage_http_document_write_required())},
      {"DELETE", doc, "{}", "token-a", "application/json", 400, error_json(err_storage_http_document_reset_required())},
      {"DELETE", doc + "?doc=a", "{}", "token-a", "application/json", 400,
       error_json(err_storage_http_revision_required())},
      // The service's refusals by kind.
      {"GET", "/app-storage/ghost/items", {}, "token-a", "", 404, R"({"id":"STORAGE_APP_NOT_FOUND"…)"},
      {"GET", "/app-storage/notes/items/zz", {}, "token-a", "", 400, R"({"id":"STORAGE_ENTRY_NOT_DECLARED"…)"},
      {"GET", "/app-storage/notes/items/ws", {}, "token-a", "", 400, R"({"id":"STORAGE_WORKSPACE_REQUIRED"…)"},
      {"GET", "/app-storage/notes/items/ws?workspace_id=w9", {}, "token-a", "", 404,
       R"({"id":"STORAGE_WORKSPACE_NOT_OWNED"…)"},
      {"GET", "/app-storage/notes/items/ws?workspace_id=w1", {}, "token-b", "", 404,
       R"({"id":"STORAGE_WORKSPACE_NOT_OWNED"…)"},
      {"PUT", doc + "?doc=..%2Fprefs", R"({"content":"x"})", "token-a", "application/json", 400,
       R"({"id":"STORAGE_DOCUMENT_NAME_INVALID"…)"},
      {"PUT", doc + "?doc=a%2F..%2F..%2Fprefs", R"({"content":"x"})", "token-a", "application/json", 400,
       R"({"id":"STORAGE_DOCUMENT_NAME_INVALID"…)"},
      {"GET", doc + "?doc=none", {}, "token-a", "", 404, R"({"id":"STORAGE_DOCUMENT_READ_NOT_FOUND"…)"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure. The checks in the loop are non-fatal, so one bad row doesn't
    // hide those after it.
    SCOPED_TRACE(c.method + " " + c.path + " " + c.token);
    Reply r = api.call(c.method, c.path, c.body, c.token, c.type);
    EXPECT_EQ(r.status, c.status) << r.body;
    // This character takes three bytes in UTF-8, so the prefix is cut by the string's size and not
    // by one.
    const std::string ellipsis = "…";
    // An empty expected reply takes the exact branch, so the 404 and 405 rows with "" require an
    // empty body.
    if (c.reply.size() >= ellipsis.size() && c.reply.ends_with(ellipsis)) {
      std::string prefix = c.reply.substr(0, c.reply.size() - ellipsis.size());
      // substr stops at the end of a shorter body, so a short reply fails the comparison instead
      // of throwing.
      EXPECT_EQ(r.body.substr(0, prefix.size()), prefix) << r.body;
    } else {
      EXPECT_EQ(r.body, c.reply);
    }
  }
  // Nothing was stored by any of them.
  Reply list = api.call("GET", "/app-storage/notes/items");
  EXPECT_EQ(list.status, 200);
  // Looks for the absence of a stored entry, which holds whatever entries the list has and in
  // whatever order.
  EXPECT_EQ(list.body.find("\"exists\":true"), std::string::npos) << list.body;
  // The whole reply is compared, so a document stored under an unexpected name would show up too.
  EXPECT_EQ(api.call("GET", "/app-storage/notes/collections/docs").body,
            R"({"bucket_id":")" + api.bucket() + R"(","items":[]})");
}

// Follows one entry from its default through a write, two conflicts and a reset back to the
// default.
TEST(AppStorageRoutes, FixedEntriesWriteReadResetWithRevisions) {
  StorageApi api;
  const std::string prefs = "/app-storage/notes/items/prefs";
  Reply read = api.call("GET", prefs);
  EXPECT_EQ(read.status, 200);
  // With nothing stored, the default from the definition is served, marked by a null revision and
  // `exists` false.
  EXPECT_EQ(read.body, R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");

  // A doc in the query of a fixed entry changes nothing.
  Reply written = api.call("PUT", prefs + "?doc=ignored&other=1", R"({"content":{"theme":"dark"}})");
  // Fatal, because the revision taken from this reply is part of the requests and expectations
  // below.
  ASSERT_EQ(written.status, 200) << written.body;
  std::string revision = member(written.body, "revision");
  ASSERT_FALSE(revision.empty());
  EXPECT_EQ(written.body, R"({"revision":")" + revision + "\"}");
  EXPECT_EQ(api.call("GET", prefs).body,
            R"({"kind":"json","content":{"theme":"dark"},"revision":")" + revision + R"(","exists":true})");

  // A stale or missing expected revision is a conflict naming the stored one, with the error.
  for (const std::string& body : {std::string(R"({"content":{}})"), std::string(R"({"content":{},"expected_revision":"old"})")}) {
    // Leaving out expected_revision means that nothing should be stored yet, so it conflicts here
    // just as the wrong value `old` does.
    Reply conflict = api.call("PUT", prefs, body);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(member(conflict.body, "current_revision"), revision) << conflict.body;
    EXPECT_NE(conflict.body.find(R"("error":{"id":"STORAGE_ITEM_WRITE_CONFLICT")"), std::string::npos) << conflict.body;
  }
  Reply listed = api.call("GET", "/app-storage/notes/items");
  // Matched as a substring, so other entries in the list don't matter.
  EXPECT_NE(listed.body.find(R"({"entry_id":"prefs","key":"prefs","kind":"json","revision":")" + revision +
                             R"(","exists":true})"),
            std::string::npos)
      << listed.body;

  // The refused writes left the stored value alone, so the revision from the first write still
  // fits.
  Reply reset = api.call("DELETE", prefs, R"({"expected_revision":")" + revision + "\"}");
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(api.call("GET", prefs).body, R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");

  // Workspace-scoped entries need a workspace of the caller's account.
  Reply ws = api.call("PUT", "/app-storage/notes/items/ws?workspace_id=w1", R"({"content":{"a":1}})");
  EXPECT_EQ(ws.status, 200) << ws.body;
  // The first 35 characters end at the `r` of `revision`, so the content is compared in full while
  // the revision value is left out.
  EXPECT_EQ(api.call("GET", "/app-storage/notes/items/ws?workspace_id=w1").body.substr(0, 35),
            R"({"kind":"json","content":{"a":1},"r)");
}

TEST(AppStorageRoutes, CollectionDocumentsWriteListMoveReset) {
  StorageApi api;
  const std::string docs = "/app-storage/notes/collections/docs";
  // The name is written as `a%2Fb` and read back as `a/b`: both must reach the same document,
  // slash included.
  Reply a = api.call("PUT", docs + "/document?doc=a%2Fb", R"({"content":"한"})");
  ASSERT_EQ(a.status, 200) << a.body;
  std::string rev = member(a.body, "revision");
  EXPECT_EQ(api.call("GET", docs + "/document?doc=a/b").body,
            R"({"kind":"md","content":"한","revision":")" + rev + R"(","exists":true})");
  Reply listed = api.call("GET", docs);
  // Cut before the timestamp, whose value can't be predicted. If that member were missing, find
  // would give npos, the whole body would be compared and the check would fail.
  EXPECT_EQ(listed.body.substr(0, listed.body.find("\"updated_at\"")),
            R"({"bucket_id":")" + api.bucket() + R"(","items":[{"doc":"a/b","revision":")" + rev + "\",");

  Reply stale = api.call("POST", docs + "/move", R"({"from":"a/b","to":"c","expected_revision":"old"})");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(member(stale.body, "current_revision"), rev) << stale.body;
  // A revision given for a document that doesn't exist is a conflict as well, with `null` as the
  // current one.
  Reply fresh = api.call("PUT", docs + "/document?doc=new", R"({"content":"x","expected_revision":"r"})");
  EXPECT_EQ(fresh.status, 409);
  // The first 24 characters end right after `null`. member() can't be used, since it returns ""
  // both for null and for a missing member.
  EXPECT_EQ(fresh.body.substr(0, 24), R"({"current_revision":null)") << fresh.body;

  // The refused move left the document and its revision in place, so the same request now passes
  // with the right revision.
  Reply moved = api.call("POST", docs + "/move", R"({"from":"a/b","to":"c","expected_revision":")" + rev + "\"}");
  ASSERT_EQ(moved.status, 200) << moved.body;
  std::string moved_rev = member(moved.body, "revision");
  EXPECT_EQ(api.call("GET", docs + "/document?doc=a/b").status, 404);
  EXPECT_EQ(api.call("GET", docs + "/document?doc=c").status, 200);

  // Resetting a stored document needs its current revision, here the one that the move returned.
  Reply reset = api.call("DELETE", docs + "/document?doc=c", R"({"expected_revision":")" + moved_rev + "\"}");
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.body, R"({"revision":null})");
  // The reset document leaves no entry behind, and the bucket id is still reported.
  EXPECT_EQ(api.call("GET", docs).body, R"({"bucket_id":")" + api.bucket() + R"(","items":[]})");
}

}  // namespace
}  // namespace qv::orch
