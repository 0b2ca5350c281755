/*
 * Compiles SQL text, binds values, steps statements and turns SQLite's result codes into DbError
 * values. Text reaches SQLite through compile: prepare insists on exactly one statement, while
 * execute_batch loops over the text. For reading, bind comes before step_first or Rows::next. Step
 * failures are collected before the reset or finalize that follows, because the message lives on
 * the connection, not on the statement. Transactions are plain batches whose rollback depends on
 * the connection's autocommit state.
 */
#include "platform/sql/statement.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>

#include "platform/sql/internal.h"

namespace qv::sql {
namespace {

sqlite3* db_of(sqlite3_stmt* s) { return sqlite3_db_handle(s); }

// Compiles the first statement of `sql`. `stmt` is null when the text holds only white space and
// comments; `tail` is the offset after the compiled statement.
Result<void, DbError> compile(Connection& db, std::string_view sql, sqlite3_stmt** stmt, std::size_t* tail) {
  *stmt = nullptr;
  // SQLite takes the length as an int, so a larger size would not survive the cast below.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return Err(DbError{DbErrorKind::SqliteFailure, result_code_text(SQLITE_TOOBIG), SQLITE_TOOBIG});
  }
  const char* end = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), stmt, &end);
  if (rc != SQLITE_OK) {
    if (*stmt) sqlite3_finalize(*stmt);
    *stmt = nullptr;
    int offset = sqlite3_error_offset(db.handle());
    // Connection::open turns extended codes on, so only the primary part is compared: 257 & 0xFF =
    // 1 still counts as SQLITE_ERROR. An offset of -1 means SQLite has no position in the text to
    // report.
    if ((rc & 0xFF) == SQLITE_ERROR && offset >= 0) {
      const char* msg = sqlite3_errmsg(db.handle());
      std::string text = (msg && *msg) ? msg : "error";
      text += " in ";
      text += sql;
      text += " at offset " + std::to_string(offset);
      return Err(DbError{DbErrorKind::SqlInputError, std::move(text), sqlite3_extended_errcode(db.handle())});
    }
    return Err(detail::failure(db.handle(), rc));
  }
  *tail = end ? static_cast<std::size_t>(end - sql.data()) : sql.size();
  return Ok();
}

}  // namespace

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    sql_ = std::move(o.sql_);
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

void Statement::reset() { sqlite3_reset(stmt_); }

Result<void, DbError> Statement::bind(Params values) {
  const int needed = parameter_count();
  int counted = 0;
  sqlite3_clear_bindings(stmt_);
  for (const Param& v : values) {
    ++counted;
    // Counting stops at the first surplus value, before it is bound: five values for two
    // parameters give "Got 3, needed 2".
    if (counted > needed) break;
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case Param::Kind::Null: rc = sqlite3_bind_null(stmt_, counted); break;
      case Param::Kind::Integer: rc = sqlite3_bind_int64(stmt_, counted, v.integer()); break;
      case Param::Kind::Text:
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's values need not outlive
        // this call.
        rc = sqlite3_bind_text64(stmt_, counted, v.text().data(), v.text().size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      case Param::Kind::Blob:
        // A zero-length blob, never NULL: SQLite binds NULL for a null pointer.
        rc = v.blob().empty() ? sqlite3_bind_zeroblob(stmt_, counted, 0)
                              : sqlite3_bind_blob64(stmt_, counted, v.blob().data(), v.blob().size(),
                                                    SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) return Err(detail::failure(db_of(stmt_), rc));
  }
  if (counted != needed) {
    return Err(DbError{DbErrorKind::ParameterCountMismatch,
                       "Wrong number of parameters passed to query. Got " + std::to_string(counted) +
                           ", needed " + std::to_string(needed),
                       0});
  }
  return Ok();
}

Result<Statement, DbError> prepare(Connection& db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  std::size_t tail = 0;
  QV_TRY(compile(db, sql, &stmt, &tail));
  if (stmt == nullptr) {
    // Nothing to compile: white space or comments only.
    return Err(DbError{DbErrorKind::SqliteFailure, result_code_text(SQLITE_MISUSE), SQLITE_MISUSE});
  }
  Statement out(stmt, std::string(sql));
  // For "SELECT 1; " the tail is 9 and the rest is one space, which compiles to nothing and is
  // accepted. A trailing comment passes the same way.
  std::string_view rest = sql.substr(tail);
  if (!rest.empty()) {
    sqlite3_stmt* next = nullptr;
    std::size_t next_tail = 0;
    auto r = compile(db, rest, &next, &next_tail);
    if (next) sqlite3_finalize(next);
    // Something that compiles, or fails to compile, after the first statement is a second statement.
    if (!r || next != nullptr) {
      return Err(DbError{DbErrorKind::MultipleStatements, "Multiple statements provided", 0});
    }
  }
  return out;
}

// On true the statement stays on its row without a reset, so the caller must read the row first
// and reset afterwards, as query_row does.
Result<bool, DbError> step_first(Statement& stmt) {
  int rc = sqlite3_step(stmt.handle());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    int reset_rc = sqlite3_reset(stmt.handle());
    if (reset_rc != SQLITE_OK) return Err(detail::failure(db_of(stmt.handle()), reset_rc));
    return false;
  }
  DbError e = detail::failure(db_of(stmt.handle()), rc);
  sqlite3_reset(stmt.handle());
  return Err(std::move(e));
}

Result<std::int64_t, DbError> execute(Connection& db, std::string_view sql, Params values) {
  QV_TRY_ASSIGN(Statement stmt, prepare(db, sql));
  QV_TRY(stmt.bind(values));
  int rc = sqlite3_step(stmt.handle());
  if (rc == SQLITE_ROW) {
    sqlite3_reset(stmt.handle());
    return Err(DbError{DbErrorKind::ExecuteReturnedRows, "Execute returned results - did you mean to call query?", 0});
  }
  if (rc != SQLITE_DONE) {
    DbError e = detail::failure(db.handle(), rc);
    sqlite3_reset(stmt.handle());
    return Err(std::move(e));
  }
  int reset_rc = sqlite3_reset(stmt.handle());
  if (reset_rc != SQLITE_OK) return Err(detail::failure(db.handle(), reset_rc));
  return static_cast<std::int64_t>(sqlite3_changes64(db.handle()));
}

Result<void, DbError> execute_batch(Connection& db, std::string_view sql) {
  std::string_view rest = sql;
  while (!rest.empty()) {
    sqlite3_stmt* raw = nullptr;
    std::size_t tail = 0;
    QV_TRY(compile(db, rest, &raw, &tail));
    if (raw == nullptr) break;
    Statement stmt(raw, std::string());
    // One step completes a statement that yields no rows; a query's rows after the first are not
    // fetched. The wrapper finalizes the statement at the end of each pass and on failure.
    int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      DbError e = detail::failure(db.handle(), rc);
      return Err(std::move(e));
    }
    rest = rest.substr(tail);
  }
  return Ok();
}

Rows::~Rows() {
  // A cursor dropped midway resets the statement so that it can be bound again. One that has ended
  // was already reset by next, and a moved-from one holds null.
  if (stmt_ && !ended_) stmt_->reset();
}

Result<std::optional<Row>, DbError> Rows::next() {
  if (ended_) return std::optional<Row>();
  int rc = sqlite3_step(stmt_->handle());
  if (rc == SQLITE_ROW) return std::optional<Row>(Row(stmt_->handle()));
  // Set for the end and for a failure alike, because stepping again after the reset would rerun
  // the statement from its first row.
  ended_ = true;
  if (rc == SQLITE_DONE) {
    int reset_rc = sqlite3_reset(stmt_->handle());
    if (reset_rc != SQLITE_OK) return Err(detail::failure(db_of(stmt_->handle()), reset_rc));
    return std::optional<Row>();
  }
  DbError e = detail::failure(db_of(stmt_->handle()), rc);
  sqlite3_reset(stmt_->handle());
  return Err(std::move(e));
}

Result<Rows, DbError> query_rows(Statement& stmt, Params values) {
  QV_TRY(stmt.bind(values));
  return Rows(stmt);
}

Result<Transaction, DbError> Transaction::begin(Connection& db) {
  QV_TRY(execute_batch(db, "BEGIN DEFERRED"));
  return Transaction(db);
}

// A failed COMMIT can leave the transaction open, for example when the database is busy, so
// release ends it while r keeps the original error. Either way db_ ends up null, so neither commit
// nor connection may be called afterwards.
Result<void, DbError> Transaction::commit() {
  auto r = execute_batch(*db_, "COMMIT");
  if (!r) {
    release();
    return r;
  }
  db_ = nullptr;
  return Ok();
}

void Transaction::release() {
  if (db_ == nullptr) return;
  // SQLite rolls back by itself on some errors, and a ROLLBACK with no open transaction would only
  // fail. The result is dropped because the destructor also comes through here and cannot report
  // it.
  if (!db_->autocommit()) (void)execute_batch(*db_, "ROLLBACK");
  db_ = nullptr;
}

}  // namespace qv::sql
