#pragma once
// Shared inside the statement layer only.

#include <sqlite3.h>

#include <cstring>
#include <string>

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
    // A file that could not be opened, read or written: the system's reason says what ran short (no
    // descriptor left, no room, no permission), which SQLite's own text does not.
    const int primary = e.code & 0xFF;
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) {
      if (const int system = sqlite3_system_errno(db); system != 0) e.text += std::string(" (") + std::strerror(system) + ")";
    }
  } else {
    e.text = result_code_text(code);
  }
  return e;
}

}  // namespace qv::sql::detail
