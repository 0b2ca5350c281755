#include "orchestrator/db/readers.h"

#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/reader.h"

namespace qv::orch {
Result<DeviceSummary, sql::DbError> device_summary_from_row(const sql::Row& row,
                                                            const IdMap<std::uint64_t>& open_device_streams) {
  DeviceSummary out;
  QV_TRY_ASSIGN(out.id, row.text(0));
  QV_TRY_ASSIGN(auto revoked_at, row.opt_text(4));
  out.revoked = revoked_at.has_value();
  if (!out.revoked) {
    auto it = open_device_streams.find(out.id);
    out.connected = it != open_device_streams.end() && it->second != 0;
  }
  QV_TRY_ASSIGN(out.name, row.text(1));
  QV_TRY_ASSIGN(out.created_at, row.text(2));
  QV_TRY_ASSIGN(out.last_seen_at, row.opt_text(3));
  return out;
}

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
  if (byte_size < 0) return Err(sql::invalid_query_error());
  out.meta.byte_size = static_cast<std::uint64_t>(byte_size);
  QV_TRY_ASSIGN(out.meta.created_at, row.text(7));
  QV_TRY_ASSIGN(out.bytes, row.bytes(8));
  return out;
}

Result<std::optional<AssetMeta>, CoreError> next_asset_meta_row(sql::Rows& rows) {
  auto row = rows.next();
  if (!row) return Err(err_asset_list_row_read_failed(row.error().text));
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

Result<std::vector<std::string>, CoreError> read_layout_entity_texts(sql::Connection& db, std::string_view statement,
                                                                     std::string_view account_id) {
  auto texts = sql::collect_rows(db, statement, {account_id}, sql::read_text0);
  if (!texts) return Err(err_server_layout_entities_read_failed(texts.error().text));
  return std::move(*texts);
}

CoreError layout_entity_parse_error(std::string_view parse_failure) {
  return err_server_layout_entities_json_parse_failed(parse_failure);
}

Result<DeviceLayoutReport, sql::DbError> device_layout_report_from_row(const sql::Row& row) {
  return layout_report_from_row<DeviceLayout>(row, [](std::string_view text) { return parse_device_layout(text); });
}

std::optional<std::string> layout_report_parse_failure(const sql::DbError& error) {
  if (!error.is(sql::DbErrorKind::ConversionFailed)) return std::nullopt;
  constexpr std::string_view kPrefix = "Conversion error from type Text at index: 3, ";
  if (error.text.rfind(kPrefix, 0) != 0) return std::nullopt;
  return error.text.substr(kPrefix.size());
}

Result<AppCommentReply, sql::DbError> comment_reply_from_row(const sql::Row& row) {
  AppCommentReply out;
  QV_TRY_ASSIGN(std::string author, row.text(1));
  if (author == "user") out.author = AppCommentAuthor::User;
  else if (author == "agent") out.author = AppCommentAuthor::Agent;
  else return Err(sql::invalid_query_error());
  QV_TRY_ASSIGN(out.id, row.text(0));
  QV_TRY_ASSIGN(out.text, row.text(2));
  QV_TRY_ASSIGN(out.created_at, row.text(3));
  return out;
}

Result<WorkspaceStorageItem, sql::DbError> workspace_storage_item_from_row(const sql::Row& row) {
  WorkspaceStorageItem out;
  QV_TRY_ASSIGN(out.app_id, row.text(0));
  QV_TRY_ASSIGN(out.bucket_id, row.text(1));
  QV_TRY_ASSIGN(out.key, row.text(2));
  QV_TRY_ASSIGN(out.kind, row.text(3));
  QV_TRY_ASSIGN(out.registry_app_id, row.opt_text(4));
  QV_TRY_ASSIGN(out.definition, row.opt_text(5));
  return out;
}

}  // namespace qv::orch
