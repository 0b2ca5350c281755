/*
 * Sends real HTTP requests to the device routes of a started local server and checks both the
 * replies and the rows left in its database. Each test builds its own RegistryApi, which starts
 * the server and adds two devices on different accounts, so tests share no state. Requests carry a
 * device's bearer token, replies are read back through the codec or reduced to their error id, and
 * SQL then shows what was stored. Within a test the order matters: later requests depend on
 * versions stored by earlier ones, and row counts after the refusals show that these stored
 * nothing.
 */
#include "orchestrator/apps/registry_http.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "data/asset_validation.h"
#include "orchestrator/apps/tests/store_release.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/tests/http_client.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

using http::testing::fetch;
using http::testing::Reply;

// A started local server with the device "dev-a" of the registry owner's account and "dev-b" of another.
struct RegistryApi {
  // Declared before `server` because members are destroyed in reverse order: the server has to go
  // before the directory it was started in.
  test_support::TempDir dir;
  std::unique_ptr<orch::EmbeddedOrchestrator> server;

  RegistryApi() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    const std::string account = *orch::mcp_principal_account_id(state);
    // The handle lives until the constructor ends, so both devices are in place and the database
    // is released before a test sends its first request.
    auto db = orch::lock_database(state);
    test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
    test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = "acct-other", .name = "B"});
  }

  // Takes the whole Authorization value, scheme included, so that a case can spoil the scheme as
  // well as the token. An empty string sends no such header at all.
  Reply post(const std::string& path, const std::string& body, const std::string& authorization = "Bearer token-a") {
    std::vector<std::string> headers{"Content-Type: application/json"};
    if (!authorization.empty()) headers.push_back("Authorization: " + authorization);
    return fetch("POST", server->url + "/api/device" + path, headers, body);
  }
  // Takes the bare token, unlike `post`, and adds the scheme itself.
  Reply remove(const std::string& app_id, const std::string& body, const std::string& token = "token-a") {
    return fetch("DELETE", server->url + "/api/device/apps/" + app_id,
                 {"Content-Type: application/json", "Authorization: Bearer " + token}, body);
  }
  // Reads one text column per row, which is why the queries cast numbers to TEXT and join columns
  // with `||`. Each row is followed by ";", so two rows come back as "1 device:dev-a;2
  // device:dev-a;". A failed query gives the same empty string as no rows, so expect a non-empty
  // text, such as a count of "0;".
  std::string rows(const std::string& sql) {
    auto db = orch::lock_database(*server->state());
    auto r = sql::collect_rows(**db, sql, {}, sql::read_text0);
    std::string out;
    for (const auto& row : r.ok() ? *r : std::vector<std::string>{}) out += row + ";";
    return out;
  }
};

// Gives "" when the body is not JSON, not an object, or has no text `id`, so a malformed reply
// fails the comparison instead of crashing the test.
std::string error_id(const Reply& reply) {
  auto v = json::parse(reply.body);
  const json::Value* id = v && v->is_object() ? v->find("id") : nullptr;
  return id && id->is_string() ? std::string(id->as_string()) : "";
}

// The definition travels as a JSON string inside the request. A broken definition therefore still
// makes a readable body, and the refusal comes from publishing (400), not from reading the request
// (422).
std::string upload_body(const std::string& definition) {
  return codec::to_text(DeviceUploadRequest{definition});
}

TEST(RegistryRoutes, UploadPublishesVersionsAuthoredByTheDevice) {
  RegistryApi api;
  // The two definitions share the id "memo" and differ only in the text value, "a" against "b",
  // which is enough to make the second a new version.
  const std::string v1 = R"({"id":"memo","name":"Memo","requires":{"blocks":40},"ui":{"type":"text","value":"a"}})";
  const std::string v2 = R"({"id":"memo","name":"Memo","requires":{"blocks":40},"ui":{"type":"text","value":"b"}})";

  Reply first = api.post("/apps", upload_body(v1));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.header("content-type"), "application/json");
  auto reply = codec::from_text<orch::RegistryApp>(first.body);
  ASSERT_TRUE(reply.ok()) << first.body;
  EXPECT_EQ(reply->app.id, "memo");
  EXPECT_EQ(reply->version.version, 1u);
  EXPECT_EQ(api.post("/apps", upload_body(v2)).status, 200);
  EXPECT_EQ(api.post("/apps", upload_body(v2)).status, 200);  // same definition: no new version
  // Three accepted uploads, two rows: the repeated `v2` added none.
  EXPECT_EQ(api.rows("SELECT CAST(version AS TEXT)||' '||created_by FROM app_versions WHERE app_id='memo' ORDER BY version"),
            "1 device:dev-a;2 device:dev-a;");

  // Refusals: the caller's token, then what publishing refuses; nothing more is stored.
  struct Case {
    const char* name;
    std::string body;
    std::string authorization;
    long status;
    std::string id;
  };
  // The three 401 rows send the valid `v1`, so only the header can be at fault; the two 400 rows
  // send a good token, so only the definition can.
  const std::vector<Case> cases = {
      {"scheme in lower case", upload_body(v1), "bearer token-a", 401, "SERVER_HTTP_DEVICE_AUTH_REJECTED"},
      {"nothing after the scheme", upload_body(v1), "Bearer ", 401, "SERVER_HTTP_DEVICE_AUTH_REJECTED"},
      {"unknown token", upload_body(v1), "Bearer nope", 401, "SERVER_HTTP_DEVICE_AUTH_REJECTED"},
      {"not a definition", upload_body("{\"id\":"), "Bearer token-a", 400, "APP_DEFINITION_JSON_INVALID"},
      {"built-in app id", upload_body(R"({"id":"calculator","name":"S","requires":{"blocks":40},"ui":{"type":"text","value":"a"}})"),
       "Bearer token-a", 400, "APP_PUBLISH_BUILTIN_APP_FORBIDDEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = api.post("/apps", c.body, c.authorization);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_id(r), c.id) << r.body;
  }
  Reply missing = api.post("/apps", R"({"definition":"x"})");
  EXPECT_EQ(missing.status, 422) << missing.body;
  // The definition alone is as long as the limit, and the JSON around it pushes the body over.
  Reply too_large = api.post("/apps", upload_body(std::string(kUploadBodyLimit, ' ')));
  EXPECT_EQ(too_large.status, 413);
  // Counts the versions of all apps, not just "memo", so a row stored by any of the refused
  // uploads would show.
  EXPECT_EQ(api.rows("SELECT CAST(count(*) AS TEXT) FROM app_versions"), "2;");
}

TEST(RegistryRoutes, InstallPublishesAReleaseOnceAndRefusesStrangersAndTampering) {
  RegistryApi api;
  testing::Release release;
  const std::string body = codec::to_text(release.request());

  Reply installed = api.post("/app-installs", body);
  ASSERT_EQ(installed.status, 200) << installed.body;
  auto reply = codec::from_text<DeviceInstallReply>(installed.body);
  ASSERT_TRUE(reply.ok()) << installed.body;
  EXPECT_FALSE(reply->unchanged);
  EXPECT_EQ(reply->app.app.id, "notes");
  EXPECT_EQ(api.rows("SELECT created_by FROM app_versions WHERE app_id='notes'"), "device:dev-a;");
  EXPECT_EQ(api.rows("SELECT id||'@'||version FROM asset_versions"), "logo@1;");

  // The first install stored version 1, so the repeat names 1 as current. It succeeds with
  // `unchanged` set, and the count at the end of the test confirms that no second version was
  // written.
  DeviceInstallRequest again = release.request();
  again.expected_current_version = codec::NonZeroU32{1};
  Reply same = api.post("/app-installs", codec::to_text(again));
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_TRUE(codec::from_text<DeviceInstallReply>(same.body)->unchanged);

  // Another account's device is refused before the manifest is looked at.
  DeviceInstallRequest broken = release.request();
  broken.manifest_base64 = "!";
  Reply stranger = api.post("/app-installs", codec::to_text(broken), "Bearer token-b");
  EXPECT_EQ(stranger.status, 403);
  EXPECT_EQ(error_id(stranger), "REGISTRYINSTALL_INSTALL_ACCOUNT_FORBIDDEN");
  // The same body from the owner's device does reach the manifest, where "!" is not valid base64.
  // The two different answers to one body show the order of the checks.
  Reply tampered = api.post("/app-installs", codec::to_text(broken));
  EXPECT_EQ(tampered.status, 400);
  EXPECT_EQ(error_id(tampered), "REGISTRYINSTALL_MANIFEST_ENCODING_INVALID");

  // `expected_current_version` must be given (null allowed); `replace` may be left out.
  auto doc = *json::parse(body);
  json::Value without = json::Value::object();
  // Starts from a body that installed successfully and drops two members, so the 422 can only come
  // from what was left out.
  for (const auto& m : doc.members()) {
    if (m.key() != "expected_current_version" && m.key() != "replace") without.append_member(m.key(), m.value);
  }
  Reply missing = api.post("/app-installs", json::to_string(without));
  EXPECT_EQ(missing.status, 422) << missing.body;
  // The request is one object: the same members in the record's positional form are refused.
  json::Value positional = json::Value::array();
  // Keeps the values in their written order and drops the names.
  for (const auto& m : doc.members()) positional.push_back(m.value);
  Reply listed = api.post("/app-installs", json::to_string(positional));
  EXPECT_EQ(listed.status, 422) << listed.body;
  EXPECT_NE(listed.body.find("invalid type: sequence, expected struct DeviceInstallRequest"), std::string::npos)
      << listed.body;
  // Still the single version from the first install, after a repeat and four refusals.
  EXPECT_EQ(api.rows("SELECT CAST(count(*) AS TEXT) FROM app_versions"), "1;");
}

// The rows run in order against one installed app. "removed" and "already removed" send the same
// body and differ only because the first has taken effect, so the table must not be reordered.
TEST(RegistryRoutes, RemovalTakesTheInstalledVersionFromTheOwnersShell) {
  RegistryApi api;
  testing::Release release;
  ASSERT_EQ(api.post("/app-installs", codec::to_text(release.request())).status, 200);
  struct Case {
    const char* name;
    std::string body;
    std::string token;
    long status;
    std::string reply;  // the error id, or the whole reply
  };
  // Version 0 fails while the body is read (422), whereas 2 reads well and then conflicts with the
  // installed version 1 (400). The other account's shell names the correct version, so its 403 can
  // only be about the account.
  const std::vector<Case> cases = {
      {"version 0 does not read", R"({"expected_current_version":0})", "token-a", 422, ""},
      {"no version", R"({"allow_custom":true})", "token-a", 422, ""},
      {"a shell of another account", R"({"expected_current_version":1})", "token-b", 403,
       "REGISTRYINSTALL_REMOVE_ACCOUNT_FORBIDDEN"},
      {"another current version", R"({"expected_current_version":2})", "token-a", 400,
       "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
      {"removed", R"({"expected_current_version":1})", "token-a", 200,
       R"({"app_id":"notes","deleted":true,"closed_windows":0})"},
      {"already removed", R"({"expected_current_version":1})", "token-a", 400,
       "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = api.remove("notes", c.body, c.token);
    EXPECT_EQ(r.status, c.status) << r.body;
    // On success `reply` is the whole body, otherwise the error id; an empty one means that only
    // the status is checked.
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.reply);
    } else if (!c.reply.empty()) {
      EXPECT_EQ(error_id(r), c.reply) << r.body;
    }
  }
  // Removal keeps the app's row and marks it through `deleted_at`. Had the row been deleted, the
  // query would give "" instead of "1;".
  EXPECT_EQ(api.rows("SELECT CAST(deleted_at IS NOT NULL AS TEXT) FROM apps WHERE id='notes'"), "1;");
}

// A device's asset versions: registered through POST "/assets" for its own account, fetched with their
// bytes and digest, the same content accepted again, other content under a stored version refused.
TEST(RegistryRoutes, AssetVersionsOfADevice) {
  RegistryApi api;
  // A 1×1 PNG and its SHA-256.
  const std::string png64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  const std::vector<std::uint8_t> png = *data::decode_base64_strict(png64);
  // The digest is taken over the decoded bytes, not over the base64 text that is sent.
  const std::string png_sha = orch::sha256_hex(std::span<const std::uint8_t>(png));
  decl::AssetUpload upload{"pic-1", 1, decl::AssetFormat::Png, png_sha, "camera", "cc0", png64};
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"></svg>)";
  const std::string svg64 = "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIxIiBoZWlnaHQ9IjEiPjwvc3ZnPg==";

  Reply stored = api.post("/assets", codec::to_text(upload));
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto reply = codec::from_text<decl::AssetUploadReply>(stored.body);
  ASSERT_TRUE(reply) << stored.body;
  EXPECT_EQ(reply->meta.id, "pic-1");
  EXPECT_EQ(reply->meta.format, decl::AssetFormat::Png);
  EXPECT_EQ(reply->meta.sha256, png_sha);
  // The same content again: accepted, the texts replaced.
  upload.license = "cc-by";
  // Version and digest are unchanged and only the licence text differs, so this counts as the same
  // content and not as a conflict.
  Reply again = api.post("/assets", codec::to_text(upload));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(codec::from_text<decl::AssetUploadReply>(again.body)->meta.license, "cc-by");

  // An empty `id` stands for any error of the upload's own checks, of which only the common prefix
  // is compared. Content that clashes with a stored version is the one 409; the others are 400.
  struct Case {
    std::string body;
    long status;
    const char* id;
  } cases[] = {
      {"[1]", 400, "SERVER_ASSET_DEVICE_UPLOAD_BODY_INVALID"},
      {R"({"id":"pic-1"})", 400, "SERVER_ASSET_DEVICE_UPLOAD_BODY_INVALID"},
      // The upload's own checks: a digest that is not the content's.
      {codec::to_text(decl::AssetUpload{"pic-2", 1, decl::AssetFormat::Png, std::string(64, '0'), "s", "l", png64}), 400, ""},
      // Other content under a stored version.
      {codec::to_text(decl::AssetUpload{"pic-1", 1, decl::AssetFormat::Svg, orch::sha256_hex(std::string_view(svg)), "s",
                                        "l", svg64}),
       409, "ASSET_REGISTER_VERSION_CONFLICT"},
  };
  for (const auto& c : cases) {
    Reply r = api.post("/assets", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    // Tests the first character, so "" takes the other branch. The prefix "ASSET_UPLOAD_" is 13
    // characters long, hence the `substr`.
    if (*c.id) EXPECT_EQ(error_id(r), c.id) << r.body;
    else EXPECT_EQ(error_id(r).substr(0, 13), "ASSET_UPLOAD_") << r.body;
  }
  // A valid upload sent as the record's positional form, or as a list of uploads, is refused and
  // stores nothing: the route reads one object.
  const decl::AssetUpload third{"pic-3", 1, decl::AssetFormat::Png, png_sha, "camera", "cc0", png64};
  const std::string positional = R"(["pic-3",1,"png",")" + png_sha + R"(","camera","cc0",")" + png64 + R"("])";
  // The second body begins with a space and a line break, so a check of the very first byte for
  // "[" would not be enough to refuse it.
  for (const std::string& body : {positional, " \n[" + codec::to_text(third) + "]"}) {
    Reply r = api.post("/assets", body);
    EXPECT_EQ(r.status, 400) << body << " -> " << r.body;
    EXPECT_EQ(error_id(r), "SERVER_ASSET_DEVICE_UPLOAD_BODY_INVALID") << r.body;
    // The expected text stops before the line number, because the position is not the same in both
    // bodies.
    EXPECT_NE(r.body.find("invalid type: sequence, expected struct AssetUpload at line "), std::string::npos) << r.body;
  }
  EXPECT_EQ(api.rows("SELECT CAST(COUNT(*) AS TEXT) FROM asset_versions WHERE id='pic-3'"), "0;");

  auto get = [&](const std::string& path, const std::string& token) {
    return fetch("GET", api.server->url + "/api/device" + path, {"Authorization: Bearer " + token}, "");
  };
  Reply bytes = get("/assets/pic-1/1", "token-a");
  ASSERT_EQ(bytes.status, 200);
  // A matching digest shows that the route returns the decoded image bytes. The same digest, in
  // double quotes, is the entity tag.
  EXPECT_EQ(orch::sha256_hex(bytes.body), png_sha);
  EXPECT_EQ(bytes.header("etag"), "\"" + png_sha + "\"");
  EXPECT_EQ(bytes.header("content-type"), "image/png");
  EXPECT_EQ(bytes.header("cache-control"), "private, no-store");
  // Another account does not see it; unknown versions and built-in ids are not found.
  for (const auto& [path, token] : std::vector<std::pair<std::string, std::string>>{
           {"/assets/pic-1/1", "token-b"}, {"/assets/pic-1/2", "token-a"}, {"/assets/builtin-x/1", "token-a"}}) {
    // Another account's asset, an unstored version and a built-in id get the same status and error
    // id, so the reply does not reveal that the asset exists elsewhere.
    Reply missing = get(path, token);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(error_id(missing), "ASSET_DOWNLOAD_NOT_FOUND") << path;
  }
  // A version that is not a number is a bad request, unlike the number 2 above, which is well
  // formed but not stored.
  EXPECT_EQ(get("/assets/pic-1/one", "token-a").status, 400);
}

}  // namespace
}  // namespace qv::apps
