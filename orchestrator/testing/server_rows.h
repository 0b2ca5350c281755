#pragma once
// The two kinds of server rows tests need that the server itself never writes the way a test wants them:
// accounts beside the server's own principal (the server makes only that one), and devices whose token the
// test knows (a paired device gets a token of its own). Every other row a test needs goes in through the
// server's own writers (see local_server.h). Header only: tests of the database library use it too.
//
//   auto db = orch::lock_database(state);
//   test_support::add_account(**db, "acct-other");
//   test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = "acct-other"});

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/db/utilities.h"
#include "platform/sql/statement.h"

namespace qv::test_support {

// An account named `id` (kept when it exists).
inline void add_account(sql::Connection& db, std::string_view id, std::string_view display_name = "other") {
  auto r = sql::execute(db, "INSERT OR IGNORE INTO accounts(id,display_name,created_at) VALUES(?1,?2,?3)",
                        {std::string(id), std::string(display_name), std::string("2026-01-01T00:00:00Z")});
  EXPECT_TRUE(r) << "account " << id << ": " << (r ? "" : r.error().text);
}

struct TestDevice {
  std::string id = {};
  std::string token = {};
  // The server's own principal's account when none.
  std::optional<std::string> account_id = std::nullopt;
  std::string name = {};  // "name-<id>" when empty
  std::string created_at = "2026-01-01T00:00:00Z";
  std::optional<std::string> revoked_at = std::nullopt;
  std::optional<std::string> last_seen_at = std::nullopt;
};

// The account of the server's own principal.
inline std::string principal_account(sql::Connection& db) {
  auto r = sql::query_row(db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  return r ? *r : std::string();
}

// The device, of an account that is made when missing.
inline void add_device(sql::Connection& db, const TestDevice& device) {
  const std::string account = device.account_id ? *device.account_id : principal_account(db);
  add_account(db, account);
  auto r = sql::execute(db,
                        "INSERT INTO devices(id,name,account_id,token_sha256,created_at,revoked_at,last_seen_at) "
                        "VALUES(?1,?2,?3,?4,?5,?6,?7)",
                        {device.id, device.name.empty() ? "name-" + device.id : device.name, account,
                         orch::sha256_hex(device.token), device.created_at, device.revoked_at, device.last_seen_at});
  EXPECT_TRUE(r) << "device " << device.id << ": " << (r ? "" : r.error().text);
}

}  // namespace qv::test_support
