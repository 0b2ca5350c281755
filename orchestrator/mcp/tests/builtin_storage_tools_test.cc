/*
 * Checks how the storage tools behave for a built-in app, using a "weather" declaration that the
 * fixture registers before each test. One test walks a single chain of write, read, move and reset
 * calls, where the revision taken from one answer is the argument of a later call, so its steps
 * can't be reordered freely. The other runs a table of calls whose names or values don't fit the
 * declaration and compares the coded errors. Both go through the same `call` helper and read the
 * outcome as JSON text.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/testing/local_server.h"

namespace qv::mcp_tools {
namespace {

using testing::Outcome;
using testing::ToolsFixture;

// Builds the JSON text of one storage entry by concatenation. Nothing is escaped, so id and key
// must hold no quotes or backslashes. `default_value` is pasted in as raw JSON: an object goes in
// as it is, while an empty markdown default has to bring its own quotes.
std::string entry(const std::string& id, const std::string& key, const std::string& kind, bool collection,
                  const std::string& default_value) {
  // Only a json entry gets a "schema" member. For "md" that piece is empty, and the quote that
  // closes the kind is followed directly by ,"default".
  return R"({"id":")" + id + R"(","key":")" + key + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":")" + kind + "\"" +
         (kind == "json" ? R"(,"schema":{"type":"object","properties":{"theme":{"type":"string"}}})" : "") +
         R"(,"default":)" + default_value + R"(,"label":"L","presentation":"hidden"})";
}

// The built-in "weather" registered a json entry "prefs", a workspace-bound json entry "city" and a
// markdown collection "notes".
class BuiltinStorageTools : public ToolsFixture {
 protected:
  // The base set-up runs first, since the registration and the workspace below both go into the
  // inherited `state`.
  void SetUp() override {
    ToolsFixture::SetUp();
    auto storage = codec::from_text<def::StorageDecl>(
        "{\"entries\":[" + entry("prefs", "prefs", "json", false, R"({"theme":"light"})") + "," +
        entry("city", "city/{workspace_id}", "json", false, "{}") + "," + entry("notes", "notes", "md", true, "\"\"") +
        "]}");
    // A fatal assertion, because the next statement dereferences `storage`. A fatal failure here
    // also keeps gtest from running the test body.
    ASSERT_TRUE(storage.ok()) << storage.error().rendered();
    ASSERT_TRUE(apps::register_builtin_runtime_specs(*state, {apps::BuiltinRuntimeSpec{"weather", 1, *storage, {}}}).ok());
    // The principal in the key template test names this workspace, so "city/{workspace_id}"
    // becomes "city/w1".
    qv::test_support::add_workspace(*state, "w1");
  }
  // Gives the answer's revision, or an empty string when the member is absent or not a string, as
  // in the {"revision":null} of a reset. `v` is a named local because `r` points into it.
  std::string revision(const Outcome& out) {
    const json::Value v = out.value();
    const json::Value* r = v.find("revision");
    return r && r->is_string() ? std::string(r->as_string()) : std::string();
  }
};

// Follows two values through their life: "prefs" is written, read and reset, and a document is
// written as notes/a, moved to notes/b and reset there. Each reset or move passes the revision
// that the latest change of that same value returned.
TEST_F(BuiltinStorageTools, EntriesAndDocumentsAreNamedByIdOrKey) {
  // A fixed entry by key, then by id.
  Outcome written = call("write_app_storage", R"({"app_id":"weather","key":"prefs","content":{"theme":"dark"}})");
  ASSERT_FALSE(written.is_error) << written.text;
  // Comparing the whole text also fixes the order of the members, and shows that the read returns
  // the same revision as the write.
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","entry_id":"prefs"})").text,
            R"({"kind":"json","content":{"theme":"dark"},"revision":")" + revision(written) + R"(","exists":true})");
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","key":"prefs"})").text,
            call("read_app_storage", R"({"app_id":"weather","entry_id":"prefs"})").text);

  // The key template takes the header's workspace.
  const orch::McpPrincipal in_w1{std::nullopt, "w1"};
  Outcome city = call("write_app_storage", R"({"app_id":"weather","key":"city/{workspace_id}","content":{"theme":"x"}})", in_w1);
  ASSERT_FALSE(city.is_error) << city.text;
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","key":"city/w1"})", in_w1).value()["content"]["theme"].as_string(),
            "x");

  // A document by its whole key, and by its collection and name.
  Outcome doc = call("write_app_storage", R"({"app_id":"weather","key":"notes/a","content":"# A"})");
  ASSERT_FALSE(doc.is_error) << doc.text;
  const std::string by_key = call("read_app_storage", R"({"app_id":"weather","key":"notes/a"})").text;
  EXPECT_EQ(by_key, R"({"kind":"md","content":"# A","revision":")" + revision(doc) + R"(","exists":true})");
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","entry_id":"notes","doc":"a"})").text, by_key);

  // The move names the collection by entry_id and gives both document names without the "notes/"
  // prefix. Its answer carries a revision too, which the reset of notes/b uses.
  Outcome moved = call("move_app_storage", R"({"app_id":"weather","entry_id":"notes","from_doc":"a","to_doc":"b","expected_revision":")" +
                                               revision(doc) + "\"}");
  ASSERT_FALSE(moved.is_error) << moved.text;
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","key":"notes/b"})").value()["content"].as_string(), "# A");

  EXPECT_EQ(call("reset_app_storage", R"({"app_id":"weather","key":"notes/b","expected_revision":")" + revision(moved) + "\"}").text,
            R"({"revision":null})");
  // The revision of the first write still fits, as nothing has changed "prefs" since.
  EXPECT_EQ(call("reset_app_storage", R"({"app_id":"weather","entry_id":"prefs","expected_revision":")" + revision(written) + "\"}").text,
            R"({"revision":null})");
  // After a reset the read succeeds and gives the declared default, {"theme":"light"}, with a null
  // revision and exists false. A collection document that isn't there is an error instead, as the
  // notes/missing row of the next test shows.
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","key":"prefs"})").text,
            R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");
}

// Each row pairs a call with its error id, and the ids differ by tool even for the same mistake: a
// doc given for the fixed entry "prefs" has one id for read, one for write and one for reset.
TEST_F(BuiltinStorageTools, NamesThatFitNoEntryAreRefusedBeforeTheStore) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* id;
    // Null where the row checks the id alone.
    const char* message;
  } cases[] = {
      {"read_app_storage", R"({"app_id":"weather"})", "STORAGE_MCP_ENTRY_REQUIRED",
       "저장소 읽기 요청은 entry_id 하나만 받습니다. key를 빼고 entry_id만 지정해 다시 요청하세요."},
      {"write_app_storage", R"({"app_id":"weather","content":1})", "STORAGE_MCP_ENTRY_REQUIRED", nullptr},
      {"read_app_storage", R"({"app_id":"weather","key":"nope"})", "STORAGE_MCP_KEY_INVALID",
       "앱에서 저장 키를 찾지 못했습니다: nope. 선언된 항목 키를 확인해 다시 요청하세요."},
      {"read_app_storage", R"({"app_id":"weather","entry_id":"prefs","key":"notes"})", "STORAGE_MCP_KEY_INVALID", nullptr},
      {"read_app_storage", R"({"app_id":"weather","entry_id":"prefs","doc":"x"})", "STORAGE_MCP_READ_DOCUMENT_NAME_NOT_ALLOWED",
       "저장 항목 prefs: 문서 모음이 아닙니다. MCP 읽기 요청에서 doc을 빼세요."},
      {"write_app_storage", R"({"app_id":"weather","entry_id":"prefs","doc":"x","content":1})",
       "STORAGE_MCP_WRITE_DOCUMENT_NAME_NOT_ALLOWED", nullptr},
      {"reset_app_storage", R"({"app_id":"weather","entry_id":"prefs","doc":"x"})",
       "STORAGE_MCP_RESET_DOCUMENT_NAME_NOT_ALLOWED", nullptr},
      {"read_app_storage", R"({"app_id":"weather","entry_id":"notes"})", "STORAGE_DOCUMENT_NAME_REQUIRED", nullptr},
      {"read_app_storage", R"({"app_id":"weather","entry_id":"notes","doc":"a//b"})", "STORAGE_DOCUMENT_NAME_INVALID", nullptr},
      {"read_app_storage", R"({"app_id":"weather","entry_id":"notes","doc":"missing"})", "STORAGE_VALUE_NOT_FOUND",
       "저장된 값을 찾을 수 없습니다: notes/missing. 항목을 먼저 저장하거나 선언된 키를 확인하세요."},
      {"reset_app_storage", R"({"app_id":"weather","key":"notes/a"})", "STORAGE_MCP_RESET_REVISION_REQUIRED",
       "저장 항목 notes/a 초기화에는 expected_revision이 필요합니다. 값을 다시 읽고 revision을 함께 보내세요."},
      {"reset_app_storage", R"({"app_id":"weather","entry_id":"notes","doc":"a"})", "STORAGE_MCP_RESET_REVISION_REQUIRED", nullptr},
      {"move_app_storage", R"({"app_id":"weather","entry_id":"prefs","from_doc":"a","to_doc":"b","expected_revision":"r"})",
       "STORAGE_COLLECTION_MOVE_REQUIRED", nullptr},
      {"write_app_storage", R"({"app_id":"weather","key":"prefs","kind":"md","content":"x"})", "STORAGE_APP_VALUE_KIND_MISMATCH",
       nullptr},
  };
  for (const Case& c : cases) {
    Outcome out = call(c.tool, c.arguments);
    EXPECT_EQ(out.error_id(), c.id) << c.tool << " " << c.arguments << " " << out.text;
    if (c.message) EXPECT_EQ(out.value()["message"].as_string(), c.message);
  }
  // Two rows try to write to "prefs", one with a doc and one with the kind md. That it still
  // doesn't exist shows that neither refused call stored a value.
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"weather","key":"prefs"})").value()["exists"].as_bool(), false);
}

}  // namespace
}  // namespace qv::mcp_tools
