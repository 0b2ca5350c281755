/*
 * Builds the index and detail values from a store's JSON documents, and refuses the whole result
 * as soon as one path or identity does not fit. Both fetches decode a raw record, rebuild the
 * release folder from id and release number, and test the named pictures against it. Those
 * pictures are not downloaded: store_media_ref makes references in the shape resolve_store_media
 * accepts. The detail takes its texts from the app's own index, but its permissions, badges and
 * requirements from the current release's manifest. fetch_store_screenshots is the part that
 * downloads picture bytes.
 */
#include "core/store_client/store_index.h"

#include "contract/error/store_client.h"
#include "contract/validation/supported.h"

namespace qv::store {

namespace {

StoreFetchError plain(CoreError e) { return StoreFetchError{std::nullopt, std::move(e), std::nullopt}; }

template <class T>
Result<T, StoreFetchError> read_document(const StoreAccess& access, std::string_view path) {
  QV_TRY_ASSIGN(PublicHttpResponse response, store_fetch(access, path, kStoreDocumentMaxBytes));
  // Runs before the decoding, so a document of format 2 is reported as unsupported and not as a
  // record with wrong fields.
  QV_TRY_ASSIGN(json::Value document, read_store_json(path, response.body));
  return decode_store_record<T>(path, document);
}

// A CoreError as a fetch error without status or hint.
template <class T>
Result<T, StoreFetchError> lift(Result<T, CoreError> r) {
  if (!r) return Err(plain(std::move(r).error()));
  return std::move(r).value();
}

}  // namespace

Result<def::MediaRef, CoreError> store_media_ref(const StoreAccess& access, std::string_view permission,
                                                 std::string_view path) {
  // Called for its check alone: the joined path is dropped, and the reference keeps `path`
  // relative to the store.
  QV_TRY(store_join_path(access.store, path));
  def::ResourceMediaRef ref;
  ref.permission = std::string(permission);
  ref.path = std::string(path);
  // resolve_store_media requires "server" to be the single query entry, so adding another one here
  // would make it refuse the reference.
  ref.query.emplace("server", access.store.url);
  return def::MediaRef(std::move(ref));
}

Result<def::MediaRef, CoreError> store_asset_media_ref(const StoreAccess& access, std::string_view permission,
                                                       std::string_view folder, std::string_view path,
                                                       std::string_view folder_name) {
  // No separator is added, so both parts must end in "/": "apps/x/3/" and "assets/" give
  // "apps/x/3/assets/".
  const std::string prefix = std::string(folder) + std::string(folder_name);
  if (!path.starts_with(prefix)) return Err(store_path_outside_error(path));
  return store_media_ref(access, permission, path);
}

Result<StoreIndexValue, StoreFetchError> fetch_store_index(const StoreAccess& access, std::string_view permission) {
  QV_TRY_ASSIGN(RawIndex raw, read_document<RawIndex>(access, "index.json"));
  const validation::Supported supported = validation::current_supported();
  StoreIndexValue out;
  out.format = raw.format;
  out.generated_at = std::move(raw.generated_at);
  out.server = access.store.url;
  out.items.reserve(raw.items.size());
  for (RawItem& item : raw.items) {
    // Needs item.id, so it has to come before the moves below.
    QV_TRY_ASSIGN(std::string folder, lift(store_release_dir(item.id, item.release)));
    StoreIndexItem value;
    if (item.icon) {
      QV_TRY_ASSIGN(value.icon, lift(store_asset_media_ref(access, permission, folder, *item.icon, "assets/")));
    }
    // Reads item.requires_ before it is moved into the value.
    value.compatible = validation::supported_covers_requires(supported, item.requires_);
    value.id = std::move(item.id);
    value.name = std::move(item.name);
    value.summary = std::move(item.summary);
    value.category = std::move(item.category);
    value.publisher = std::move(item.publisher);
    value.release = item.release;
    value.badges = std::move(item.badges);
    value.requires_ = std::move(item.requires_);
    value.updated_at = std::move(item.updated_at);
    out.items.push_back(std::move(value));
  }
  return out;
}

Result<StoreDetailValue, StoreFetchError> fetch_store_detail(const StoreAccess& access, std::string_view id,
                                                             std::string_view permission) {
  // The folder itself is thrown away; with a fixed release of 1 the call serves to check the id
  // before it becomes part of a path.
  QV_TRY(lift(store_release_dir(id, 1)));
  const std::string path = "apps/" + std::string(id) + "/index.json";
  QV_TRY_ASSIGN(RawDetail raw, read_document<RawDetail>(access, path));
  if (raw.id != id) return Err(plain(err_storeclient_bundle_declaration_mismatch()));
  for (const StoreRelease& entry : raw.releases) {
    QV_TRY_ASSIGN(std::string entry_folder, lift(store_release_dir(id, entry.release)));
    // Holds for each listed release, not just the current one: release 3 of app "x" must name
    // exactly "apps/x/3/manifest.json".
    if (entry.manifest != entry_folder + "manifest.json") return Err(plain(store_path_outside_error(entry.manifest)));
    QV_TRY(lift(store_join_path(access.store, entry.manifest)));
  }
  // Must come before the calls of front(), which are undefined on an empty list.
  if (raw.releases.empty()) return Err(plain(err_storeclient_bundle_declaration_mismatch()));
  QV_TRY_ASSIGN(std::string folder, lift(store_release_dir(id, raw.release)));
  // The current release has to be the first entry, since that entry's manifest is the one read
  // below.
  if (raw.releases.front().release != raw.release) return Err(plain(err_storeclient_bundle_declaration_mismatch()));
  QV_TRY_ASSIGN(ManifestRead read, read_store_manifest(access, raw.releases.front().manifest));
  Manifest& manifest = read.manifest;
  // The manifest must name the same app and release, or the detail would show the permissions and
  // requirements of another one.
  if (manifest.store_app_id != id || manifest.release != raw.release) {
    return Err(plain(err_storeclient_bundle_declaration_mismatch()));
  }
  StoreDetailValue out;
  if (raw.icon) {
    QV_TRY_ASSIGN(out.icon, lift(store_asset_media_ref(access, permission, folder, *raw.icon, "assets/")));
  }
  out.screenshots.reserve(raw.screenshots.size());
  for (const std::string& shot : raw.screenshots) {
    QV_TRY_ASSIGN(def::MediaRef ref, lift(store_asset_media_ref(access, permission, folder, shot, "screenshots/")));
    out.screenshots.push_back(std::move(ref));
  }
  // Has to run before manifest.requires_ is moved out.
  out.compatible = validation::supported_covers_requires(validation::current_supported(), manifest.requires_);
  out.format = raw.format;
  out.id = std::move(raw.id);
  out.name = std::move(raw.name);
  out.summary = std::move(raw.summary);
  out.description = std::move(raw.description);
  out.category = std::move(raw.category);
  out.publisher = std::move(raw.publisher);
  out.release = raw.release;
  out.releases = std::move(raw.releases);
  out.server = access.store.url;
  out.requires_ = std::move(manifest.requires_);
  out.permissions = std::move(manifest.permissions);
  out.badges = std::move(manifest.badges);
  return out;
}

Result<std::vector<std::string>, StoreFetchError> fetch_store_screenshots(const StoreAccess& access,
                                                                          const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    // Tested just before its own download, so a bad third path is found after two pictures were
    // fetched, and their bytes are dropped.
    if (!store_image_is_screenshot(path)) return Err(plain(store_path_outside_error(path)));
    QV_TRY_ASSIGN(PublicHttpResponse response, store_fetch(access, path, kStoreScreenshotMaxBytes));
    out.push_back(std::move(response.body));
  }
  return out;
}

}  // namespace qv::store
