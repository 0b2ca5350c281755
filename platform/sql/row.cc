/*
 * Reads columns of a statement's current row, refusing a value of the wrong storage class rather
 * than letting SQLite convert it. Each typed read first goes through check, which validates the
 * index and then the class, and only then fetches the value. The optional reads also accept NULL,
 * return absent for it, and otherwise hand over to their plain counterparts. A row holds just the
 * statement pointer, so it is usable only until the statement is next stepped, reset or finalized.
 */
#include "platform/sql/row.h"

#include <sqlite3.h>

#include "platform/text/utf8.h"

namespace qv::sql {
namespace {

// SQLite numbers its classes from 1 (integer) to 5 (null). Text, class 3, becomes 1 << 3 = 8, and
// text or null is 8 | 32 = 40.
constexpr unsigned bit(int cls) { return 1u << cls; }

DbError type_mismatch(const Row& row, int index, int cls) {
  std::string text = "Invalid column type ";
  text += row.class_name(index);
  text += " at index: " + std::to_string(index) + ", name: " + row.column_name(index);
  (void)cls;
  return {DbErrorKind::ColumnTypeMismatch, std::move(text), 0};
}

}  // namespace

int Row::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Row::class_name(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

std::string Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

Result<int, DbError> Row::check(int index, unsigned accepted) const {
  // The range test has to come first, because SQLite leaves the result undefined for a column
  // index out of range.
  if (index < 0 || index >= column_count()) {
    return Err(DbError{DbErrorKind::ColumnIndexInvalid, "Invalid column index: " + std::to_string(index), 0});
  }
  int cls = sqlite3_column_type(stmt_, index);
  if ((accepted & bit(cls)) == 0) return Err(type_mismatch(*this, index, cls));
  return cls;
}

Result<std::string, DbError> Row::text(int index) const {
  QV_TRY(check(index, bit(SQLITE_TEXT)));
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The length is asked for after the text pointer and passed explicitly, so text with embedded
  // NUL bytes is kept whole.
  std::string s(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
  if (auto fault = text::utf8_fault(s)) {
    return Err(DbError{DbErrorKind::TextNotUtf8, *fault + " at index " + std::to_string(index), 0});
  }
  return s;
}

Result<std::optional<std::string>, DbError> Row::opt_text(int index) const {
  QV_TRY_ASSIGN(int cls, check(index, bit(SQLITE_TEXT) | bit(SQLITE_NULL)));
  if (cls == SQLITE_NULL) return std::optional<std::string>();
  QV_TRY_ASSIGN(std::string s, text(index));
  return std::optional<std::string>(std::move(s));
}

Result<bool, DbError> Row::boolean(int index) const {
  QV_TRY(check(index, bit(SQLITE_INTEGER)));
  return sqlite3_column_int64(stmt_, index) != 0;
}

Result<std::int64_t, DbError> Row::i64(int index) const {
  QV_TRY(check(index, bit(SQLITE_INTEGER)));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::uint32_t, DbError> Row::u32(int index) const {
  QV_TRY(check(index, bit(SQLITE_INTEGER)));
  std::int64_t v = sqlite3_column_int64(stmt_, index);
  // Compared in 64 bits before narrowing; a bare cast would turn 4294967296 into 0.
  if (v < 0 || v > 0xFFFFFFFFll) {
    return Err(DbError{DbErrorKind::IntegerOutOfRange,
                       "Integer " + std::to_string(v) + " out of range at index " + std::to_string(index), 0});
  }
  return static_cast<std::uint32_t>(v);
}

Result<std::optional<std::uint32_t>, DbError> Row::opt_u32(int index) const {
  QV_TRY_ASSIGN(int cls, check(index, bit(SQLITE_INTEGER) | bit(SQLITE_NULL)));
  if (cls == SQLITE_NULL) return std::optional<std::uint32_t>();
  QV_TRY_ASSIGN(std::uint32_t v, u32(index));
  return std::optional<std::uint32_t>(v);
}

Result<Bytes, DbError> Row::bytes(int index) const {
  QV_TRY(check(index, bit(SQLITE_BLOB)));
  const auto* b = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  int n = sqlite3_column_bytes(stmt_, index);
  // For an empty blob SQLite gives a null pointer and length 0, so the result is an empty value,
  // distinct from the absent one opt_bytes returns for NULL.
  return Bytes(b, b + n);
}

Result<std::optional<Bytes>, DbError> Row::opt_bytes(int index) const {
  QV_TRY_ASSIGN(int cls, check(index, bit(SQLITE_BLOB) | bit(SQLITE_NULL)));
  if (cls == SQLITE_NULL) return std::optional<Bytes>();
  QV_TRY_ASSIGN(Bytes b, bytes(index));
  return std::optional<Bytes>(std::move(b));
}

}  // namespace qv::sql
