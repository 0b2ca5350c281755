/*
 * Checks the SQL statement layer against a real SQLite file: reads of one or many rows, bound
 * values, parameter counts, transactions, cursors and the exact error texts. The fixture seeds the
 * same small tables anew for each of its tests, so the expected ids and counts come from those
 * rows plus what the test itself has changed so far. Steps inside a test share one connection and
 * build on each other, so moving a write changes later expectations. The last test stands apart
 * from the fixture because it runs its operations with no file descriptors left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/sql/statement.h"
#include "platform/sql/tests/test_db.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/resource_limits.h"

namespace qv::sql {
namespace {

using testing::open_file;
using testing::run;
using testing::TempFolder;

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = open_file(dir.file("t.db"));
    // The empty app_id of 'c' is a TEXT value and not NULL; the binding tests depend on that
    // difference.
    run(db,
        "CREATE TABLE apps(id TEXT PRIMARY KEY, app_id TEXT, n INTEGER);"
        "INSERT INTO apps VALUES('a','x',1),('b','y',2),('c','',3);"
        "CREATE TABLE workspaces(id TEXT, account_id TEXT, data TEXT);"
        "INSERT INTO workspaces VALUES('w1','acc','{\"other\":1}');");
  }
  // Declared before the connection, so it is destroyed after it: the connection goes away before
  // the folder under its file is removed.
  TempFolder dir;
  Connection db;
};

TEST_F(StatementTest, SingleRowReads) {
  // No row: no_rows through query_row, absent through query_optional.
  auto none = query_row(db, "SELECT id FROM apps WHERE id=?1", {"zz"}, read_text0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, DbErrorKind::NoRows);
  EXPECT_EQ(none.error().text, "Query returned no rows");
  // The result has two layers: ok() tells that the query ran, has_value() whether it found a row.
  auto opt = query_optional(db, "SELECT id FROM apps WHERE id=?1", {"zz"}, read_text0);
  ASSERT_TRUE(opt.ok());
  EXPECT_FALSE(opt->has_value());
  // EXISTS always yields one row.
  for (auto [id, want] : {std::pair{"w1", true}, std::pair{"nope", false}}) {
    // The account matches in both rounds, so the id alone decides the answer.
    auto e = query_row(db, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2)", {id, "acc"},
                       read_bool0);
    ASSERT_TRUE(e.ok()) << e.error().text;
    EXPECT_EQ(*e, want) << id;
  }
  // Several rows: the first by the statement's order.
  auto first = query_row(db, "SELECT id FROM apps ORDER BY n DESC", {}, read_text0);
  EXPECT_EQ(*first, "c");
  // A statement without placeholders and no values is valid.
  EXPECT_TRUE(query_row(db, "SELECT count(*) FROM apps", {}, read_i64_0).ok());
}

TEST_F(StatementTest, ParameterCounts) {
  const char* two = "SELECT id FROM apps WHERE id=?1 AND app_id=?2";
  struct Case {
    // Owned vectors, because Params is only a view and a braced list would be gone before the loop
    // reads it. The Param values in turn view string literals, which live as long as the program.
    std::vector<Param> values;
    const char* sql;
    const char* text;
  } cases[] = {
      {{"a", "x", "z"}, two, "Wrong number of parameters passed to query. Got 3, needed 2"},
      {{"a", "x", "z", "q", "r"}, two, "Wrong number of parameters passed to query. Got 3, needed 2"},
      {{"a"}, two, "Wrong number of parameters passed to query. Got 1, needed 2"},
      {{"a"}, "SELECT 1", "Wrong number of parameters passed to query. Got 1, needed 0"},
      // A number used twice counts once.
      {{"a", "b"}, "SELECT ?1 || ?1", "Wrong number of parameters passed to query. Got 2, needed 1"},
  };
  for (const auto& c : cases) {
    auto r = query_row(db, c.sql, c.values, read_text0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, DbErrorKind::ParameterCountMismatch);
    EXPECT_EQ(r.error().text, c.text);
    // With a matching count, execute would refuse a SELECT that yields a row for returning rows.
    // Getting the count text here shows that the count is checked first.
    auto e = execute(db, c.sql, c.values);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().text, c.text);
  }
}

TEST_F(StatementTest, BindingForms) {
  // An empty text is TEXT, not NULL; an absent optional is NULL.
  auto empty = query_row(db, "SELECT id FROM apps WHERE app_id=?1", {std::string()}, read_text0);
  // Had the empty string been bound as NULL, app_id=NULL would be true for no row and 'c' would
  // not be found.
  EXPECT_EQ(*empty, "c");
  auto is_null = query_row(db, "SELECT ?1 IS NULL", {std::string()}, read_bool0);
  EXPECT_FALSE(*is_null);
  std::optional<std::string> absent;
  // One bound value serves both uses of ?1. When it is NULL the left side holds for every row and
  // all three ids come back; with 'y' the left side is false and only 'b' matches.
  auto all = collect_rows(db, "SELECT id FROM apps WHERE (?1 IS NULL OR app_id=?1) ORDER BY id", {absent},
                          read_text0);
  EXPECT_EQ(all->size(), 3u);
  std::optional<std::string> y = "y";
  auto one = collect_rows(db, "SELECT id FROM apps WHERE (?1 IS NULL OR app_id=?1) ORDER BY id", {y}, read_text0);
  EXPECT_EQ(*one, std::vector<std::string>{"b"});
  // An empty byte string is a zero-length BLOB.
  Bytes nothing;
  // An empty vector may have a null data pointer, and SQLite binds a null blob pointer as NULL.
  // Reading typeof as well as length tells a zero-length BLOB from that.
  auto blob = query_row(db, "SELECT typeof(?1), length(?1)", {nothing}, [](const Row& r) -> Result<std::string, DbError> {
    QV_TRY_ASSIGN(auto t, r.text(0));
    QV_TRY_ASSIGN(auto n, r.i64(1));
    return t + ":" + std::to_string(n);
  });
  EXPECT_EQ(*blob, "blob:0");
  // Unsigned 32-bit values are zero-extended; booleans are 1 and 0.
  auto big = query_row(db, "SELECT ?1, ?2", {std::uint32_t{4294967295u}, true},
                       [](const Row& r) -> Result<std::int64_t, DbError> {
                         QV_TRY_ASSIGN(auto a, r.i64(0));
                         QV_TRY_ASSIGN(auto b, r.i64(1));
                         return a + b;
                       });
  // 4294967295 + 1. With sign extension the first value would arrive as -1 and the sum would be 0.
  EXPECT_EQ(*big, 4294967296ll);
}

TEST_F(StatementTest, ExecuteAndPrepare) {
  auto changed = execute(db, "UPDATE apps SET n=n+1 WHERE n>=?1", {std::int64_t{2}});
  ASSERT_TRUE(changed.ok());
  // The condition sees the values from before the update: 'b' (2) and 'c' (3) match, 'a' (1) does
  // not.
  EXPECT_EQ(*changed, 2);
  auto rows = execute(db, "SELECT 1");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().kind, DbErrorKind::ExecuteReturnedRows);
  EXPECT_EQ(rows.error().text, "Execute returned results - did you mean to call query?");

  auto two = prepare(db, "SELECT 1; SELECT 2");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().text, "Multiple statements provided");
  // What follows the first statement may be blanks, comments or a semicolon; only further SQL
  // counts as a second statement.
  for (const char* ok : {"SELECT 1;", "SELECT 1;  \n ", "SELECT 1; -- done\n", "SELECT 1 /* c */ ;"}) {
    EXPECT_TRUE(prepare(db, ok).ok()) << ok;
  }
  auto syntax = prepare(db, "SELEC 1");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().kind, DbErrorKind::SqlInputError);
  EXPECT_EQ(syntax.error().text, "near \"SELEC\": syntax error in SELEC 1 at offset 0");

  auto dup = execute(db, "INSERT INTO apps(id) VALUES(?1)", {"a"});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind, DbErrorKind::SqliteFailure);
  EXPECT_EQ(dup.error().text, "UNIQUE constraint failed: apps.id");
  // The connection stays usable after failures.
  EXPECT_TRUE(execute(db, "INSERT INTO apps(id) VALUES(?1)", {"d"}).ok());

  // 2067 is an extended SQLite code, 19 + 8 * 256. Its text is that of the primary code in the low
  // byte, 19, while the number shown stays the full one.
  EXPECT_EQ(result_code_text(18), "Error code 18: string or blob too big");
  EXPECT_EQ(result_code_text(250), "Error code 250: Unknown errod code");
  EXPECT_EQ(result_code_text(2067), "Error code 2067: constraint failed");
}

TEST_F(StatementTest, BatchAndTransactions) {
  // The third statement fails; the first two keep their effect.
  auto r = execute_batch(db, "INSERT INTO apps(id) VALUES('p'); INSERT INTO apps(id) VALUES('q');"
                             "INSERT INTO apps(id) VALUES('a'); INSERT INTO apps(id) VALUES('r');");
  ASSERT_FALSE(r.ok());
  auto ids = collect_rows(db, "SELECT id FROM apps WHERE id IN ('p','q','r') ORDER BY id", {}, read_text0);
  // Without a surrounding transaction each INSERT commits by itself, so 'p' and 'q' stay; 'r' is
  // missing because the batch stops at the duplicate 'a'.
  EXPECT_EQ(*ids, (std::vector<std::string>{"p", "q"}));

  {  // Dropped without commit: rolled back.
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(execute(db, "DELETE FROM apps").ok());
  }
  EXPECT_TRUE(db.autocommit());
  // Three seeded rows plus 'p' and 'q' from the batch above.
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM apps", {}, read_i64_0), 5);
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(execute(db, "DELETE FROM apps WHERE id='p'").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM apps", {}, read_i64_0), 4);

  // A COMMIT that fails because another connection reads: the failure comes back, nothing is kept.
  Connection reader = open_file(dir.file("t.db"));
  // BEGIN alone takes no lock; the SELECT does, and the open transaction then holds that shared
  // lock, which keeps the other connection's COMMIT from getting its exclusive one.
  run(reader, "BEGIN; SELECT count(*) FROM apps;");
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(execute(db, "DELETE FROM apps").ok());
    auto c = tx->commit();
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().kind, DbErrorKind::SqliteFailure);
    EXPECT_EQ(c.error().text, "database is locked");
  }
  // SQLite leaves the transaction open when COMMIT fails on a lock, so autocommit being on again
  // shows that it was rolled back by the end of the scope.
  EXPECT_TRUE(db.autocommit());
  run(reader, "COMMIT;");
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM apps", {}, read_i64_0), 4);

  auto version = pragma_value(db, "user_version", read_i64_0);
  EXPECT_EQ(*version, 0);
  run(db, "PRAGMA user_version=7;");
  EXPECT_EQ(*pragma_value(db, "user_version", read_i64_0), 7);
}

TEST_F(StatementTest, RowCursor) {
  auto stmt = prepare(db, "SELECT id FROM apps ORDER BY id");
  ASSERT_TRUE(stmt.ok());
  {
    auto rows = query_rows(*stmt, {});
    auto first = rows->next();
    // Unwraps in turn the result of next(), the row inside it and the result of text().
    EXPECT_EQ(*(*first)->text(0), "a");
  }  // Dropped before the end: the statement is reset and runs again from the start.
  auto all = collect_rows(*stmt, {}, read_text0);
  EXPECT_EQ(*all, (std::vector<std::string>{"a", "b", "c"}));
  // The first failing row ends the collection.
  run(db, "INSERT INTO apps(id, app_id) VALUES('d', NULL)");
  // 'd' sorts last, so three rows are read well before its NULL fails. The caller gets the error
  // alone, not those three.
  auto bad = collect_rows(db, "SELECT app_id FROM apps ORDER BY id", {}, read_text0);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "Invalid column type Null at index: 0, name: app_id");
}

// A file SQLite cannot open for want of a descriptor: the error says so, not only that the file could not
// be opened; the database already written keeps its rows.
TEST(SqlUnderLimits, AFileThatCannotBeOpenedSaysWhatRanShort) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  TempFolder dir;
  const std::string path = dir.file("t.db");
  Connection db = open_file(path);
  run(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)");
  struct Case {
    const char* name;
    std::function<Result<void, DbError>()> act;
  };
  const Case cases[] = {
      {"a second connection", [&]() -> Result<void, DbError> {
         QV_TRY_ASSIGN(Connection other, Connection::open(path));
         return Ok();
       }},
      {"the write-ahead log", [&] { return execute_batch(db, "PRAGMA journal_mode=WAL; INSERT INTO t VALUES(2)"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner scope so that the outcome is examined after `taken` is gone, when
    // the checks may need descriptors themselves.
    std::optional<Result<void, DbError>> r;
    {
      test_support::DescriptorsUsedUp taken;
      // If a descriptor were still free, the operation could succeed and the case would prove
      // nothing.
      ASSERT_TRUE(taken.full());
      r.emplace(c.act());
    }
    ASSERT_FALSE(*r);
    EXPECT_NE(r->error().text.find("Too many open files"), std::string::npos) << r->error().text;
  }
  auto count = query_row(db, "SELECT count(*) FROM t", {}, read_i64_0);
  ASSERT_TRUE(count) << count.error().text;
  EXPECT_EQ(*count, 1);
}

}  // namespace
}  // namespace qv::sql
