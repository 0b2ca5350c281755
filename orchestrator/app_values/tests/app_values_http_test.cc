/*
 * Starts a local server, registers one built-in app and a device on it, and checks the app value
 * routes over real HTTP by status and reply text. Requests go through `ValuesApi::call`, which
 * authenticates as that device, so they act on the bucket that `bucket()` names. One test sends a
 * table of refused or empty requests, the next carries a revision from a write through a move to a
 * delete. The last needs no server and calls the error-to-status mapping directly.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/storage/broadcast.h"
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
using test_support::TempDir;

// Pastes `id`, `key` and `kind` into the JSON unescaped, so they must hold no quotes or
// backslashes. Only "md" gets an empty string as its default; another kind gets an object schema
// and `{}`.
std::string entry(const std::string& id, const std::string& key, const std::string& kind, bool collection) {
  return R"({"id":")" + id + R"(","key":")" + key + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":")" + kind + "\"" + (kind == "md" ? R"(,"default":"")" : R"(,"schema":{"type":"object"},"default":{})") +
         R"(,"label":"L","presentation":"hidden"})";
}

// A started local server whose built-in app "weather" registered a json entry "prefs", a markdown entry
// "draft" and a markdown collection "notes"; the device "dev-a" belongs to the local account.
struct ValuesApi {
  // Declared before `server`, so it is destroyed after it: the server is gone before its directory
  // is removed.
  TempDir dir;
  std::unique_ptr<EmbeddedOrchestrator> server;
  std::string account;

  ValuesApi() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    // The device below is added to this same account; otherwise the replies would name another
    // bucket than `bucket()` computes.
    account = *mcp_principal_account_id(state);
    auto storage = codec::from_text<def::StorageDecl>("{\"entries\":[" + entry("prefs", "prefs", "json", false) + "," +
                                                      entry("draft", "draft", "md", false) + "," +
                                                      entry("notes", "notes", "md", true) + "]}");
    EXPECT_TRUE(storage.ok());
    auto registered = apps::register_builtin_runtime_specs(state, {apps::BuiltinRuntimeSpec{"weather", 1, *storage, {}}});
    EXPECT_TRUE(registered.ok()) << registered.error().message << (registered.error().details.empty() ? "" : registered.error().details[0]);
    auto db = lock_database(state);
    test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
  }

  // `path` is appended as it stands, so callers write their own percent escapes. The content type
  // is sent only with a body, and an empty `type` leaves it out.
  Reply call(const std::string& method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
             const std::string& type = "application/json") {
    std::vector<std::string> headers{"Authorization: Bearer token-a"};
    if (body && !type.empty()) headers.push_back("Content-Type: " + type);
    return fetch(method, server->url + "/api/device" + path, headers, body);
  }
  std::string bucket() const { return storage::storage_bucket_id(account, "weather"); }
};

// Gives "" for text that does not parse, a non-object, a missing member or one that is not a
// string, JSON null included.
std::string member(const std::string& body, const std::string& name) {
  auto v = json::parse(body);
  const json::Value* m = v && v->is_object() ? v->find(name) : nullptr;
  return m && m->is_string() ? std::string(m->as_string()) : "";
}

TEST(AppValueRoutes, RefusalsAndServiceErrorsByStatus) {
  ValuesApi api;
  // Refusals come from different stages. A repeated query parameter, a bad escape, a wrong content
  // type or a missing field is answered in plain text; errors with an `id` come from the service.
  // Escapes are decoded before the key check, so `%2E%2E` and `a%2F..%2F..%2Fprefs` are refused as
  // keys. "notes" is no built-in app (400), while "agent" is one without a registered definition
  // (404).
  struct Case {
    std::string method, path;
    std::optional<std::string> body;
    std::string type;
    long status;
    std::string reply;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {"GET", "/app-values/weather?workspace_id=w1&workspace_id=w1", {}, "", 400, "Failed to deserialize query string: …"},
      {"GET", "/app-values/weather/a?workspace_id=w1&workspace_id=w1", {}, "", 400, "Failed to deserialize query string: …"},
      {"GET", "/app-values/we%FFather/a", {}, "", 400, "Invalid URL: …"},
      {"DELETE", "/app-values/weather/draft", {}, "", 415, "Expected request with `Content-Type: application/json`"},
      {"DELETE", "/app-values/weather/draft", "{}", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {"PUT", "/app-values/weather/draft", R"({"content":"x"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `kind`…"},
      {"PUT", "/app-values/weather/draft", R"({"kind":"md"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `content`…"},
      {"PUT", "/app-values/weather/draft", R"({"kind":"yaml","content":"x"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: …"},
      {"PUT", "/app-values/weather/draft", R"({"kind":"md","content":3})", "application/json", 400,
       R"({"id":"STORAGE_APP_VALUE_MD_NOT_STRING"…)"},
      {"PUT", "/app-values/weather/draft", "[1", "application/json", 400, "Failed to parse the request body as JSON: …"},
      {"POST", "/app-values/weather", R"({"operation":"rename","from_key":"notes/a","to_key":"notes/b","expected_revision":"r"})",
       "application/json", 400, R"({"id":"STORAGE_MOVE_OPERATION_INVALID"…)"},
      {"GET", "/app-values/notes", {}, "", 400, R"({"id":"STORAGE_APP_VALUE_APP_NOT_BUILTIN"…)"},
      {"GET", "/app-values/weather?prefix=nothing", {}, "", 400, R"({"id":"APP_BUILTIN_COLLECTION_NOT_DECLARED"…)"},
      {"GET", "/app-values/agent?prefix=x", {}, "", 404, R"({"id":"APP_BUILTIN_SPEC_NOT_FOUND"…)"},
      {"GET", "/app-values/weather/a/%2E%2E", {}, "", 400, R"({"id":"STORAGE_APP_VALUE_KEY_INVALID"…)"},
      {"PUT", "/app-values/weather/a%2F..%2F..%2Fprefs", R"({"kind":"json","content":1})", "application/json", 400,
       R"({"id":"STORAGE_APP_VALUE_KEY_INVALID"…)"},
      {"PUT", "/app-values/weather/elsewhere", R"({"kind":"json","content":1})", "application/json", 400,
       R"({"id":"APP_BUILTIN_STORAGE_ENTRY_NOT_DECLARED"…)"},
      // A list without a prefix ignores the workspace; a read outside every collection with nothing stored.
      {"GET", "/app-values/weather?workspace_id=nowhere", {}, "", 200, R"({"bucket_id":")" + api.bucket() + R"(","items":[]})"},
      {"GET", "/app-values/weather/x/y/z?prefix=a&prefix=b", {}, "", 200,
       R"({"bucket_id":")" + api.bucket() + R"(","exists":false,"kind":null,"content":null,"revision":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    Reply r = api.call(c.method, c.path, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << r.body;
    const std::string ellipsis = "…";
    if (c.reply.ends_with(ellipsis)) {
      // The ellipsis takes several bytes in UTF-8, so its own size is cut off, not one character.
      // "Invalid URL: …" leaves a prefix of 13 characters; a shorter body simply compares unequal.
      std::string prefix = c.reply.substr(0, c.reply.size() - ellipsis.size());
      EXPECT_EQ(r.body.substr(0, prefix.size()), prefix) << r.body;
    } else {
      EXPECT_EQ(r.body, c.reply);
    }
  }
  // Proves that no refused PUT in the table stored anything.
  EXPECT_EQ(api.call("GET", "/app-values/weather").body, R"({"bucket_id":")" + api.bucket() + R"(","items":[]})");
}

TEST(AppValueRoutes, WriteReadMoveDeleteWithConflicts) {
  ValuesApi api;
  // A key of three segments reaches the service whole.
  Reply written = api.call("PUT", "/app-values/weather/notes/a/b.md", R"({"kind":"md","content":"hello"})");
  ASSERT_EQ(written.status, 200) << written.body;
  // This revision is used down to the delete: neither the refused requests nor the move may change
  // it.
  const std::string rev = member(written.body, "revision");
  EXPECT_EQ(written.body, R"({"revision":")" + rev + "\"}");
  EXPECT_EQ(api.call("GET", "/app-values/weather/notes/a/b.md").body,
            R"({"bucket_id":")" + api.bucket() + R"(","exists":true,"kind":"md","content":"hello","revision":")" + rev + "\"}");
  Reply docs = api.call("GET", "/app-values/weather?prefix=notes");
  EXPECT_EQ(docs.status, 200);
  // `doc` is relative to the collection: "notes/a/b.md" is listed as "a/b.md".
  EXPECT_NE(docs.body.find(R"("doc":"a/b.md","revision":")" + rev + "\""), std::string::npos) << docs.body;

  // Conflicts answer with the current revision only.
  EXPECT_EQ(api.call("PUT", "/app-values/weather/notes/a/b.md", R"({"kind":"md","content":"x"})").body,
            R"({"current_revision":")" + rev + "\"}");
  // Nothing is stored under "prefs", so any expected revision is a conflict, and the current one
  // is null.
  Reply none = api.call("PUT", "/app-values/weather/prefs", R"({"kind":"json","content":{},"expected_revision":"r"})");
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.body, R"({"current_revision":null})");

  // A move onto an existing document is a conflict without a revision.
  ASSERT_EQ(api.call("PUT", "/app-values/weather/notes/c.md", R"({"kind":"md","content":"c"})").status, 200);
  // The revision is right here, so only the occupied target can cause the 409. The source stays as
  // it was, which lets the next move succeed with the same `rev`.
  Reply onto = api.call("POST", "/app-values/weather",
                        R"({"operation":"move","from_key":"notes/a/b.md","to_key":"notes/c.md","expected_revision":")" + rev + "\"}");
  EXPECT_EQ(onto.status, 409);
  EXPECT_EQ(onto.body, R"({"current_revision":null})");
  Reply moved = api.call("POST", "/app-values/weather",
                         R"({"operation":"move","from_key":"notes/a/b.md","to_key":"notes/d.md","expected_revision":")" + rev + "\"}");
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.body, R"({"revision":")" + rev + "\"}");

  // The document is deleted under its new key with the revision it had before the move.
  Reply deleted = api.call("DELETE", "/app-values/weather/notes/d.md", R"({"expected_revision":")" + rev + "\"}");
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body, R"({"revision":null})");
  // The text searched for stops at the opening quote of the revision, because the one from writing
  // "notes/c.md" was not kept.
  Reply listed = api.call("GET", "/app-values/weather");
  EXPECT_EQ(listed.body.find("notes/d.md"), std::string::npos) << listed.body;
  EXPECT_NE(listed.body.find(R"({"key":"notes/c.md","kind":"md","revision":")"), std::string::npos) << listed.body;
}

TEST(AppValueRoutes, StatusMappingReadsTheConflictDetail) {
  auto conflict = [](std::vector<std::string> details) {
    CoreError e = core_error_new("X_CONFLICT", ErrorCode::Conflict, "m");
    e.details = std::move(details);
    return storage::app_value_error_status(e);
  };
  // Only a first detail starting with "current_revision=" counts: in second place it is passed
  // over and the reply says null. The text "null" becomes JSON null, while an empty value stays an
  // empty string. A conflict without details is still a 409.
  EXPECT_EQ(conflict({"current_revision=R"}).body, R"({"current_revision":"R"})");
  EXPECT_EQ(conflict({"current_revision=null"}).body, R"({"current_revision":null})");
  EXPECT_EQ(conflict({"current_revision="}).body, R"({"current_revision":""})");
  EXPECT_EQ(conflict({"other", "current_revision=R"}).body, R"({"current_revision":null})");
  EXPECT_EQ(conflict({}).status, 409);
  // Both codes answer 500 here, not 401 or 403.
  EXPECT_EQ(storage::app_value_error_status(core_error_new("X", ErrorCode::Unauthorized, "m")).status, 500);
  EXPECT_EQ(storage::app_value_error_status(core_error_new("X", ErrorCode::PermissionDenied, "m")).status, 500);
}

}  // namespace
}  // namespace qv::orch
