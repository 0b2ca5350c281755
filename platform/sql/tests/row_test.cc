/*
 * Runs small queries on a real SQLite connection and checks which values the typed row reads
 * accept or refuse. Refusals go through fail_of, which extracts the error so that a table can
 * compare both its kind and its exact text. Accepted edge values and NULL handling are then
 * checked through query_row directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "platform/sql/statement.h"
#include "platform/sql/tests/test_db.h"

namespace qv::sql {
namespace {

using testing::open_file;
using testing::TempFolder;

// The expectation does not stop the test, so a read that unexpectedly succeeds yields a default
// DbError instead of asking a successful result for its error.
template <class F>
DbError fail_of(Connection& db, std::string_view sql, F read) {
  auto r = query_row(db, sql, {}, read);
  EXPECT_FALSE(r.ok()) << sql;
  return r.ok() ? DbError{} : r.error();
}

TEST(RowTest, TypedReadsConvertNothing) {
  TempFolder dir;
  Connection db = open_file(dir.file("r.db"));
  // The stored object is empty, so json_extract later finds no name and yields SQL NULL, which the
  // plain text read refuses.
  testing::run(db, "CREATE TABLE workspaces(id TEXT, data TEXT); INSERT INTO workspaces VALUES('w','{}');");
  auto u32 = [](const Row& r) { return r.u32(0); };
  auto text = [](const Row& r) { return r.text(0); };
  auto boolean = [](const Row& r) { return r.boolean(0); };
  auto bytes = [](const Row& r) { return r.bytes(0); };
  auto col5 = [](const Row& r) { return r.text(5); };
  struct Case {
    const char* sql;
    DbError (*run)(Connection&, const char*);
    DbErrorKind kind;
    const char* text;
  };
  // -1 and 4294967296 lie just outside the range 0 to 4294967295. Without AS, the column name in a
  // message is the expression's own text, quotes included. In the UTF-8 cases, C3 needs a
  // continuation byte and 28 is not one, so one byte is invalid; 41 is a complete character, so
  // the cut-off E2 82 starts at index 1; F0 9F 98 still lacks its fourth byte when 41 arrives, so
  // three bytes are invalid. The last index in those texts is the column.
  std::vector<std::tuple<const char*, std::function<DbError(Connection&, const char*)>, DbErrorKind, std::string>>
      cases = {
          {"SELECT -1", [&](Connection& c, const char* s) { return fail_of(c, s, u32); },
           DbErrorKind::IntegerOutOfRange, "Integer -1 out of range at index 0"},
          {"SELECT 4294967296", [&](Connection& c, const char* s) { return fail_of(c, s, u32); },
           DbErrorKind::IntegerOutOfRange, "Integer 4294967296 out of range at index 0"},
          {"SELECT '1'", [&](Connection& c, const char* s) { return fail_of(c, s, boolean); },
           DbErrorKind::ColumnTypeMismatch, "Invalid column type Text at index: 0, name: '1'"},
          {"SELECT json_extract(data, '$.name') FROM workspaces WHERE id='w'",
           [&](Connection& c, const char* s) { return fail_of(c, s, text); }, DbErrorKind::ColumnTypeMismatch,
           "Invalid column type Null at index: 0, name: json_extract(data, '$.name')"},
          {"SELECT 1.5", [&](Connection& c, const char* s) { return fail_of(c, s, text); },
           DbErrorKind::ColumnTypeMismatch, "Invalid column type Real at index: 0, name: 1.5"},
          {"SELECT 'x' AS v", [&](Connection& c, const char* s) { return fail_of(c, s, bytes); },
           DbErrorKind::ColumnTypeMismatch, "Invalid column type Text at index: 0, name: v"},
          {"SELECT 1", [&](Connection& c, const char* s) { return fail_of(c, s, col5); },
           DbErrorKind::ColumnIndexInvalid, "Invalid column index: 5"},
          {"SELECT CAST(X'C328' AS TEXT)", [&](Connection& c, const char* s) { return fail_of(c, s, text); },
           DbErrorKind::TextNotUtf8, "invalid utf-8 sequence of 1 bytes from index 0 at index 0"},
          {"SELECT CAST(X'41E282' AS TEXT)", [&](Connection& c, const char* s) { return fail_of(c, s, text); },
           DbErrorKind::TextNotUtf8, "incomplete utf-8 byte sequence from index 1 at index 0"},
          {"SELECT CAST(X'F09F9841' AS TEXT)", [&](Connection& c, const char* s) { return fail_of(c, s, text); },
           DbErrorKind::TextNotUtf8, "invalid utf-8 sequence of 3 bytes from index 0 at index 0"},
      };
  for (auto& [sql, run, kind, want] : cases) {
    DbError e = run(db, sql);
    EXPECT_EQ(e.kind, kind) << sql;
    EXPECT_EQ(e.text, want) << sql;
  }
  // Accepted values.
  EXPECT_EQ(*query_row(db, "SELECT 4294967295", {}, u32), 4294967295u);
  EXPECT_EQ(*query_row(db, "SELECT 0", {}, u32), 0u);
  // Nonzero integers other than 1 also read as true.
  EXPECT_EQ(*query_row(db, "SELECT 2", {}, boolean), true);
  EXPECT_EQ(*query_row(db, "SELECT '한글'", {}, text), "한글");
  // The reader gives true only if all three reads succeed and are absent; a refused NULL would
  // come back as an error instead.
  auto opt = query_row(db, "SELECT NULL, NULL, NULL", {}, [](const Row& r) -> Result<bool, DbError> {
    QV_TRY_ASSIGN(auto a, r.opt_text(0));
    QV_TRY_ASSIGN(auto b, r.opt_u32(1));
    QV_TRY_ASSIGN(auto c, r.opt_bytes(2));
    return !a && !b && !c;
  });
  EXPECT_TRUE(*opt);
  // A zero-length blob must come back present and empty, unlike the NULL read above.
  auto empty_blob = query_row(db, "SELECT X''", {}, [](const Row& r) { return r.opt_bytes(0); });
  ASSERT_TRUE(empty_blob->has_value());
  EXPECT_TRUE((*empty_blob)->empty());
}


}  // namespace
}  // namespace qv::sql
