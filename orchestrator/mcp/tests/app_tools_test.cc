/*
 * Drives the app, asset and device tools by name with JSON arguments, as an agent would, and
 * checks the replies down to their texts, member order and error ids. The fixture supplies the
 * state, the database and the call helper, and some tests reach past the tools into that state to
 * prepare rows or to see what a call stored. Steps within a test build on each other, since
 * versions, deletions and approvals persist from call to call. The last test checks the pairing
 * code's normal form directly, without the fixture.
 */
#include <gtest/gtest.h>


#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/mcp/pairing_approval.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/devices/pairing.h"
#include "contract/codec/codec.h"
#include "platform/sql/statement.h"
#include "platform/testing/patterns.h"

namespace qv::mcp_tools {
namespace {

using testing::app_definition;
using testing::Outcome;
using testing::ToolsFixture;

// Both parts are pasted in as raw JSON. "more" holds further members of the arguments and must
// begin with its own comma, as in ,"open":false.
std::string upload_args(const std::string& definition, const std::string& more = "") {
  return R"({"definition":)" + definition + more + "}";
}

class AppTools : public ToolsFixture {
 protected:
  // Returns the ids in the order of the reply, so callers can check the sorting. EXPECT is used
  // because ASSERT cannot return from a function that has a value to give back.
  std::vector<std::string> listed_ids() {
    auto out = call("list_apps");
    EXPECT_FALSE(out.is_error) << out.text;
    std::vector<std::string> ids;
    const json::Value listing = out.value();  // kept: the loop reads its items
    for (const json::Value& a : listing.items()) ids.emplace_back(a.find("id")->as_string());
    return ids;
  }
};

TEST_F(AppTools, ListAppsShowsTheBuiltInAppsAndRegistryAppsByIdentifier) {
  // Before anything is uploaded the list holds just the built-in apps, in alphabetical order.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"agent", "calculator", "explorer", "html-report", "md-editor",
                                                    "profiler", "store", "weather", "web-browser"}));
  auto up = call("upload_app", upload_args(app_definition("alpha"), R"(,"open":false)"));
  ASSERT_FALSE(up.is_error) << up.text;
  // The whole text is compared, which fixes the members and their order. With "open" false the
  // reply still carries the two open members, as 0 and null.
  EXPECT_EQ(up.text, R"({"app_id":"alpha","name":"Name alpha","version":1,"unchanged":false,"open_sent_to":0,"open_target":null})");
  const auto ids = listed_ids();
  // Guards the indexing below: a shorter list stops the test instead of reading past its end.
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids[0], "agent");
  // "alpha" sorts between two built-in apps, which shows that both kinds are merged into one order
  // and not listed one after the other.
  EXPECT_EQ(ids[1], "alpha");
  EXPECT_EQ(ids[2], "calculator");
  auto out = call("list_apps");
  const json::Value all = out.value();
  const json::Value& alpha = all.items()[1];
  std::string text = json::to_string(alpha);
  // The time of the update differs from run to run, so the text is checked on both sides of it.
  EXPECT_TRUE(text.starts_with(R"({"id":"alpha","name":"Name alpha","description":"about alpha","current_version":1,"updated_at":")")) << text;
  EXPECT_TRUE(text.ends_with(R"(","builtin":false,"definition_available":true,"origin":null,"modified":false})")) << text;
  // A built-in app keeps the "description" member but with null. The pointer into the temporary
  // reply is valid until the end of the statement.
  EXPECT_TRUE(out.value().items()[0].find("description")->is_null());
  EXPECT_EQ(out.value().items()[0].find("builtin")->as_bool(), true);
}

TEST_F(AppTools, ListAppsReadsEachStoredDefinitionAsItIsNow) {
  // The app is put into the registry through the fixture, not uploaded, and the edits below change
  // the stored text while the version stays 1. An answer remembered by id and version alone would
  // therefore be stale and fail the test.
  registry_app("beta", 1, definition("beta"));
  auto description = [&] {
    auto out = call("list_apps");
    const json::Value listing = out.value();  // kept: the loop reads its items
    for (const json::Value& a : listing.items())
      if (a.find("id")->as_string() == "beta") return std::string(a.find("description")->as_string());
    // Without the app in the list, the whole reply is returned, so the failed comparison shows
    // what came back.
    return out.text;
  };
  EXPECT_EQ(description(), "about beta");
  // The second read, with nothing changed between, must give the same answer as the first.
  EXPECT_EQ(description(), "about beta");
  // Edits the row directly, so no tool call has a chance to announce the change.
  sql_run("UPDATE app_versions SET definition=replace(definition,'about beta','changed') WHERE app_id='beta'");
  EXPECT_EQ(description(), "changed");
  // A change committed by another connection to the same file.
  {
    // Opens the same database file a second time. The update commits on its own, as no transaction
    // is open, and the connection closes at the end of the block, before the next read.
    auto other = sql::Connection::open((dir.path() / "local-orchestrator.db").string());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(sql::execute(*other, "UPDATE app_versions SET definition=replace(definition,'changed','elsewhere') "
                                     "WHERE app_id='beta'"));
  }
  EXPECT_EQ(description(), "elsewhere");
  // The definition is cut off in the middle of its JSON. One such row makes the whole listing fail
  // with an error id; the app is not silently left out.
  sql_run("UPDATE app_versions SET definition='{\"id\":' WHERE app_id='beta'");
  auto broken = call("list_apps");
  EXPECT_EQ(broken.error_id(), "SERVER_APP_LIST_DEFINITION_JSON_INVALID") << broken.text;
}

TEST_F(AppTools, UploadGetAndDeleteAnApp) {
  // The same definition again makes no version; a change makes version 2.
  ASSERT_FALSE(call("upload_app", upload_args(app_definition("notes"))).is_error);
  // Uploads the identical definition a second time: the reply says "unchanged" and the version
  // stays 1.
  auto again = call("upload_app", upload_args(app_definition("notes")));
  EXPECT_EQ(again.value().find("unchanged")->as_bool(), true);
  EXPECT_EQ(again.value().find("version")->as_uint(), 1u);
  // The added state makes the definition differ from the stored one, which is what creates a
  // version.
  auto changed = call("upload_app", upload_args(app_definition("notes", R"(,"state":{"n":0})")));
  EXPECT_EQ(changed.value().find("version")->as_uint(), 2u);
  // Without a shell, the local owner is told why no window opened.
  EXPECT_EQ(changed.value().find("note")->as_string(), "연결된 쉘이 없어 창은 열리지 않았습니다");
  // A null pointer means the member is absent, not that its value is null.
  EXPECT_EQ(changed.value().find("open_reason"), nullptr);
  // From a device whose shell cannot open it.
  auto from_device = call("upload_app", upload_args(app_definition("notes", R"(,"state":{"n":1})")),
                          orch::McpPrincipal{"dev-1", std::nullopt});
  // This upload changed the state again, so it stored version 3 even though no window could be
  // opened.
  EXPECT_EQ(from_device.value().find("open_reason")->as_string(), "origin_device_unavailable");
  EXPECT_EQ(from_device.value().find("note")->as_string(), "이 MCP 연결의 기기에서 창을 열 수 없습니다");

  auto current = call("get_app", R"({"app_id":"notes"})");
  ASSERT_FALSE(current.is_error) << current.text;
  // Without a version the latest one is returned: 1 from the first upload, 2 with n 0, 3 with n 1.
  EXPECT_EQ(current.value().find("version")->as_uint(), 3u);
  EXPECT_EQ(current.value().find("definition")->find("id")->as_string(), "notes");
  auto first = call("get_app", R"({"app_id":"notes","version":1})");
  EXPECT_EQ(first.value().find("version")->as_uint(), 1u);
  // The current definition carries the state of the third upload.
  EXPECT_EQ(json::to_string(*current.value().find("definition")->find("state")), R"({"n":1})");
  const json::Value first_app = first.value();  // kept: first_state points into it
  const json::Value* first_state = first_app.find("definition")->find("state");
  // Version 1 must not show the state of version 3. A missing state is accepted, as is one with
  // other content.
  EXPECT_TRUE(first_state == nullptr || json::to_string(*first_state) != R"({"n":1})");
  EXPECT_TRUE(first.text.ends_with(R"(,"origin":null,"modified":false})")) << first.text;

  // One failing call and what it must answer. An empty id marks a failure that is recognised by
  // its list of details and not by an error id.
  struct Case {
    const char* tool;
    const char* arguments;
    const char* id;
    const char* code;
  } failures[] = {
      {"get_app", R"({"app_id":"notes","version":9})", "MCP_GET_APP_NOT_FOUND", "server"},
      {"get_app", R"({"app_id":"ghost"})", "MCP_GET_APP_NOT_FOUND", "server"},
      {"get_app", R"({"app_id":"calculator","version":999})", "MCP_GET_APP_VERSION_NOT_FOUND", "not_found"},
      {"delete_app", R"({"app_id":"calculator"})", "MCP_DELETE_APP_BUILTIN", "invalid_app_definition"},
      {"delete_app", R"({"app_id":"ghost"})", "MCP_DELETE_APP_NOT_FOUND", "server"},
      {"upload_app", R"({"definition":"not an object"})", "", ""},
      {"upload_app", R"({"definition":{"id":"calculator","name":"C","requires":{"blocks":40},"ui":{"type":"text","value":"x"}}})",
       "APP_PUBLISH_BUILTIN_APP_FORBIDDEN", "invalid_app_definition"},
  };
  for (const Case& c : failures) {
    auto out = call(c.tool, c.arguments);
    EXPECT_TRUE(out.is_error) << c.tool << " " << c.arguments;
    // The empty string ends at once, so the first character tells whether an error id is expected.
    if (*c.id) {
      EXPECT_EQ(out.error_id(), c.id) << out.text;
      EXPECT_EQ(out.value().find("code")->as_string(), c.code) << out.text;
    } else {
      // A definition of the wrong shape is answered with a "details" array.
      EXPECT_TRUE(out.value().find("details")->is_array()) << out.text;
    }
  }
  // The message names the app and points the agent to list_apps, so its wording is checked as part
  // of the tool's contract.
  EXPECT_EQ(call("get_app", R"({"app_id":"notes","version":9})").value().find("message")->as_string(),
            "앱 ID notes: 요청한 앱이나 판을 찾지 못했습니다. list_apps로 현재 앱 ID와 판을 확인하세요.");

  auto deleted = call("delete_app", R"({"app_id":"notes"})");
  // Counts the windows closed along with the app; none was open here.
  EXPECT_EQ(deleted.text, R"({"app_id":"notes","deleted":true,"closed_windows":0})");
  // A second delete finds nothing: a deleted app is reported like one that never existed, and
  // get_app below agrees.
  EXPECT_EQ(call("delete_app", R"({"app_id":"notes"})").error_id(), "MCP_DELETE_APP_NOT_FOUND");
  EXPECT_EQ(call("get_app", R"({"app_id":"notes"})").error_id(), "MCP_GET_APP_NOT_FOUND");
  // Uploading it again brings it back.
  auto revived = call("upload_app", upload_args(app_definition("notes"), R"(,"open":false)"));
  EXPECT_FALSE(revived.is_error) << revived.text;
  // The upload alone is enough to make the app readable again.
  EXPECT_EQ(call("get_app", R"({"app_id":"notes"})").is_error, false);
}

TEST_F(AppTools, UploadWarnsOfConnectionsTheAccountHasNotRegistered) {
  // Registers "mail", the one connection that the warning below must leave out.
  connections::SetConnectionArgs mail;
  mail.name = "mail";
  mail.kind = connections::ConnectionKind::Relay;
  mail.base_url = "https://mail.example";
  ASSERT_TRUE(connections::upsert_connection(*state, mail));
  auto permission = [](const std::string& id, const std::string& connection) {
    return R"({"module":"connection","id":")" + id + R"(","connection":")" + connection + R"(","access":"read","label":"L"})";
  };
  // Four permissions name three connections: "zeta" twice, "mail" once and "alpha" after "zeta".
  // The expected warning lists "alpha, zeta", so names are sorted, repeated ones are merged and
  // the registered one is dropped.
  const std::string uses = R"(,"permissions":[)" + permission("p1", "zeta") + "," + permission("p2", "mail") + "," +
                           permission("p3", "alpha") + "," + permission("p4", "zeta") + "]";
  const std::string mailer = R"({"id":"mailer","name":"M","requires":{"blocks":40,"modules":{"connection":1}})" + uses +
                             R"(,"ui":{"type":"text","value":"hi"}})";
  // The missing connections are a warning and not an error: the upload itself succeeds.
  auto out = call("upload_app", upload_args(mailer, R"(,"open":false)"));
  ASSERT_FALSE(out.is_error) << out.text;
  EXPECT_TRUE(out.text.ends_with(R"(,"warnings":["서버에 없는 연결: alpha, zeta. set_connection으로 등록하세요"]})")) << out.text;
  // Nothing missing: no warnings member at all.
  auto plain = call("upload_app", upload_args(app_definition("plain"), R"(,"open":false)"));
  EXPECT_EQ(plain.value().find("warnings"), nullptr);
}

TEST_F(AppTools, UploadWarnsOfTargetsCalledMoreThanSixTimesAMinuteOnTheDefaultScreen) {
  // The third permission has the id "crm" but the connection "crm-main". The warnings name the
  // connection, and for the http permissions the host, not the permission's id.
  const std::string permissions =
      R"(,"permissions":[{"module":"http","id":"fast","label":"F","base_url":"https://fast.example","paths":["/x"]},)"
      R"({"module":"http","id":"calm","label":"C","base_url":"https://calm.example","paths":["/x"]},)"
      R"({"module":"connection","id":"crm","connection":"crm-main","access":"read","label":"R"}])";
  // The call rate follows from the refresh time: 60 / 10 gives 6 calls a minute, 60 / 20 gives 3.
  auto source = [](const std::string& permission, int refresh) {
    return R"({"kind":"request","permission":")" + permission + R"(","path":"/x","refresh_secs":)" + std::to_string(refresh) + "}";
  };
  // fast: 6 + 6 a minute, calm: 6, crm: 6 + 6 + 3.
  const std::string poller =
      R"({"id":"poller","name":"P","requires":{"blocks":40,"modules":{"connection":1,"http":1}})" + permissions +
      R"(,"sources":{"f1":)" + source("fast", 10) + R"(,"f2":)" + source("fast", 10) + R"(,"c":)" + source("calm", 10) +
      R"(,"r1":)" + source("crm", 10) + R"(,"r2":)" + source("crm", 10) + R"(,"r3":)" + source("crm", 20) +
      R"(},"ui":{"type":"text","value":{"expr":"$data.f1 & $data.f2 & $data.c & $data.r1 & $data.r2 & $data.r3"}}})";
  auto out = call("upload_app", upload_args(poller, R"(,"open":false)"));
  ASSERT_FALSE(out.is_error) << out.text;
  json::Value answer = out.value();
  std::vector<std::string> warnings;
  for (const auto& w : answer["warnings"].items()) warnings.emplace_back(w.as_string());
  // 6 calls a minute is within the budget; the missing connection comes last.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "crm-main: 기본 화면에서 분당 15.0회 호출합니다. 묶음 요청을 찾거나 refresh_secs를 늘리십시오(기준 분당 6회).",
                          "fast.example: 기본 화면에서 분당 12.0회 호출합니다. 묶음 요청을 찾거나 refresh_secs를 늘리십시오(기준 분당 6회).",
                          "서버에 없는 연결: crm-main. set_connection으로 등록하세요"}));
}

TEST_F(AppTools, GetAppDescribesABuiltInAppWithoutItsDefinition) {
  auto out = call("get_app", R"({"app_id":"calculator"})");
  ASSERT_FALSE(out.is_error) << out.text;
  const json::Value v = out.value();
  // A built-in app is described by its metadata; the "definition" member is present but null.
  EXPECT_EQ(v.find("builtin")->as_bool(), true);
  EXPECT_TRUE(v.find("definition")->is_null());
  EXPECT_EQ(v.find("metadata")->find("name")->is_string(), true);
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.emplace_back(m.key());
  // The order of the members is part of the check, so a new or moved member fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"app_id", "version", "builtin", "definition_available", "definition",
                                            "origin", "modified", "metadata"}));
  // The version is taken from the reply and not written into the test, so raising the built-in
  // app's version does not break it. Asking for exactly that version must succeed.
  const std::uint64_t version = v.find("version")->as_uint();
  EXPECT_FALSE(call("get_app", R"({"app_id":"calculator","version":)" + std::to_string(version) + "}").is_error);
}

TEST_F(AppTools, AssetsAreRegisteredListedAndRead) {
  EXPECT_EQ(call("list_assets").text, "[]");
  // Starts with version 2 so that version 10, added later, can tell numeric order from text order.
  const decl::AssetUpload logo = apps::testing::svg_upload("logo", 2);
  std::string upload;
  {
    // Encodes the upload through the codec, so the arguments have the same member names as the
    // type the tool reads.
    json::Value v;
    codec::to_value(logo, v);
    upload = json::to_string(v);
  }
  auto first = call("upload_asset", upload);
  ASSERT_FALSE(first.is_error) << first.text;
  // Copied out of the temporary reply, because the checks below look into it several times.
  const json::Value meta = *first.value().find("meta");
  EXPECT_EQ(meta.find("id")->as_string(), "logo");
  EXPECT_EQ(meta.find("format")->as_string(), "svg");
  EXPECT_EQ(meta.find("sha256")->as_string(), logo.sha256);
  // The metadata's members, in their order, each present: the upload's six, the stored size, the time of
  // registration in UTC with whole seconds.
  std::vector<std::string> keys;
  for (const auto& m : meta.members()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "format", "sha256", "source", "license", "byte_size",
                                            "created_at"}));
  EXPECT_TRUE(meta.find("byte_size")->is_uint());
  // The time is not known in advance, so its shape is matched instead of its value.
  EXPECT_TRUE(test_support::full_match(meta.find("created_at")->as_string(),
                                       R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))
      << first.text;
  // Again: the same record.
  EXPECT_EQ(call("upload_asset", upload).text, first.text);
  // Sorted as text, "10" would come before "2"; the list below must give 2 first, then 10.
  auto other = apps::testing::svg_upload("logo", 10);
  json::Value v10;
  codec::to_value(other, v10);
  ASSERT_FALSE(call("upload_asset", json::to_string(v10)).is_error);
  auto listed = call("list_assets");
  ASSERT_EQ(listed.value().items().size(), 2u);
  EXPECT_EQ(listed.value().items()[0].find("version")->as_uint(), 2u);
  EXPECT_EQ(listed.value().items()[1].find("version")->as_uint(), 10u);
  // Reading the asset gives the same text as registering it, with the creation time unchanged.
  EXPECT_EQ(call("get_asset", R"({"id":"logo","version":2})").text, first.text);

  // The same id and version with other content. A registered version is not overwritten: the call
  // fails with a conflict.
  auto conflicting = apps::testing::svg_upload("logo", 2, "blue");
  json::Value vc;
  codec::to_value(conflicting, vc);
  EXPECT_EQ(call("upload_asset", json::to_string(vc)).error_id(), "ASSET_REGISTER_VERSION_CONFLICT");
  // The id exists but this version does not, and the message names both.
  auto missing = call("get_asset", R"({"id":"logo","version":3})");
  EXPECT_EQ(missing.error_id(), "MCP_GET_ASSET_NOT_FOUND");
  EXPECT_EQ(missing.value().find("code")->as_string(), "not_found");
  EXPECT_EQ(missing.value().find("message")->as_string(), "자산 ID logo의 3판을 찾지 못했습니다. list_assets에서 판을 확인해 다시 조회하세요.");
  EXPECT_EQ(call("get_asset", R"({"id":"builtin-x","version":1})").error_id(), "MCP_GET_ASSET_NOT_FOUND");
  // Missing members are refused while the arguments are read, before the tool runs, so the answer
  // is a plain text and not an error object with an id.
  EXPECT_TRUE(call("upload_asset", R"({"id":"x"})").text.starts_with("failed to deserialize parameters:"));
}

TEST_F(AppTools, DevicesAreApprovedListedAndRevoked) {
  device("dev-1", "token-1", "2026-01-01T00:00:00Z");
  // Belongs to another account: it must stay out of the list, and revoking it must fail below.
  device("dev-other", "token-2", "2026-01-01T00:00:00Z", "acct-other");
  auto listed = call("list_devices");
  ASSERT_FALSE(listed.is_error) << listed.text;
  EXPECT_EQ(listed.text, R"([{"id":"dev-1","name":"name-dev-1","created_at":"2026-01-01T00:00:00Z","last_seen_at":null,"connected":false,"revoked":false}])");

  // A pending pairing, approved by its code written with blanks and hyphens.
  orch::PendingPairing pending{"My laptop", "123456", std::nullopt, 4102444800};
  {
    json::Value v;
    codec::to_value(pending, v);
    (*orch::pairings(*state).lock())->emplace("device-code", std::move(v));
  }
  // A wrong code fails and leaves the pending entry as it was, so the right code still works
  // afterwards.
  EXPECT_EQ(call("approve_device", R"({"code":"000000"})").error_id(), "CONN_PAIR_APPROVE_CODE_NOT_FOUND");
  auto approved = call("approve_device", R"({"code":" 123-456\u3000"})");
  ASSERT_FALSE(approved.is_error) << approved.text;
  const std::string new_id(approved.value().find("device_id")->as_string());
  // The text form of a UUID has 36 characters, and the one at index 14 is the version digit, here
  // 4 for a random UUID.
  EXPECT_EQ(new_id.size(), 36u);
  EXPECT_EQ(new_id[14], '4');
  EXPECT_EQ(approved.value().find("device_name")->as_string(), "My laptop");
  {
    // The table and then the database are locked, in the same order as in approve_pairing. Both
    // locks end with the block, before the next tool call needs the database.
    auto table = orch::pairings(*state).lock();
    auto entry = codec::from_value<orch::PendingPairing>((**table)["device-code"]);
    ASSERT_TRUE(entry.ok());
    ASSERT_TRUE(entry->approval.has_value());
    EXPECT_EQ(entry->approval->device_id, new_id);
    // 43 characters is the length of 32 bytes in base64 without padding: 256 bits / 6 bits,
    // rounded up.
    EXPECT_EQ(entry->approval->token.size(), 43u);
    auto db = orch::lock_database(*state);
    // Ties the two halves together: the row of the new device must hold the hash of the very token
    // kept in the pending entry.
    EXPECT_EQ(orch::testing::count(**db, "SELECT count(*) FROM devices WHERE id=?1 AND token_sha256=?2",
                                   {new_id, orch::sha256_hex(entry->approval->token)}),
              1);
  }
  // The first device and the newly approved one; the other account's device is still not counted.
  EXPECT_EQ(call("list_devices").value().items().size(), 2u);

  EXPECT_EQ(call("revoke_device", R"({"device_id":"dev-1"})").text, R"({"revoked":true})");
  // Revoking again gives the same answer, so an agent can repeat the call without an error.
  EXPECT_EQ(call("revoke_device", R"({"device_id":"dev-1"})").text, R"({"revoked":true})");
  auto foreign = call("revoke_device", R"({"device_id":"dev-other"})");
  // A device of another account is answered as not found, so the reply does not reveal that it
  // exists.
  EXPECT_EQ(foreign.error_id(), "MCP_REVOKE_DEVICE_NOT_FOUND");
  EXPECT_EQ(foreign.value().find("message")->as_string(),
            "기기 ID dev-other: 연결된 기기를 찾지 못했습니다. list_devices에서 기기 ID를 확인하세요.");
  // A revoked device stays in the list, marked as such. The text is searched, not compared whole,
  // because the new device's id and time vary.
  EXPECT_TRUE(call("list_devices").text.find(R"("id":"dev-1","name":"name-dev-1","created_at":"2026-01-01T00:00:00Z","last_seen_at":null,"connected":false,"revoked":true)") != std::string::npos);
}

// Covers blanks at the ends and inside, hyphens, lower case and blanks outside ASCII.
TEST(PairingCode, IsNormalisedWithoutBlanksAndHyphensInUpperCase) {
  EXPECT_EQ(normalize_pairing_code(" 12-34 56 "), "123456");
  // The escape takes exactly four hex digits, so the "c" after it is a letter of the code and not
  // part of the no-break space.
  EXPECT_EQ(normalize_pairing_code("ab\u00a0c-d"), "ABCD");
  // A code made of nothing but a line separator becomes empty.
  EXPECT_EQ(normalize_pairing_code("\u2028"), "");
}

}  // namespace
}  // namespace qv::mcp_tools
