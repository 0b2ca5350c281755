/*
 * Builds database error values and their texts; the three fixed-kind errors carry code 0 because
 * no SQLite result code lies behind them.
 */
#include "platform/sql/error.h"

#include <sqlite3.h>

namespace qv::sql {

std::string result_code_text(int extended_code) {
  std::string out = "Error code " + std::to_string(extended_code) + ": ";
  // SQLite describes a code by its primary part; a primary code it does not know has none.
  const int primary = extended_code & 0xFF;
  // Known primaries are 0 to 26 (NOTADB), ROW and DONE. For extended code 1555, 1555 & 0xFF = 19,
  // a constraint failure, so SQLite is asked for its text.
  const bool known = (primary >= 0 && primary <= SQLITE_NOTADB) || primary == SQLITE_ROW || primary == SQLITE_DONE;
  const char* desc = known ? sqlite3_errstr(extended_code) : nullptr;
  if (desc == nullptr || *desc == 0) out += "Unknown errod code";
  else out += desc;
  return out;
}

DbError no_rows_error() { return {DbErrorKind::NoRows, "Query returned no rows", 0}; }

DbError invalid_query_error() { return {DbErrorKind::InvalidQuery, "Query is not read-only", 0}; }

DbError conversion_failed_error(std::string_view class_name, int index, std::string_view cause) {
  std::string text = "Conversion error from type ";
  text += class_name;
  text += " at index: " + std::to_string(index) + ", ";
  text += cause;
  return {DbErrorKind::ConversionFailed, std::move(text), 0};
}

}  // namespace qv::sql
