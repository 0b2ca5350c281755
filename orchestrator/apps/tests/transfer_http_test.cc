/*
 * Drives the transfer route of a running local server over HTTP. It exports an account with a
 * device's token, posts the same body back, and then posts bodies that must be refused. The status
 * tells the stages apart: 401 for an unknown token, 422 for a body that does not read as a bundle,
 * 400 for a bundle that reads but that the import refuses.
 */
#include <gtest/gtest.h>

#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/storage/storage_items.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using http::testing::fetch;
using http::testing::Reply;
using test_support::TempDir;

TEST(TransferRoutes, ExportsTheCallingDevicesAccount) {
  TempDir dir;
  auto o = test_support::start_server_in(dir.path);
  ASSERT_TRUE(o) << o.error();
  auto& state = *(*o)->state();
  const std::string account = *mcp_principal_account_id(state);
  const std::string bucket = storage::storage_bucket_id(account, "weather");
  {
    // The block ends the database lock before the first request, since the export behind the route
    // locks the same database.
    auto db = lock_database(state);
    // The device is tied to the account that owns the stored value, which is how the token leads
    // to that value.
    test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "D"});
    const storage::StorageTarget prefs{account, "weather", bucket, "prefs", std::nullopt, storage::StorageKind::Json};
    ASSERT_TRUE(storage::put_storage_item(**db, prefs, *json::parse(R"({"a":1})"), std::nullopt));
  }
  auto get = [&](const std::string& token, const std::string& query = "") {
    return fetch("GET", (*o)->url + "/api/device/transfer" + query, {"Authorization: Bearer " + token}, std::nullopt);
  };
  Reply plain = get("token-a");
  ASSERT_EQ(plain.status, 200) << plain.body;
  auto bundle = json::parse(plain.body);
  ASSERT_TRUE(bundle.ok());
  std::vector<std::string> keys;
  // The order of the members counts too: the positional body further down is built by walking them
  // in this order.
  for (const auto& m : bundle->members()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"assets", "apps", "layout", "values"}));
  // The content travels as nested JSON, not as a string with escaped quotes.
  EXPECT_NE(plain.body.find(R"({"app_id":"weather","key":"prefs","kind":"json","content":{"a":1})"), std::string::npos)
      << plain.body;
  // Query parameters change nothing, not even one given twice.
  EXPECT_EQ(get("token-a", "?x=1&x=2").body, plain.body);
  EXPECT_EQ(get("nobody").status, 401);
  // Importing the bundle of this very account adds nothing; a body of the wrong shape is refused unread.
  auto post = [&](const std::string& body) {
    return fetch("POST", (*o)->url + "/api/device/transfer",
                 {"Authorization: Bearer token-a", "Content-Type: application/json"}, body);
  };
  // The stored value is already here with the same content, so it counts neither as imported nor
  // as skipped.
  Reply again = post(plain.body);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"imported":0,"skipped":[]})");
  Reply list = post("[]");
  EXPECT_EQ(list.status, 422) << list.body;
  // The same bundle in the record's positional form is refused too: the body is an object.
  json::Value positional = json::Value::array();
  const json::Value whole = *json::parse(plain.body);
  for (const auto& m : whole.members()) positional.push_back(m.value);
  Reply listed = post(json::to_string(positional));
  EXPECT_EQ(listed.status, 422) << listed.body;
  EXPECT_EQ(listed.body,
            "Failed to deserialize the JSON body into the target type: invalid type: sequence, expected struct "
            "TransferBundle at line 1 column 1");
  // A deletion list is a legal part of the layout type, so this body reads, and it is the import
  // that turns it down.
  Reply deletions = post(R"({"assets":[],"apps":[],"layout":{"deleted_windows":["x"]},"values":[]})");
  EXPECT_EQ(deletions.status, 400);
  EXPECT_NE(deletions.body.find("SERVER_TRANSFER_IMPORT_DELETIONS_PRESENT"), std::string::npos) << deletions.body;
  // The layout is read as the layout records: a window without its rectangle is a body that does not
  // read; a desktop the layout change route would refuse is refused with the import's own error.
  Reply unread = post(R"({"assets":[],"apps":[],"values":[],"layout":{"windows":[{"id":"w","desktop_id":"d",)"
                      R"("app_id":"calculator","app_version":1,"z":0,"state":{},"created_at":"t","updated_at":"t"}]}})");
  EXPECT_EQ(unread.status, 422) << unread.body;
  EXPECT_NE(unread.body.find("rect"), std::string::npos) << unread.body;
  // Each member has its right type here, so the body reads; the refusal comes later and carries
  // 400 instead of 422.
  Reply blank = post(R"({"assets":[],"apps":[],"values":[],"layout":{"desktops":[{"id":"d","workspace_id":"ws",)"
                     R"("name":"n","position":0,"sharing":[""],"created_at":"t","updated_at":"t"}]}})");
  EXPECT_EQ(blank.status, 400) << blank.body;
  EXPECT_NE(blank.body.find("SERVER_TRANSFER_IMPORT_LAYOUT_INVALID"), std::string::npos) << blank.body;
}

}  // namespace
}  // namespace qv::orch
