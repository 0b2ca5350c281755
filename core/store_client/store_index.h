#pragma once
// A store's index and one app's detail, read through a store access: every path they name must stay
// inside the app's release folder, icons and screenshots become media references the page loads later,
// and each app is marked compatible or not with this shell.

#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/media_ref.h"
#include "core/store_client/store_fetch.h"
#include "core/store_client/store_records.h"

namespace qv::store {

// "index.json"; one bad item fails the whole index.
Result<StoreIndexValue, StoreFetchError> fetch_store_index(const StoreAccess& access, std::string_view permission);

// "apps/{id}/index.json" and its current release's manifest.
Result<StoreDetailValue, StoreFetchError> fetch_store_detail(const StoreAccess& access, std::string_view id,
                                                             std::string_view permission);

// A picture under `folder` + `folder_name` ("assets/" or "screenshots/") as a media reference.
Result<def::MediaRef, CoreError> store_asset_media_ref(const StoreAccess& access, std::string_view permission,
                                                       std::string_view folder, std::string_view path,
                                                       std::string_view folder_name);
// {permission, path, query: {"server": the store's address}}, once the path joins inside the store.
Result<def::MediaRef, CoreError> store_media_ref(const StoreAccess& access, std::string_view permission,
                                                 std::string_view path);

// The bytes of each screenshot path in order (each must lie under a "screenshots/" folder of the store
// and stay within the screenshot size limit); the first failure ends the whole read.
Result<std::vector<std::string>, StoreFetchError> fetch_store_screenshots(const StoreAccess& access,
                                                                          const std::vector<std::string>& paths);

}  // namespace qv::store
