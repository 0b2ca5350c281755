/*
 * Opens SQLite handles from option flags and gives each successful one a single owner, which
 * closes it on drop and hands it over by nulling the source.
 */
#include "platform/sql/connection.h"

#include <sqlite3.h>

#include "platform/sql/internal.h"

namespace qv::sql {

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (db_ != nullptr) {
    // The v2 close also succeeds while statements are unfinalized; SQLite then frees the
    // connection once the last of them is gone.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool Connection::autocommit() const { return db_ == nullptr || sqlite3_get_autocommit(db_) != 0; }

Result<Connection, DbError> Connection::open(const std::string& path, const OpenOptions& options) {
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (!options.read_only && options.create) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  flags |= options.no_mutex ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails, so its message is read before that
    // handle is closed.
    DbError e = db ? detail::failure(db, rc) : DbError{DbErrorKind::SqliteFailure, result_code_text(rc), rc};
    if (db) sqlite3_close_v2(db);
    return Err(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Result<Connection, DbError> Connection::open_in_memory() { return open(":memory:"); }

}  // namespace qv::sql
