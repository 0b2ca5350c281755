#include <gtest/gtest.h>

#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_run.h"
#include "platform/testing/fixture_start.h"

namespace qv::mcp_tools {
namespace {

using testing::ToolsFixture;

std::string entry(const std::string& id, const std::string& key, const std::string& kind, bool collection,
                  const std::string& default_value = "null") {
  return R"({"id":")" + id + R"(","key":")" + key + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":")" + kind + "\"" +
         (kind == "json" ? R"(,"schema":{"type":"object","properties":{"theme":{"type":"string"}}})" : "") +
         R"(,"default":)" + default_value + R"(,"label":"L","presentation":"settings"})";
}

// The app "notes": a json entry "prefs", a workspace-scoped entry "ws" and a markdown collection "docs".
class StorageTools : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    registry_app("notes", 1,
                 R"({"id":"notes","name":"Notes","requires":{"blocks":40},"storage":{"entries":[)" +
                     entry("prefs", "prefs", "json", false, R"({"theme":"light"})") + "," +
                     entry("ws", "ws/{workspace_id}", "json", false) + "," + entry("docs", "docs", "md", true) +
                     R"(]},"ui":{"type":"text","value":"hi"}})");
    qv::test_support::add_workspace(*state, "w1");
  }
  std::string revision_of(const testing::Outcome& out) { return std::string(out.value().find("revision")->as_string()); }
};

TEST_F(StorageTools, FixedEntriesAreWrittenByRevision) {
  auto fresh = call("read_app_storage", R"({"app_id":"notes","entry_id":"prefs"})");
  ASSERT_FALSE(fresh.is_error) << fresh.text;
  EXPECT_EQ(fresh.text, R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");

  auto written = call("write_app_storage", R"({"app_id":"notes","entry_id":"prefs","content":{"theme":"dark"}})");
  ASSERT_FALSE(written.is_error) << written.text;
  const std::string rev = revision_of(written);
  auto stale = call("write_app_storage", R"({"app_id":"notes","entry_id":"prefs","content":{"theme":"x"}})");
  EXPECT_EQ(stale.error_id(), "STORAGE_ITEM_WRITE_CONFLICT");
  EXPECT_EQ(stale.value().find("code")->as_string(), "conflict");
  EXPECT_NE(stale.text.find(rev), std::string::npos) << stale.text;
  auto read = call("read_app_storage", R"({"app_id":"notes","entry_id":"prefs"})");
  EXPECT_EQ(read.text, R"({"kind":"json","content":{"theme":"dark"},"revision":")" + rev + R"(","exists":true})");

  auto listed = call("list_app_storage", R"({"app_id":"notes"})");
  ASSERT_FALSE(listed.is_error) << listed.text;
  std::vector<std::string> keys;
  const json::Value listing = listed.value();  // kept: the loop reads its members
  for (const auto& m : listing.members()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"storage", "bucket_id", "items"}));
  EXPECT_TRUE(listed.value().find("storage")->find("entries")->is_array());

  auto reset = call("reset_app_storage", R"({"app_id":"notes","entry_id":"prefs","expected_revision":")" + rev + "\"}");
  EXPECT_EQ(reset.text, R"({"revision":null})");
  // A workspace-scoped entry takes the workspace from the caller's header when no argument names one.
  auto scoped = call("write_app_storage", R"({"app_id":"notes","entry_id":"ws","content":{"theme":"a"}})",
                     orch::McpPrincipal{std::nullopt, "w1"});
  EXPECT_FALSE(scoped.is_error) << scoped.text;
  EXPECT_FALSE(call("read_app_storage", R"({"app_id":"notes","entry_id":"ws","workspace_id":"w1"})").is_error);
}

TEST_F(StorageTools, DocumentsAreWrittenListedMovedAndReset) {
  auto written = call("write_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"a","content":"# A"})");
  ASSERT_FALSE(written.is_error) << written.text;
  const std::string rev = revision_of(written);
  auto listed = call("list_app_storage", R"({"app_id":"notes","entry_id":"docs"})");
  ASSERT_FALSE(listed.is_error) << listed.text;
  EXPECT_EQ(listed.value().find("entry_id")->as_string(), "docs");
  ASSERT_EQ(listed.value().find("items")->items().size(), 1u);
  EXPECT_EQ(listed.value().find("items")->items()[0].find("doc")->as_string(), "a");
  EXPECT_EQ(listed.value().find("items")->items()[0].find("content"), nullptr);

  auto moved = call("move_app_storage",
                    R"({"app_id":"notes","entry_id":"docs","from_doc":"a","to_doc":"b","expected_revision":")" + rev + "\"}");
  ASSERT_FALSE(moved.is_error) << moved.text;
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"b"})").value().find("content")->as_string(),
            "# A");
  auto reset = call("reset_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"b","expected_revision":")" +
                                             revision_of(moved) + "\"}");
  EXPECT_FALSE(reset.is_error) << reset.text;
}

// What each change tells the account's devices, and which changes start the worker runs that watch the
// entry: writes and resets of a fixed entry do; documents, moves and refused changes do not.
TEST_F(StorageTools, ChangesAreBroadcastAndFixedEntriesStartTheirWatchRuns) {
  if (!test_support::missing_program({"python3"}).empty()) GTEST_SKIP() << "python3 is not installed";
  sql_run("UPDATE app_versions SET definition=?1 WHERE app_id='notes'",
          {R"({"id":"notes","name":"Notes","requires":{"blocks":40,"modules":{"worker":1}},"storage":{"entries":[)" +
           entry("prefs", "prefs", "json", false, R"({"theme":"light"})") + "," + entry("docs", "docs", "md", true) +
           R"(]},"worker":{"runtime":"python3","code":"import json, sys\njson.load(sys.stdin)\nprint('{}')\n",)"
           R"("actions":["go"],"watch_entries":["prefs"]},"ui":{"type":"text","value":"hi"}})"});
  auto events = state->events.subscribe();
  auto sent = [&] {
    std::vector<std::string> out;
    while (auto e = events->try_receive()) {
      const json::Value& v = e->event;
      std::string line(v.find("event")->as_string());
      if (const json::Value* changed = v.find("changed")) {
        line += " " + std::string(changed->find("item")->find("key")->as_string());
      }
      if (e->account_id != account) line += " (another account)";
      out.push_back(line);
    }
    return out;
  };
  auto watch_runs = [&] {
    auto runs = workers::worker_run_history(*state, account, "notes");
    std::size_t n = 0;
    for (const auto& r : *runs) n += r.last_trigger == "watch" ? 1 : 0;
    return n;
  };
  using V = std::vector<std::string>;

  auto written = call("write_app_storage", R"({"app_id":"notes","entry_id":"prefs","content":{"theme":"dark"}})");
  ASSERT_FALSE(written.is_error) << written.text;
  EXPECT_EQ(sent(), V{"storage.changed prefs"});
  auto stale = call("write_app_storage", R"({"app_id":"notes","entry_id":"prefs","content":{"theme":"x"}})");
  EXPECT_EQ(stale.error_id(), "STORAGE_ITEM_WRITE_CONFLICT");
  EXPECT_EQ(sent(), V{});
  auto doc = call("write_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"a","content":"# A"})");
  ASSERT_FALSE(doc.is_error) << doc.text;
  EXPECT_EQ(sent(), V{"storage.changed docs/a"});
  auto moved = call("move_app_storage", R"({"app_id":"notes","entry_id":"docs","from_doc":"a","to_doc":"b",)"
                                        R"("expected_revision":")" + revision_of(doc) + "\"}");
  ASSERT_FALSE(moved.is_error) << moved.text;
  EXPECT_EQ(sent(), V{"storage.moved"});
  auto reset = call("reset_app_storage", R"({"app_id":"notes","entry_id":"prefs","expected_revision":")" +
                                             revision_of(written) + "\"}");
  ASSERT_FALSE(reset.is_error) << reset.text;
  EXPECT_EQ(sent(), V{"storage.changed prefs"});

  // Two watch runs (the write and the reset of "prefs"), and no more once the background runs are done.
  workers::wait_for_background_runs();
  EXPECT_EQ(watch_runs(), 2u);
  EXPECT_EQ(workers::worker_run_history(*state, account, "notes")->size(), 2u);
}

TEST_F(StorageTools, ArgumentsThatDoNotFitAreRefusedBeforeTheStore) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* id;
  } cases[] = {
      {"read_app_storage", R"({"app_id":"notes"})", "STORAGE_MCP_ENTRY_REQUIRED"},
      {"read_app_storage", R"({"app_id":"notes","entry_id":"prefs","key":"prefs"})", "STORAGE_MCP_ENTRY_REQUIRED"},
      {"read_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"a//b"})", "STORAGE_DOCUMENT_NAME_INVALID"},
      {"write_app_storage", R"({"app_id":"notes","kind":"md","content":1})", "STORAGE_MCP_WRITE_KIND_NOT_ALLOWED"},
      {"write_app_storage", R"({"app_id":"notes","content":1})", "STORAGE_MCP_WRITE_ENTRY_REQUIRED"},
      {"write_app_storage", R"({"app_id":"notes","entry_id":"prefs","key":"k","content":1})",
       "STORAGE_MCP_WRITE_KEY_WITH_ENTRY"},
      {"reset_app_storage", R"({"app_id":"notes","key":"prefs"})", "STORAGE_MCP_ENTRY_REQUIRED"},
      {"reset_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"a"})", "STORAGE_MCP_RESET_REVISION_REQUIRED"},
      {"move_app_storage", R"({"app_id":"notes","entry_id":"docs","from_doc":"a//x","to_doc":"b","expected_revision":"r"})",
       "STORAGE_DOCUMENT_MOVE_NAME_INVALID"},
      {"write_app_storage", R"({"app_id":"notes","entry_id":"prefs","content":{"theme":5}})", "STORAGE_WRITE_SCHEMA_MISMATCH"},
  };
  for (const auto& c : cases) {
    auto out = call(c.tool, c.arguments);
    EXPECT_TRUE(out.is_error) << c.tool << " " << c.arguments;
    EXPECT_EQ(out.error_id(), c.id) << c.tool << " " << c.arguments << " -> " << out.text;
  }
  EXPECT_EQ(call("reset_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"a"})").value().find("message")->as_string(),
            "저장 항목 a 초기화에는 expected_revision이 필요합니다. 값을 다시 읽고 revision을 함께 보내세요.");
  // Nothing was stored by the refused calls.
  EXPECT_EQ(call("read_app_storage", R"({"app_id":"notes","entry_id":"prefs"})").value().find("exists")->as_bool(), false);
}

TEST_F(StorageTools, WorkerToolsNeedADeclaredWorker) {
  for (const char* tool : {"list_app_secrets", "get_app_worker_status", "list_worker_runs"}) {
    EXPECT_EQ(call(tool, R"({"app_id":"notes"})").error_id(), "WORKER_DEFINITION_MISSING") << tool;
    EXPECT_EQ(call(tool, R"({"app_id":"ghost"})").error_id(), "WORKER_APP_NOT_FOUND") << tool;
  }
  EXPECT_EQ(call("set_app_secret", R"({"app_id":"notes","secret_id":"s","value":"v"})").error_id(),
            "WORKER_DEFINITION_MISSING");
  EXPECT_EQ(call("invoke_app_worker", R"({"app_id":"notes","action":"go"})").error_id(), "WORKER_DEFINITION_MISSING");
  EXPECT_EQ(call("delete_app_secret", R"({"app_id":"notes","secret_id":"s"})").text, R"({"deleted":false})");
}

// An app that declares a document collection: its worker's input holds the fixed entries only (a
// collection has no one value and revision), and a collection the worker watches starts a run on a write
// or a reset of any of its documents; a move, and a collection nobody watches, start none.
TEST_F(StorageTools, AWatchedCollectionStartsRunsAndIsLeftOutOfTheInput) {
  if (!test_support::missing_program({"python3"}).empty()) GTEST_SKIP() << "python3 is not installed";
  sql_run("UPDATE app_versions SET definition=?1 WHERE app_id='notes'",
          {R"({"id":"notes","name":"Notes","requires":{"blocks":40,"modules":{"worker":1}},"storage":{"entries":[)" +
           entry("prefs", "prefs", "json", false, R"({"theme":"light"})") + "," + entry("docs", "docs", "md", true) + "," +
           entry("drafts", "drafts", "md", true) +
           R"(]},"worker":{"runtime":"python3","code":"import json, sys\nrun = json.load(sys.stdin)\n)"
           R"(print(json.dumps({'result': {'storage': sorted(run['storage']), 'revisions': sorted(run['storage_revisions']),)"
           R"( 'trigger': run['trigger']}}))\n","actions":["go"],"watch_entries":["docs"]},"ui":{"type":"text","value":"hi"}})"});
  auto ran = call("invoke_app_worker", R"({"app_id":"notes","action":"go"})");
  ASSERT_FALSE(ran.is_error) << ran.text;
  EXPECT_EQ(json::to_string(ran.value()["result"]["storage"]), R"(["prefs"])");
  EXPECT_EQ(json::to_string(ran.value()["result"]["revisions"]), R"(["prefs"])");

  auto watch_triggers = [&] {
    workers::wait_for_background_runs();
    std::size_t watched = 0;
    auto runs = workers::worker_run_history(*state, account, "notes");
    EXPECT_TRUE(runs.ok());
    for (const auto& r : *runs) {
      if (r.last_trigger != "watch") continue;
      EXPECT_EQ(r.last_ok, std::optional<bool>(true)) << r.last_error.value_or("");
      ++watched;
    }
    return watched;
  };
  auto doc = call("write_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"a","content":"# A"})");
  ASSERT_FALSE(doc.is_error) << doc.text;
  EXPECT_EQ(watch_triggers(), 1u);
  auto status = call("get_app_worker_status", R"({"app_id":"notes"})").value();
  EXPECT_EQ(status["last_trigger"].as_string(), "watch");
  EXPECT_TRUE(status["last_ok"].as_bool()) << json::to_string(status);

  ASSERT_FALSE(call("write_app_storage", R"({"app_id":"notes","entry_id":"drafts","doc":"a","content":"x"})").is_error);
  auto moved = call("move_app_storage", R"({"app_id":"notes","entry_id":"docs","from_doc":"a","to_doc":"b",)"
                                        R"("expected_revision":")" + revision_of(doc) + "\"}");
  ASSERT_FALSE(moved.is_error) << moved.text;
  EXPECT_EQ(watch_triggers(), 1u);
  auto reset = call("reset_app_storage", R"({"app_id":"notes","entry_id":"docs","doc":"b","expected_revision":")" +
                                             revision_of(moved) + "\"}");
  ASSERT_FALSE(reset.is_error) << reset.text;
  EXPECT_EQ(watch_triggers(), 2u);
}

}  // namespace
}  // namespace qv::mcp_tools
