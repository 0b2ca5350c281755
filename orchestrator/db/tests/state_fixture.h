#pragma once
// A server state on a real database file in a temporary folder, with helpers that fill its tables.

#include <gtest/gtest.h>

#include "orchestrator/db/state.h"
#include "orchestrator/db/tests/db_fixture.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/testing/server_rows.h"

namespace qv::orch::testing {

class StateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = open_orchestrator_state(dir.path() / "local-orchestrator.db", "local-token");
    ASSERT_TRUE(s.ok()) << s.error();
    state = std::move(s).value();
    auto db = lock_database(*state);
    account = principal_account(**db);
  }
  // Runs `sql` with the lock held.
  void sql_run(const std::string& sql, sql::Params p = {}) {
    auto db = lock_database(*state);
    ASSERT_TRUE(db.ok());
    exec(**db, sql, p);
  }
  // A device whose token the test knows, of any account (made when missing).
  void device(const std::string& id, const std::string& token, const std::string& created = "2026-01-01T00:00:00Z",
              std::optional<std::string> account_id = std::nullopt, bool revoked = false) {
    auto db = lock_database(*state);
    ASSERT_TRUE(db.ok());
    test_support::add_device(**db, {.id = id, .token = token, .account_id = account_id.value_or(account),
                                    .created_at = created,
                                    .revoked_at = revoked ? std::optional<std::string>("2026-02-01T00:00:00Z")
                                                          : std::nullopt});
  }
  // An account beside the principal's.
  void other_account(const std::string& id) {
    auto db = lock_database(*state);
    ASSERT_TRUE(db.ok());
    test_support::add_account(**db, id);
  }
  // An app row as a test needs it (any current version, deleted, installed, a name apart from the
  // definition's): a publication writes only what it checked.
  void registry_app(const std::string& id, std::int64_t current, const std::string& definition,
                    std::optional<std::string> installation = std::nullopt, bool deleted = false) {
    sql_run("INSERT INTO apps(id,name,current_version,created_at,updated_at,deleted_at,installation_json) "
            "VALUES(?1,?2,?3,'c','u',?4,?5)",
            {id, "Name " + id, current, deleted ? std::optional<std::string>("d") : std::nullopt, installation});
    sql_run("INSERT OR IGNORE INTO app_versions VALUES(?1,1,?2,'v1','agent')", {id, definition});
  }
  static std::string definition(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"N","description":"about )" + id +
           R"(","requires":{"blocks":40},"ui":{"type":"text","value":"hi"})" + extra + "}";
  }

  TempFolder dir;
  StateHandle state;
  std::string account;
};

}  // namespace qv::orch::testing
