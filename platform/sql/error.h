#pragma once
// The failure value of every database operation: a fixed kind and the text that reaches users as
// an error detail.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::sql {

enum class DbErrorKind : std::uint8_t {
  SqliteFailure,
  SqlInputError,
  ParameterCountMismatch,
  NoRows,
  ExecuteReturnedRows,
  MultipleStatements,
  ColumnIndexInvalid,
  ColumnTypeMismatch,
  IntegerOutOfRange,
  TextNotUtf8,
  ConversionFailed,
  InvalidQuery,
};

struct DbError {
  DbErrorKind kind = DbErrorKind::SqliteFailure;
  std::string text;
  // SQLite's extended result code for `SqliteFailure` and `SqlInputError`, else 0.
  int code = 0;

  bool is(DbErrorKind k) const { return kind == k; }
  friend bool operator==(const DbError&, const DbError&) = default;
};

// "Error code N: <description>", the text of a failure for which SQLite gave no message.
std::string result_code_text(int extended_code);

DbError no_rows_error();
DbError invalid_query_error();
// A module's own reader failed to convert column `index` of storage class `class_name`.
DbError conversion_failed_error(std::string_view class_name, int index, std::string_view cause);

}  // namespace qv::sql
