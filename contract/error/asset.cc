#include "contract/error/asset.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"

namespace qv {

std::optional<CoreError> check_asset_upload(std::string_view id, std::uint32_t version, std::string_view source,
                                            std::string_view license) {
  if (id.empty()) return err_asset_upload_id_empty();
  if (id.size() > kAssetIdMaxBytes) return err_asset_upload_id_too_long();
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return err_asset_upload_id_invalid();
  }
  if (id.starts_with("builtin-")) return err_asset_upload_id_reserved();
  if (version == 0) return err_asset_upload_version_invalid();
  if (is_blank(source)) return err_asset_upload_source_required();
  if (is_blank(license)) return err_asset_upload_license_required();
  return std::nullopt;
}

}  // namespace qv
