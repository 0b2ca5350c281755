/*
 * Checks how worker secrets are set, listed, read back and deleted, using the fixture's database.
 * The cases of the first test share that database, so the rows left at the end also show that
 * refused values were not stored. Raw column values are read beside the public functions to prove
 * that the text at rest is sealed.
 */
#include "orchestrator/workers/worker_secrets.h"

#include <gtest/gtest.h>

#include "orchestrator/workers/tests/worker_fixture.h"
#include "platform/sql/statement.h"

namespace qv::workers {
namespace {

// Publishes `calc` before each test; its declaration names the secrets `token` and `key`, which
// the tests rely on.
class WorkerSecrets : public testing::WorkerFixture {
 protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    calc("print('{}')");
  }
  // Reads the column as it is stored, without opening the seal. The database lock is released on
  // return, so a caller can take it afterwards. A failed query gives an empty list, which the size
  // check in the test then catches.
  std::vector<std::string> stored_values() {
    auto db = orch::lock_database(*state);
    auto rows = sql::collect_rows(**db, "SELECT value FROM app_secrets", {}, sql::read_text0);
    return rows ? *rows : std::vector<std::string>{};
  }
};

TEST_F(WorkerSecrets, SetChecksInOrderAndStoresSealed) {
  // The limit counts bytes, not characters: 5462 characters of 3 bytes each make 16386, two over
  // 16384, while 5461 would still fit.
  std::string korean;
  for (int i = 0; i < 5462; ++i) korean += "값";  // 16386 bytes
  struct Case {
    const char* name;
    const char* app;
    const char* secret;
    std::string value;
    const char* error;  // nullptr: stored
  };
  // The order matters: the two accepted cases write the same secret, so the second value is the
  // one left at the end. The case that is both undeclared and empty fixes which of the two errors
  // comes first.
  const Case cases[] = {
      {"limit exactly", "calc", "token", std::string(16384, 'x'), nullptr},
      {"one byte over", "calc", "token", std::string(16385, 'x'), "WORKER_SECRET_TOO_LARGE"},
      {"korean over by bytes", "calc", "token", korean, "WORKER_SECRET_TOO_LARGE"},
      {"env reference at start", "calc", "token", "${env:HOME}", "WORKER_SECRET_ENV_REFERENCE_FORBIDDEN"},
      {"env reference inside", "calc", "token", "ab${env:X}cd", "WORKER_SECRET_ENV_REFERENCE_FORBIDDEN"},
      {"dollar and env apart", "calc", "token", "$env:X and {env:", nullptr},
      {"empty", "calc", "token", "", "WORKER_SECRET_EMPTY"},
      {"undeclared before empty", "calc", "other", "", "WORKER_SECRET_NOT_DECLARED"},
      {"app without worker", "plain", "token", "v", "WORKER_DEFINITION_MISSING"},
      {"unknown app", "nope", "token", "v", "WORKER_APP_NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = set_worker_secret(*state, account, c.app, c.secret, c.value);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ((*r)["configured"], json::Value(true));
      EXPECT_EQ((*r)["secret_id"], json::Value(c.secret));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().id, c.error);
      // The message must not repeat the secret, so its first 8 bytes are searched for. An empty
      // string would be found in any text; a control character stands in for it.
      EXPECT_EQ(r.error().message.find(c.value.empty() ? "\x01" : c.value.substr(0, 8)), std::string::npos);
      if (std::string(c.error) == "WORKER_SECRET_TOO_LARGE") {
        EXPECT_NE(r.error().message.find("16KB"), std::string::npos);
      }
    }
  }
  auto values = stored_values();
  ASSERT_EQ(values.size(), 1u);  // one row, the later value
  EXPECT_EQ(values[0].rfind(kSealedPrefix, 0), 0u);
  EXPECT_EQ(values[0].find("$env"), std::string::npos);
  // Taken after `stored_values` has let go of its own lock.
  auto db = orch::lock_database(*state);
  auto opened = read_worker_secret(**db, *state, account, "calc", "token");
  ASSERT_TRUE(opened);
  // The first star opens the result, the second the optional, which is empty when no secret is
  // stored.
  EXPECT_EQ(**opened, "$env:X and {env:");
}

TEST_F(WorkerSecrets, ListAndDelete) {
  ASSERT_TRUE(set_worker_secret(*state, account, "calc", "key", "k1"));
  auto listed = list_worker_secrets(*state, account, "calc");
  ASSERT_TRUE(listed) << listed.error().message;
  auto text = json::to_string(*listed);
  EXPECT_EQ(text.find("k1"), std::string::npos);
  // A declared secret that was never set is still listed, as not configured and with a null time.
  EXPECT_EQ((*listed)["secrets"][0], obj(R"({"id":"token","description":"API token","configured":false,"updated_at":null})"));
  EXPECT_EQ((*listed)["secrets"][1]["id"], json::Value("key"));
  // A declaration without a description is listed with null rather than with the member left out.
  EXPECT_EQ((*listed)["secrets"][1]["description"], json::Value());
  EXPECT_EQ((*listed)["secrets"][1]["configured"], json::Value(true));
  EXPECT_TRUE((*listed)["secrets"][1]["updated_at"].is_string());

  // Removed from the declaration: not listed, its row still deletable.
  calc("print('{}')", R"(,"timeout_secs":5)");
  // The version rewritten in place, which no publication does: the declaration changes, the rows stay.
  sql_run("DELETE FROM app_versions WHERE app_id='calc'");
  sql_run("INSERT INTO app_versions VALUES('calc',1,?1,'v1','agent')",
          {std::string(R"({"id":"calc","name":"N","requires":{"blocks":40,"modules":{"worker":1}},"worker":{"runtime":"python3","code":"x"},"ui":{"type":"text","value":"hi"}})")});
  auto none = list_worker_secrets(*state, account, "calc");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, obj(R"({"app_id":"calc","secrets":[]})"));
  // Deleting does not depend on the declaration, so a row whose secret is no longer declared can
  // still be removed.
  auto deleted = delete_worker_secret(*state, account, "calc", "key");
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(*deleted);
  // Nothing to delete is a plain false, not an error; the same holds for an unknown app.
  EXPECT_FALSE(*delete_worker_secret(*state, account, "calc", "key"));
  EXPECT_FALSE(*delete_worker_secret(*state, account, "nope", "key"));
}

TEST_F(WorkerSecrets, KeyFileBesideTheDatabase) {
  // Storing a secret comes first, since sealing it needs the key file to be there.
  ASSERT_TRUE(set_worker_secret(*state, account, "calc", "token", "t"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "worker-secrets.key"));
}

}  // namespace
}  // namespace qv::workers
