#pragma once
// Real database files in temporary folders, built at a chosen schema version, and the sqlite3
// command-line tool as an outside check.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orchestrator/db/schema.h"
#include "platform/sql/statement.h"
#include "platform/sql/tests/test_db.h"
#include "platform/testing/line_program.h"

namespace qv::orch::testing {

using sql::testing::TempFolder;

// Output of the sqlite3 tool run on `file` with one command (its errors included).
inline std::string sqlite3_cli(const std::string& file, const std::string& command) {
  test_support::ProgramOptions options;
  options.errors_with_output = true;
  options.text_only = true;
  return test_support::run_program({"sqlite3", file, command}, {}, options).text;
}

// A connection to a new file with foreign keys on, migrated up to `version`.
inline sql::Connection database_at(const std::string& file, std::int64_t version) {
  auto db = sql::Connection::open(file);
  EXPECT_TRUE(db.ok());
  sql::Connection c = std::move(db).value();
  EXPECT_TRUE(sql::execute_batch(c, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON").ok());
  auto r = migrate_schema_to(c, version);
  EXPECT_TRUE(r.ok()) << r.error().text;
  return c;
}

inline std::int64_t user_version(sql::Connection& db) {
  return *sql::pragma_value(db, "user_version", sql::read_i64_0);
}

inline std::int64_t count(sql::Connection& db, const std::string& sql, sql::Params p = {}) {
  auto r = sql::query_row(db, sql, p, sql::read_i64_0);
  EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error().text);
  return r.ok() ? *r : -1;
}

inline void exec(sql::Connection& db, const std::string& sql, sql::Params p = {}) {
  auto r = sql::execute(db, sql, p);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text;
}

inline bool table_exists(sql::Connection& db, const std::string& name) {
  return count(db, "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name=?1", {name}) == 1;
}

inline std::string principal_account(sql::Connection& db) {
  return *sql::query_row(db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
}

// A registry definition text whose storage declares the given entries (JSON array text).
inline std::string definition_with_storage(const std::string& id, const std::string& entries) {
  return R"({"id":")" + id + R"(","name":"N","requires":{"blocks":40},"storage":{"entries":)" + entries +
         R"(},"ui":{"type":"text","value":"hi"}})";
}

inline std::string entry(const std::string& id, const std::string& key, bool collection = false) {
  return R"({"id":")" + id + R"(","key":")" + key + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":"json","default":null,"label":"L","presentation":"settings"})";
}

}  // namespace qv::orch::testing
