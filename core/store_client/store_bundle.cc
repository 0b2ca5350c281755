/*
 * Downloads one release of an app from a store and accepts it only if the manifest, the files and
 * the app definition agree. check_store_bundle derives the release folder from the id and release,
 * reads the manifest there and checks its lists before it fetches a listed file. Each file is then
 * compared with its declared size and SHA-256, and the assets are turned into uploads. Last, the
 * definition is compared with the manifest and with the uploads gathered. The first failure ends
 * the check with its error, so a bundle is returned only when complete.
 */
#include "core/store_client/store_bundle.h"

#include <charconv>
#include <set>

#include "contract/error/byte_size.h"
#include "contract/error/server_rules.h"
#include "contract/error/store_client.h"
#include "contract/validation/load.h"
#include "core/state/json_same.h"
#include "data/asset_validation.h"
#include "platform/digest/sha256.h"
#include "platform/text/base64.h"
#include "platform/text/utf8.h"

namespace qv::store {

namespace {

CoreError mismatch() { return err_storeclient_bundle_declaration_mismatch(); }


// "id/version" with the version in canonical decimal, neither empty nor 0.
std::optional<std::pair<std::string, std::uint32_t>> split_asset_path(std::string_view rest) {
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view id = rest.substr(0, slash);
  const std::string_view version_text = rest.substr(slash + 1);
  std::uint32_t version = 0;
  auto [end, ec] = std::from_chars(version_text.data(), version_text.data() + version_text.size(), version);
  // from_chars stops at the first character that is not a digit, so the end test refuses "2x" and
  // a second slash as in "a/b/2". A number too large for 32 bits is reported through ec.
  if (ec != std::errc() || end != version_text.data() + version_text.size() || version == 0) return std::nullopt;
  // Rebuilding the text refuses other spellings of the same number: "logo/007" reads as 7, but
  // "logo/7" is not what was given. Two paths can therefore not name the same asset version.
  if (std::string(id) + "/" + std::to_string(version) != rest) return std::nullopt;
  return std::pair<std::string, std::uint32_t>(std::string(id), version);
}

CoreError fetch_error(StoreFetchError e) { return std::move(e.error); }

}  // namespace

Result<StoreBundle, CoreError> check_store_bundle(const StoreAccess& access, std::string_view id,
                                                  std::uint32_t release, std::string_view manifest_path) {
  QV_TRY_ASSIGN(std::string folder, store_release_dir(id, release));
  // The folder comes from the id and release asked for, so the manifest of release 3 of "notes"
  // can only be "apps/notes/3/manifest.json".
  if (folder + "manifest.json" != manifest_path) return Err(store_path_outside_error(manifest_path));
  auto manifest_read = read_store_manifest(access, manifest_path);
  if (!manifest_read) return Err(fetch_error(std::move(manifest_read).error()));
  const Manifest& manifest = manifest_read->manifest;
  if (manifest.format != 1 || manifest.store_app_id != id || manifest.release != release ||
      manifest.screenshots.size() > kBundleMaxScreenshots) {
    return Err(mismatch());
  }
  const std::string definition_path = folder + "app.json";
  const std::string asset_prefix = folder + "assets/";
  const std::string screenshot_prefix = folder + "screenshots/";
  if (!manifest.files.contains(definition_path)) return Err(mismatch());
  std::set<std::string_view> listed;
  for (const std::string& shot : manifest.screenshots) {
    if (!shot.starts_with(screenshot_prefix) || !manifest.files.contains(shot)) return Err(mismatch());
  }
  if (manifest.icon && path_not_listed_under_prefix(asset_prefix, manifest.files, *manifest.icon)) {
    return Err(mismatch());
  }
  for (const std::string& shot : manifest.screenshots) {
    // insert reports false for a path already in the set, so a screenshot listed twice is refused.
    // The set holds views into manifest.screenshots, which outlives it.
    if (!listed.insert(shot).second) return Err(mismatch());
  }

  StoreBundle bundle;
  std::optional<std::string> definition_text;
  std::uint64_t asset_total = 0;
  std::size_t screenshot_files = 0;
  // In this order "app.json" comes before "assets/" and "screenshots/", so the definition is
  // fetched first; the checks that need both it and the uploads wait until the loop is over.
  for (const auto& [path, file] : manifest.files) {  // ascending byte order of the paths
    // Only the refusal matters here; the joined path is dropped. The prefix tests below look at
    // the start of the path alone, so something like "assets/../x" has to be caught by this check.
    QV_TRY(store_join_path(access.store, path));
    enum class Kind { Definition, Asset, Screenshot } kind;
    std::uint64_t limit = 0;
    if (path == definition_path) {
      kind = Kind::Definition;
      limit = kBundleDefinitionMaxBytes;
    } else if (path.starts_with(asset_prefix)) {
      kind = Kind::Asset;
      limit = kBundleAssetMaxBytes;
      // The sum stops at UINT64_MAX instead of wrapping round: with 10 bytes counted, a declared
      // size of UINT64_MAX would otherwise give 9 and pass the limit. The one limit holds for a
      // single asset and for all assets together, and it is tested on declared sizes before the
      // fetch.
      asset_total = file.bytes > UINT64_MAX - asset_total ? UINT64_MAX : asset_total + file.bytes;
      if (file.bytes > limit || asset_total > limit) {
        return Err(err_storeclient_fetch_too_large(path, format_byte_size(limit)));
      }
    } else if (path.starts_with(screenshot_prefix)) {
      kind = Kind::Screenshot;
      limit = kBundleScreenshotMaxBytes;
      // Counts the files under the screenshot folder, which can be more than manifest.screenshots
      // names; the earlier size test covers only that list.
      if (++screenshot_files > kBundleMaxScreenshots) return Err(mismatch());
    } else {
      return Err(store_path_outside_error(path));
    }
    if (kind != Kind::Asset && file.bytes > limit) {
      return Err(err_storeclient_fetch_too_large(path, format_byte_size(limit)));
    }
    auto fetched = store_fetch(access, path, limit);
    if (!fetched) return Err(fetch_error(std::move(fetched).error()));
    std::string bytes = std::move(fetched->body);
    // The fetch was bounded by the limit of the file's kind, so the exact declared size still has
    // to be compared. The hash is tested next, before the bytes are decoded or kept.
    if (bytes.size() != file.bytes) return Err(err_storeclient_bundle_size_mismatch(path));
    const std::string actual = digest::sha256_hex(bytes);
    if (actual != file.sha256) return Err(err_storeclient_bundle_hash_mismatch(path));
    switch (kind) {
      case Kind::Definition:
        if (!text::is_valid_utf8(bytes)) return Err(err_storeclient_json_invalid(path, "invalid UTF-8"));
        definition_text = std::move(bytes);
        break;
      case Kind::Screenshot: {
        std::optional<decl::AssetFormat> format;
        // The ending picks the format that the content is then validated against, so a PNG named
        // ".webp" is checked as WebP. The test is case-sensitive, and another ending is refused
        // without looking at the content.
        if (path.ends_with(".png")) {
          format = decl::AssetFormat::Png;
        } else if (path.ends_with(".webp")) {
          format = decl::AssetFormat::Webp;
        }
        if (!format) return Err(err_storeclient_media_format_invalid(path, std::nullopt));
        if (auto checked = data::validate_asset_content(*format, bytes); !checked) {
          return Err(err_storeclient_media_format_invalid(path, checked.error().message));
        }
        break;
      }
      case Kind::Asset: {
        // Past the prefix, "apps/notes/3/assets/logo/2" leaves "logo/2": id "logo", version 2. The
        // path has no file ending to go by, so the format must come from the manifest entry, along
        // with the source and license.
        auto parts = split_asset_path(std::string_view(path).substr(asset_prefix.size()));
        if (!parts || !file.format || !file.source || !file.license) return Err(mismatch());
        decl::AssetUpload upload{parts->first, parts->second, *file.format, file.sha256, *file.source, *file.license,
                                 qv::text::base64_encode(bytes)};
        QV_TRY(data::validate_asset_upload(upload));
        bundle.asset_uploads.push_back(std::move(upload));
        break;
      }
    }
  }
  if (!definition_text) return Err(mismatch());
  QV_TRY_ASSIGN(bundle.definition, validation::load_app_definition(*definition_text));
  // Parsed a second time as plain JSON, because the comparisons below also look at which members
  // are written, not only at the loaded values.
  auto definition_doc = json::parse(*definition_text);
  if (!definition_doc) return Err(err_storeclient_json_invalid(definition_path, definition_doc.error().text()));
  auto manifest_doc = json::parse(manifest_read->bytes);
  if (!manifest_doc) return Err(err_storeclient_json_invalid(manifest_path, manifest_doc.error().text()));

  const def::AppDefinition& definition = bundle.definition;
  if (definition.id != id || !(definition.requires_ == manifest.requires_) ||
      !(definition.permissions == manifest.permissions)) {
    return Err(mismatch());
  }
  const json::Value* def_requires = definition_doc->is_object() ? definition_doc->find("requires") : nullptr;
  const json::Value* man_requires = manifest_doc->find("requires");
  // Both documents must have "requires" or both must lack it; a member present on one side only is
  // a mismatch even if the loaded values are equal.
  if ((def_requires == nullptr) != (man_requires == nullptr) ||
      (def_requires != nullptr && !core::json_same(*def_requires, *man_requires))) {
    return Err(mismatch());
  }
  const json::Value empty_list = json::Value::array();
  const json::Value* def_permissions = definition_doc->is_object() ? definition_doc->find("permissions") : nullptr;
  const json::Value* man_permissions = manifest_doc->find("permissions");
  // The two sides are treated differently: a definition without "permissions" counts as having an
  // empty list, but the manifest must write the member, if only as [].
  if (man_permissions == nullptr || !core::json_same(def_permissions ? *def_permissions : empty_list, *man_permissions)) {
    return Err(mismatch());
  }
  // Together with the lookup of each dependency below, equal counts mean that no uploaded asset
  // goes undeclared, as long as the definition does not repeat a dependency.
  if (definition.assets.size() != bundle.asset_uploads.size()) return Err(mismatch());
  // The pointer refers into bundle.asset_uploads, so nothing may be added to that list while it is
  // in use.
  auto find_upload = [&](std::string_view asset, std::uint32_t version) -> const decl::AssetUpload* {
    for (const auto& u : bundle.asset_uploads) {
      if (u.id == asset && u.version == version) return &u;
    }
    return nullptr;
  };
  for (const auto& dep : definition.assets) {
    if (find_upload(dep.id, dep.version) == nullptr) return Err(mismatch());
  }
  std::optional<std::string> expected_icon;
  if (definition.icon) expected_icon = asset_prefix + definition.icon->asset + "/" + std::to_string(definition.icon->version);
  // Compares two optionals: either both icons are absent, or the manifest names exactly the path
  // built from the definition, such as "apps/notes/3/assets/logo/2".
  if (expected_icon != manifest.icon) return Err(mismatch());
  if (definition.icon) {
    // Looked up separately because the icon is not known to be among definition.assets, and its
    // format is recorded only in the upload.
    const decl::AssetUpload* upload = find_upload(definition.icon->asset, definition.icon->version);
    if (upload == nullptr) return Err(mismatch());
    QV_TRY(decl::check_app_icon_format(*definition.icon, definition.id, upload->format));
  }
  if (const json::Value* connections = manifest_doc->find("connections")) bundle.connections = *connections;
  bundle.definition_json = std::move(*definition_text);
  // The digest covers the manifest exactly as received and must be taken before the next line
  // moves those bytes away.
  bundle.manifest_digest = digest::sha256_hex(manifest_read->bytes);
  bundle.manifest_bytes = std::move(manifest_read->bytes);
  return bundle;
}

}  // namespace qv::store
