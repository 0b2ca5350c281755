#pragma once
// The rows of asset_versions as the app life cycle reads them back: the metadata with the bytes, the
// asset list's row step, and whether a version is stored. Nothing here locks: the callers hold the
// database lock.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/declarations/assets.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/lookups.h"
#include "platform/base/result.h"
#include "platform/sql/row.h"
#include "platform/sql/statement.h"

namespace qv::orch {

using AssetFormat = decl::AssetFormat;
using AssetMeta = decl::AssetMeta;
using decl::asset_format_from_name;
using decl::asset_format_name;

struct AssetVersionRow {
  AssetMeta meta;
  sql::Bytes bytes;
};

// Nine columns: id, version, format, sha256, source, license, byte_size, created_at, bytes; the
// format first, an unknown one is `invalid_query`.
Result<AssetVersionRow, sql::DbError> asset_meta_from_row(const sql::Row& row);
// The asset list's row step: the next row of a running query of `asset_meta_from_row`'s columns as an
// `AssetMeta`, or absent at the end. A failure to step or to read the row is ASSET_LIST_ROW_READ_FAILED
// with the database's text, and the list it ends is not returned in part.
Result<std::optional<AssetMeta>, CoreError> next_asset_meta_row(sql::Rows& rows);
// One asset version of the account with its bytes; `no_rows` when there is none.
Result<AssetVersionRow, sql::DbError> load_asset_bytes(sql::Connection& db, std::string_view account_id,
                                                       std::string_view asset_id, std::uint32_t version);
// Whether the account stores this version of the asset.
Lookup<bool> query_asset_version_exists(sql::Connection& db, std::string_view account_id, std::string_view asset_id,
                                        std::uint32_t version);

}  // namespace qv::orch
