/*
 * Checks an asset upload field by field and stops at the first failure, so the order of the tests
 * decides which error the uploader sees.
 */
#include "contract/error/asset.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"

namespace qv {

Result<void, CoreError> check_asset_upload(std::string_view id, std::uint32_t version, std::string_view source,
                                            std::string_view license) {
  if (id.empty()) return Err(err_asset_upload_id_empty());
  if (id.size() > kAssetIdMaxBytes) return Err(err_asset_upload_id_too_long());
  // Empty and overlong ids have already returned, so a failure here can only mean a forbidden byte
  // and the error stays precise.
  if (!is_lower_dash_name(id, kAssetIdMaxBytes)) return Err(err_asset_upload_id_invalid());
  if (id.starts_with("builtin-")) return Err(err_asset_upload_id_reserved());
  if (version == 0) return Err(err_asset_upload_version_invalid());
  if (is_blank(source)) return Err(err_asset_upload_source_required());
  if (is_blank(license)) return Err(err_asset_upload_license_required());
  return Ok();
}

}  // namespace qv
