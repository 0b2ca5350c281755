#pragma once
// Shared inside the statement layer only.

#include <sqlite3.h>

#include "platform/sql/error.h"

namespace qv::sql::detail {

// `sqlite_failure` for result code `code` on connection `db`: SQLite's message for the connection's
// last failure, or the code's description when SQLite has none.
inline DbError failure(sqlite3* db, int code) {
  DbError e;
  e.kind = DbErrorKind::SqliteFailure;
  e.code = code;
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) {
    e.code = sqlite3_extended_errcode(db);
    const char* msg = sqlite3_errmsg(db);
    e.text = msg ? msg : "";
  } else {
    e.text = result_code_text(code);
  }
  return e;
}

}  // namespace qv::sql::detail
