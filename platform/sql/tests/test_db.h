#pragma once
// A real SQLite file in a fresh temporary folder, removed with the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sql/connection.h"
#include "platform/sql/statement.h"
#include "platform/testing/temp_dir.h"

namespace qv::sql::testing {

class TempFolder {
 public:
  const std::filesystem::path& path() const { return dir_.path; }
  std::string file(const std::string& name) const { return (dir_.path / name).string(); }

 private:
  test_support::TempDir dir_{"qv-sql"};
};

inline Connection open_file(const std::string& path) {
  auto c = Connection::open(path);
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

inline void run(Connection& db, std::string_view sql) {
  auto r = execute_batch(db, sql);
  ASSERT_TRUE(r.ok()) << r.error().text;
}

}  // namespace qv::sql::testing
