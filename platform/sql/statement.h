#pragma once
// The statement layer: compile, bind positional values, then run to completion, read one row,
// read an optional row, step through rows, or run a batch; transactions and pragmas on top.
//
// Every statement lives within one operation: compiled, bound, stepped, reset and finalized on
// every path. Nothing is cached between operations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"
#include "platform/sql/row.h"
#include "platform/sql/value.h"

struct sqlite3_stmt;

namespace qv::sql {

// A compiled statement, finalized when dropped.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt, std::string sql) : stmt_(stmt), sql_(std::move(sql)) {}
  Statement(Statement&& o) noexcept : stmt_(o.stmt_), sql_(std::move(o.sql_)) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* handle() const { return stmt_; }
  const std::string& sql() const { return sql_; }
  int parameter_count() const;

  // Binds the values by position; `parameter_count_mismatch` when their number differs.
  Result<void, DbError> bind(Params values);
  void reset();

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

// Compiles the first statement of `sql`; a second statement after it is `multiple_statements`.
Result<Statement, DbError> prepare(Connection& db, std::string_view sql);

// Runs a statement that yields no row; the number of rows it changed.
Result<std::int64_t, DbError> execute(Connection& db, std::string_view sql, Params values = {});

// Steps once: a row (true), done (false) or the failure. Resets on done and on failure.
Result<bool, DbError> step_first(Statement& stmt);

// Runs every statement of `sql` in order; stops at the first failure (earlier effects stay).
Result<void, DbError> execute_batch(Connection& db, std::string_view sql);

// The reader's value for the first row; `no_rows` when there is none. Later rows are never read.
template <class Reader>
auto query_row(Statement& stmt, Params values, Reader&& reader)
    -> Result<typename std::invoke_result_t<Reader&, const Row&>::value_type, DbError> {
  using T = typename std::invoke_result_t<Reader&, const Row&>::value_type;
  if (auto b = stmt.bind(values); !b) return Err(std::move(b).error());
  auto has_row = step_first(stmt);
  if (!has_row) return Err(std::move(has_row).error());
  if (!*has_row) return Err(no_rows_error());
  Result<T, DbError> out = reader(Row(stmt.handle()));
  stmt.reset();
  return out;
}

template <class Reader>
auto query_row(Connection& db, std::string_view sql, Params values, Reader&& reader)
    -> Result<typename std::invoke_result_t<Reader&, const Row&>::value_type, DbError> {
  auto stmt = prepare(db, sql);
  if (!stmt) return Err(std::move(stmt).error());
  return query_row(*stmt, values, reader);
}

// As query_row, with `no_rows` turned into absent; every other failure passes through.
template <class T>
Result<std::optional<T>, DbError> optional_row(Result<T, DbError> r) {
  if (r) return std::optional<T>(std::move(r).value());
  if (r.error().kind == DbErrorKind::NoRows) return std::optional<T>();
  return Err(std::move(r).error());
}

template <class Reader>
auto query_optional(Statement& stmt, Params values, Reader&& reader) {
  return optional_row(query_row(stmt, values, reader));
}

template <class Reader>
auto query_optional(Connection& db, std::string_view sql, Params values, Reader&& reader) {
  return optional_row(query_row(db, sql, values, reader));
}

// The rows of a statement, one advance at a time.
class Rows {
 public:
  explicit Rows(Statement& stmt) : stmt_(&stmt) {}
  Rows(Rows&& o) noexcept : stmt_(o.stmt_), ended_(o.ended_) { o.stmt_ = nullptr; }
  Rows(const Rows&) = delete;
  ~Rows();
  // The next row, absent at the end, or the failure (after which the cursor has ended).
  Result<std::optional<Row>, DbError> next();

 private:
  Statement* stmt_;
  bool ended_ = false;
};

Result<Rows, DbError> query_rows(Statement& stmt, Params values = {});

// Every row through the reader, in order; the first failure wins and nothing else is returned.
template <class Reader>
auto collect_rows(Statement& stmt, Params values, Reader&& reader)
    -> Result<std::vector<typename std::invoke_result_t<Reader&, const Row&>::value_type>, DbError> {
  using T = typename std::invoke_result_t<Reader&, const Row&>::value_type;
  auto rows = query_rows(stmt, values);
  if (!rows) return Err(std::move(rows).error());
  std::vector<T> out;
  for (;;) {
    auto row = rows->next();
    if (!row) return Err(std::move(row).error());
    if (!*row) break;
    Result<T, DbError> v = reader(**row);
    if (!v) return Err(std::move(v).error());
    out.push_back(std::move(v).value());
  }
  return out;
}

template <class Reader>
auto collect_rows(Connection& db, std::string_view sql, Params values, Reader&& reader)
    -> Result<std::vector<typename std::invoke_result_t<Reader&, const Row&>::value_type>, DbError> {
  auto stmt = prepare(db, sql);
  if (!stmt) return Err(std::move(stmt).error());
  return collect_rows(*stmt, values, reader);
}

// An open transaction ("BEGIN DEFERRED"); dropped without commit it rolls back.
class Transaction {
 public:
  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { release(); }

  static Result<Transaction, DbError> begin(Connection& db);
  // "COMMIT"; on failure the transaction is rolled back and the failure returned.
  Result<void, DbError> commit();
  Connection& connection() { return *db_; }

 private:
  explicit Transaction(Connection& db) : db_(&db) {}
  void release();
  Connection* db_;
};

// The reader's value for the single row of "PRAGMA <name>".
template <class Reader>
auto pragma_value(Connection& db, std::string_view name, Reader&& reader) {
  std::string sql = "PRAGMA ";
  sql += name;
  return query_row(db, sql, {}, reader);
}

// Column readers for the common single-column cases.
inline Result<std::string, DbError> read_text0(const Row& r) { return r.text(0); }
inline Result<std::optional<std::string>, DbError> read_opt_text0(const Row& r) { return r.opt_text(0); }
inline Result<std::int64_t, DbError> read_i64_0(const Row& r) { return r.i64(0); }
inline Result<bool, DbError> read_bool0(const Row& r) { return r.boolean(0); }
inline Result<std::uint32_t, DbError> read_u32_0(const Row& r) { return r.u32(0); }

}  // namespace qv::sql
