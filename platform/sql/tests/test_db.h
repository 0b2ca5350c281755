#pragma once
// A real SQLite file in a fresh temporary folder, removed with the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/sql/connection.h"
#include "platform/sql/statement.h"

namespace qv::sql::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("qv-sql-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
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
