#pragma once
// The current result row of a statement, read column by column with typed reads that convert
// nothing between SQLite's storage classes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sql/error.h"
#include "platform/sql/value.h"

struct sqlite3_stmt;

namespace qv::sql {

class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  // "Null", "Integer", "Real", "Text" or "Blob"; the index must be valid.
  std::string_view class_name(int index) const;
  std::string column_name(int index) const;

  Result<std::string, DbError> text(int index) const;
  Result<std::optional<std::string>, DbError> opt_text(int index) const;
  Result<bool, DbError> boolean(int index) const;
  Result<std::uint32_t, DbError> u32(int index) const;
  Result<std::optional<std::uint32_t>, DbError> opt_u32(int index) const;
  Result<std::int64_t, DbError> i64(int index) const;
  Result<Bytes, DbError> bytes(int index) const;
  Result<std::optional<Bytes>, DbError> opt_bytes(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  // Checks the index, then that the storage class is one of `accepted` (bit i = class i, SQLite's
  // numbering). Returns the class.
  Result<int, DbError> check(int index, unsigned accepted) const;
  sqlite3_stmt* stmt_;
};

}  // namespace qv::sql
