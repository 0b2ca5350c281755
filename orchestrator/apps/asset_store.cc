/*
 * Registers, lists and fetches asset versions in the database, one account at a time. A
 * registration checks and decodes the upload first, then takes the database lock, opens a
 * transaction, inserts the row or compares it with the stored one, and commits. Functions that
 * receive a connection rely on their caller's lock, while those that receive the server state
 * obtain it themselves. Database failures are turned into errors that name the operation, which is
 * why the same row read has one error for downloads and another for transfers.
 */
#include "orchestrator/apps/asset_store.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "data/asset_validation.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

// Detail line of the conflict error: id "logo" and version 2 give "자산: logo, 판: 2".
std::string conflict_line(std::string_view id, std::uint32_t version) {
  return "자산: " + std::string(id) + ", 판: " + std::to_string(version);
}

}  // namespace

Result<CheckedAssetUpload, CoreError> check_asset_upload(const decl::AssetUpload& upload) {
  QV_TRY_ASSIGN(auto bytes, data::validate_asset_upload(upload));
  // The values follow the member order of CheckedAssetUpload. The first four are all strings, so
  // swapping two would still compile and store them in the wrong columns.
  return CheckedAssetUpload{upload.id,      upload.sha256, upload.source, upload.license,
                            upload.version, upload.format, std::move(bytes)};
}

Result<orch::AssetMeta, CoreError> store_asset_version(sql::Connection& db, std::string_view account_id,
                                                       const CheckedAssetUpload& upload, std::string_view now) {
  const orch::AssetFormat format = upload.format;
  // optional_row turns the no-row error into an empty optional, which keeps "not stored yet" apart
  // from a failed read.
  auto existing = sql::optional_row(orch::load_asset_bytes(db, account_id, upload.id, upload.version));
  if (!existing) return Err(err_asset_register_existing_lookup_failed(upload.id, upload.version, existing.error().text));
  if (!*existing) {
    // The stored byte_size is taken from the decoded bytes. The ten values must stay in the order
    // of the column list, since they are bound by position.
    auto inserted = sql::execute(
        db,
        "INSERT INTO asset_versions(account_id,id,version,format,sha256,source,license,byte_size,created_at,bytes) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
        {account_id, upload.id, upload.version, decl::asset_format_name(upload.format), upload.sha256, upload.source,
         upload.license, static_cast<std::int64_t>(upload.bytes.size()), now, upload.bytes});
    if (!inserted) return Err(err_asset_register_insert_failed(upload.id, upload.version, inserted.error().text));
    // Built from the values just written, so no second read is needed; `now` becomes created_at.
    return orch::AssetMeta{upload.id,      upload.version, format, upload.sha256, upload.source,
                           upload.license, static_cast<std::uint64_t>(upload.bytes.size()), std::string(now)};
  }
  orch::AssetVersionRow& row = **existing;
  // The bytes are compared as well as the digest text. The size test has to come before
  // std::equal, whose three-iterator form reads as many bytes from the upload as the row has.
  // Source and license are left out because they may change.
  const bool same = row.meta.format == format && row.meta.sha256 == upload.sha256 &&
                    row.bytes.size() == upload.bytes.size() &&
                    std::equal(row.bytes.begin(), row.bytes.end(), upload.bytes.begin());
  if (!same) {
    return Err(err_asset_register_version_conflict(upload.id, upload.version, conflict_line(upload.id, upload.version)));
  }
  // Only the two texts are written, so created_at and the content stay as first stored. When both
  // texts already match, no statement runs.
  if (row.meta.source != upload.source || row.meta.license != upload.license) {
    auto updated = sql::execute(db, "UPDATE asset_versions SET source=?4,license=?5 WHERE account_id=?1 AND id=?2 AND version=?3",
                                {account_id, upload.id, upload.version, upload.source, upload.license});
    if (!updated) return Err(err_asset_register_insert_failed(upload.id, upload.version, updated.error().text));
  }
  // Brings the loaded metadata in line with the row, so the caller gets the new texts together
  // with the original created_at.
  row.meta.source = upload.source;
  row.meta.license = upload.license;
  return std::move(row.meta);
}

Result<std::vector<orch::AssetMeta>, CoreError> list_asset_versions_locked(sql::Connection& db,
                                                                           std::string_view account_id) {
  // The empty blob x'' fills the ninth column, so the shared row reader works here without loading
  // the bytes of every asset.
  auto stmt = sql::prepare(db,
                           "SELECT id,version,format,sha256,source,license,byte_size,created_at,x'' FROM "
                           "asset_versions WHERE account_id=?1 ORDER BY id,version");
  if (!stmt) return Err(err_asset_list_prepare_failed(stmt.error().text));
  auto rows = sql::query_rows(*stmt, {account_id});
  if (!rows) return Err(err_asset_list_query_failed(rows.error().text));
  std::vector<orch::AssetMeta> out;
  for (;;) {
    QV_TRY_ASSIGN(auto meta, orch::next_asset_meta_row(*rows));
    if (!meta) return out;
    out.push_back(std::move(*meta));
  }
}

Result<std::vector<orch::AssetMeta>, CoreError> list_asset_versions(orch::OrchestratorState& state) {
  QV_TRY_ASSIGN(auto account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  return list_asset_versions_locked(*db, account);
}

Result<orch::AssetMeta, CoreError> register_asset_version(orch::OrchestratorState& state,
                                                          const decl::AssetUpload& upload) {
  // A refused upload returns here, before the account lookup and the database lock.
  QV_TRY_ASSIGN(auto checked, check_asset_upload(upload));
  QV_TRY_ASSIGN(auto account, orch::mcp_principal_account_id(state));
  return register_checked_asset_version(state, account, checked);
}

Result<orch::AssetMeta, CoreError> register_checked_asset_version(orch::OrchestratorState& state,
                                                                  std::string_view account_id,
                                                                  const CheckedAssetUpload& upload) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  // `tx` is declared after `db` and so is destroyed before it, which ends the transaction while
  // the lock is still held. An error from the store step returns before the commit is reached.
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_asset_register_transaction_begin_failed(upload.id, tx.error().text));
  QV_TRY_ASSIGN(auto meta, store_asset_version(*db, account_id, upload, orch::now_rfc3339()));
  auto committed = tx->commit();
  if (!committed) return Err(err_asset_register_transaction_commit_failed(upload.id, committed.error().text));
  return meta;
}

Result<std::optional<orch::AssetVersionRow>, CoreError> find_asset_version(orch::OrchestratorState& state,
                                                                           std::string_view account_id,
                                                                           std::string_view asset_id,
                                                                           std::uint32_t version) {
  using Out = std::optional<orch::AssetVersionRow>;
  // Built-in ids are answered before the lock is taken and without a query.
  if (asset_id.starts_with("builtin-")) return Out();
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto row = sql::optional_row(orch::load_asset_bytes(*db, account_id, asset_id, version));
  if (!row) return Err(err_asset_download_lookup_failed(asset_id, version, row.error().text));
  return std::move(row).value();
}

Result<std::optional<orch::AssetVersionRow>, CoreError> load_asset_for_transfer(sql::Connection& db,
                                                                                std::string_view account_id,
                                                                                std::string_view asset_id,
                                                                                std::uint32_t version) {
  auto row = sql::optional_row(orch::load_asset_bytes(db, account_id, asset_id, version));
  // An absent version is not a failure: it passes this test and comes back as an empty optional,
  // which the caller has to handle.
  if (!row) return Err(err_asset_transfer_lookup_failed(asset_id, version, row.error().text));
  return std::move(row).value();
}

}  // namespace qv::apps
