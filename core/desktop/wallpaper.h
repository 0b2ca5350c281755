#pragma once
// A desktop's wallpaper chosen by the user: the picture goes to the linked server as a new asset, then
// the desktop's wallpaper record points at that asset, and the layout sync carries the record to the
// server like any other local layout change. Wallpapers change only while the device is connected.

#include <cstddef>
#include <string>

#include "contract/core_request/operations_gen.h"
#include "contract/declarations/assets.h"
#include "contract/error/core_error.h"
#include "contract/error/desk.h"
#include "core/state/core.h"
#include "core/state/layout_records.h"
#include "platform/base/result.h"

namespace qv::core {

// The largest decoded picture taken (inclusive).
inline constexpr std::size_t kWallpaperByteLimit = kDeskWallpaperLimit;

// The asset upload of a picture: a fresh "wallpaper-" id, version 1, the digest of `bytes`, and the
// Base64 text exactly as the page sent it.
decl::AssetUpload wallpaper_asset_upload(decl::AssetFormat format, std::string_view bytes, std::string data_base64);

// Everything up to the server's answer: the format, the desktop, the link, the picture's text and size,
// the upload and the check of its answer. Changes no state; gives the record to store.
Result<RawDesktopWallpaper, CoreError> upload_wallpaper(Core& core, const std::string& desktop_id,
                                                        decl::AssetFormat format, const std::string& data_base64);

// "desktop.wallpaper.upload": the upload, then the record committed as a local layout change.
Result<core_request::CoreResponse, CoreError> desktop_wallpaper_upload(Core& core, core_request::CoreRequest request);

}  // namespace qv::core
