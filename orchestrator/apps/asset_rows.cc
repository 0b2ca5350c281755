/*
 * Turns rows of asset_versions into typed values for the asset store. One reader decodes nine
 * columns by position, so a query that feeds it must select them in exactly that order. The
 * single-version read hands this reader to the query helper, while the list step calls it on each
 * row and keeps only the metadata.
 */
#include "orchestrator/apps/asset_rows.h"

#include "contract/error/catalogue_gen.h"

namespace qv::orch {

Result<AssetVersionRow, sql::DbError> asset_meta_from_row(const sql::Row& row) {
  AssetVersionRow out;
  QV_TRY_ASSIGN(std::string format, row.text(2));
  auto f = asset_format_from_name(format);
  if (!f) return Err(sql::invalid_query_error());
  out.meta.format = *f;
  QV_TRY_ASSIGN(out.meta.id, row.text(0));
  QV_TRY_ASSIGN(out.meta.version, row.u32(1));
  QV_TRY_ASSIGN(out.meta.sha256, row.text(3));
  QV_TRY_ASSIGN(out.meta.source, row.text(4));
  QV_TRY_ASSIGN(out.meta.license, row.text(5));
  QV_TRY_ASSIGN(std::int64_t byte_size, row.i64(6));
  // The column is signed and the field is not: without this test a stored -1 would become
  // 18446744073709551615 in the cast.
  if (byte_size < 0) return Err(sql::invalid_query_error());
  out.meta.byte_size = static_cast<std::uint64_t>(byte_size);
  QV_TRY_ASSIGN(out.meta.created_at, row.text(7));
  QV_TRY_ASSIGN(out.bytes, row.bytes(8));
  return out;
}

Result<std::optional<AssetMeta>, CoreError> next_asset_meta_row(sql::Rows& rows) {
  auto row = rows.next();
  if (!row) return Err(err_asset_list_row_read_failed(row.error().text));
  // The outer result says whether the step worked, the inner optional whether a row came, so this
  // empty value is the normal end.
  if (!*row) return std::optional<AssetMeta>();
  auto read = asset_meta_from_row(**row);
  if (!read) return Err(err_asset_list_row_read_failed(read.error().text));
  return std::optional<AssetMeta>(std::move(read->meta));
}

Result<AssetVersionRow, sql::DbError> load_asset_bytes(sql::Connection& db, std::string_view account_id,
                                                       std::string_view asset_id, std::uint32_t version) {
  QV_TRY_ASSIGN(sql::Statement stmt,
                sql::prepare(db,
                             "SELECT id,version,format,sha256,source,license,byte_size,created_at,bytes FROM "
                             "asset_versions WHERE account_id=?1 AND id=?2 AND version=?3"));
  return sql::query_row(stmt, {account_id, asset_id, version}, asset_meta_from_row);
}

Lookup<bool> query_asset_version_exists(sql::Connection& db, std::string_view account_id, std::string_view asset_id,
                                        std::uint32_t version) {
  // EXISTS yields one row holding 0 or 1, so a missing version reads as false and not as a no-row
  // error.
  return sql::query_row(db, "SELECT EXISTS(SELECT 1 FROM asset_versions WHERE account_id=?1 AND id=?2 AND version=?3)",
                        {account_id, asset_id, version}, sql::read_bool0);
}

}  // namespace qv::orch
