#pragma once
// One SQLite connection, owned: opened with explicit flags, closed when dropped. The statement
// operations (statement.h) run on it.

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sql/error.h"

struct sqlite3;

namespace qv::sql {

struct OpenOptions {
  bool read_only = false;
  bool create = true;
  bool uri = true;
  // No per-connection mutex: the owner serializes every use.
  bool no_mutex = true;
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` (a file name, ":memory:" or a "file:" URI when `uri` is set).
  static Result<Connection, DbError> open(const std::string& path, const OpenOptions& options = {});
  static Result<Connection, DbError> open_in_memory();

  sqlite3* handle() const { return db_; }
  bool is_open() const { return db_ != nullptr; }
  // True when no transaction is open.
  bool autocommit() const;
  void close();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace qv::sql
