#pragma once
// The check of one release of a store app before it is installed or updated: every file of the release
// downloaded and tested against the manifest (size and SHA-256), the screenshots' content, the asset
// files as uploads, and the app definition read and compared with what the manifest declares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/definition/app_definition.h"
#include "core/store_client/store_fetch.h"

namespace qv::store {

struct StoreBundle {
  def::AppDefinition definition;
  std::string definition_json;                  // "app.json" exactly as received
  std::vector<decl::AssetUpload> asset_uploads;  // in the order of the manifest's files
  std::string manifest_bytes;                   // as received
  std::string manifest_digest;                  // SHA-256 of manifest_bytes, lower-case hex
  std::optional<json::Value> connections;       // the manifest's top-level "connections", when present
};

inline constexpr std::uint64_t kBundleDefinitionMaxBytes = 1024ull * 1024;
inline constexpr std::uint64_t kBundleScreenshotMaxBytes = 2ull * 1024 * 1024;
inline constexpr std::uint64_t kBundleAssetMaxBytes = 10ull * 1024 * 1024;  // one file, and all together
inline constexpr std::size_t kBundleMaxScreenshots = 5;

// `manifest_path` must be the release folder + "manifest.json".
Result<StoreBundle, CoreError> check_store_bundle(const StoreAccess& access, std::string_view id,
                                                  std::uint32_t release, std::string_view manifest_path);

}  // namespace qv::store
