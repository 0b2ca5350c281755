#pragma once
// The server's asset store: every registered version of an account's assets with its bytes. A
// stored version never changes content; registering the same content again may only replace its
// source and license texts. Ids beginning with "builtin-" are never stored or found here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/error/core_error.h"
#include "orchestrator/apps/asset_rows.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::apps {

// An upload that passed every check, with its decoded bytes.
struct CheckedAssetUpload {
  std::string id;
  std::string sha256;
  std::string source;
  std::string license;
  std::uint32_t version = 0;
  decl::AssetFormat format = decl::AssetFormat::Html;
  std::vector<std::uint8_t> bytes;
};

Result<CheckedAssetUpload, CoreError> check_asset_upload(const decl::AssetUpload& upload);

// Inside the caller's open transaction: inserts the version, or accepts the same content again
// (replacing source and license when they differ). Different content under a stored version is
// ASSET_REGISTER_VERSION_CONFLICT and writes nothing.
Result<orch::AssetMeta, CoreError> store_asset_version(sql::Connection& db, std::string_view account_id,
                                                       const CheckedAssetUpload& upload, std::string_view now);

// Every version of the MCP principal's account, ordered by id then version, without bytes.
Result<std::vector<orch::AssetMeta>, CoreError> list_asset_versions(orch::OrchestratorState& state);
// The same on a locked connection for one account.
Result<std::vector<orch::AssetMeta>, CoreError> list_asset_versions_locked(sql::Connection& db,
                                                                           std::string_view account_id);

// Checks, then stores one upload for the MCP principal's account in a transaction of its own.
Result<orch::AssetMeta, CoreError> register_asset_version(orch::OrchestratorState& state,
                                                          const decl::AssetUpload& upload);
// Stores a checked upload for `account_id` in a transaction of its own.
Result<orch::AssetMeta, CoreError> register_checked_asset_version(orch::OrchestratorState& state,
                                                                  std::string_view account_id,
                                                                  const CheckedAssetUpload& upload);

// One version with its bytes, or none (always none for a built-in id).
Result<std::optional<orch::AssetVersionRow>, CoreError> find_asset_version(orch::OrchestratorState& state,
                                                                           std::string_view account_id,
                                                                           std::string_view asset_id,
                                                                           std::uint32_t version);
// The same read on a locked connection, with the error of an import.
Result<std::optional<orch::AssetVersionRow>, CoreError> load_asset_for_transfer(sql::Connection& db,
                                                                                std::string_view account_id,
                                                                                std::string_view asset_id,
                                                                                std::uint32_t version);

}  // namespace qv::apps
