#pragma once
// A server state on a real database file with one registry app whose storage declares a json
// entry, an md entry, a workspace-scoped entry and a collection.

#include <gtest/gtest.h>

#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/testing/local_server.h"
#include "platform/json/reader.h"

namespace qv::storage::testing {

inline std::string storage_entry(const std::string& id, const std::string& key, const std::string& kind,
                                 bool collection = false, const std::string& default_value = "null") {
  std::string schema = kind == "json" ? R"(,"schema":{"type":"object","additionalProperties":{"type":"number"}})" : "";
  return R"({"id":")" + id + R"(","key":")" + key + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":")" + kind + "\"" + schema + R"(,"default":)" + default_value +
         R"(,"label":"L","presentation":"settings"})";
}

inline std::string notes_definition() {
  return R"({"id":"notes","name":"Notes","requires":{"blocks":40},"storage":{"entries":[)" +
         storage_entry("prefs", "prefs", "json", false, R"({"theme":"light"})") + "," +
         storage_entry("readme", "readme", "md") + "," + storage_entry("ws", "ws/{workspace_id}", "json") + "," +
         storage_entry("docs", "docs", "md", true) + R"(]},"ui":{"type":"text","value":"hi"}})";
}

class StorageFixture : public orch::testing::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    registry_app("notes", 1, notes_definition());
    qv::test_support::add_workspace(*state, "w1");
    // A workspace of another account with no device: the local server writes neither.
    other_account("other");
    sql_run("INSERT INTO workspaces VALUES('w9','other','{}','t')");
  }
  StorageAddress at(std::optional<std::string> workspace = std::nullopt) {
    return StorageAddress{account, "notes", std::move(workspace)};
  }
  static json::Value obj(std::string_view text) { return *json::parse(text); }
};

}  // namespace qv::storage::testing
