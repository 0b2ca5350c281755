/*
 * Turns a picture sent as Base64 into a desktop's wallpaper. The cheap checks of format, desktop
 * and link come first, then the text is decoded and measured, and the picture is uploaded to the
 * linked server under a new id. Only when the server's answer matches the upload and the link is
 * still the same is a record built and committed to the state, so a failure at any step leaves the
 * desktop's wallpaper as it was.
 */
#include "core/desktop/wallpaper.h"

#include <algorithm>

#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/desk.h"
#include "contract/error/server_shell.h"
#include "platform/text/uuid.h"
#include "platform/text/rfc3339.h"
#include "core/registry/registry_error_form.h"
#include "core/state/state_commands.h"
#include "data/asset_validation.h"
#include "platform/digest/sha256.h"

namespace qv::core {

namespace cr = core_request;

namespace {

constexpr std::string_view kWallpaperSource = "사용자가 선택한 배경 그림";
constexpr std::string_view kWallpaperLicense = "user-provided";

bool link_connected(const CoreState& s) {
  return std::holds_alternative<LinkConnected>(s.link);
}

}  // namespace

decl::AssetUpload wallpaper_asset_upload(decl::AssetFormat format, std::string_view bytes, std::string data_base64) {
  decl::AssetUpload upload;
  upload.id = "wallpaper-" + text::uuid_v4();
  upload.version = 1;
  upload.format = format;
  // The digest covers the decoded picture, not the Base64 text that travels in `data_base64`;
  // passing the text as `bytes` would describe different content.
  upload.sha256 = digest::sha256_hex(bytes);
  upload.source = std::string(kWallpaperSource);
  upload.license = std::string(kWallpaperLicense);
  upload.data_base64 = std::move(data_base64);
  return upload;
}

Result<RawDesktopWallpaper, CoreError> upload_wallpaper(Core& core, const std::string& desktop_id,
                                                        decl::AssetFormat format, const std::string& data_base64) {
  using decl::AssetFormat;
  if (format != AssetFormat::Png && format != AssetFormat::Webp && format != AssetFormat::Jpeg)
    return Err(err_desk_wallpaper_format_invalid(decl::asset_format_name(format)));

  // The desktop and the link under the state lock (the link lock inside it); nothing held afterwards.
  enum class Found : std::uint8_t { Ready, NoDesktop, NoServer };
  // Filled inside the read and used after it, so the slow upload works on copies and holds no
  // lock.
  std::optional<LinkFile> link;
  std::uint64_t generation = 0;
  const Found found = core.store().read([&](const CoreState& s) {
    if (std::none_of(s.shared.desktops.begin(), s.shared.desktops.end(),
                     [&](const Desktop& d) { return d.id == desktop_id; }))
      return Found::NoDesktop;
    if (!link_connected(s)) return Found::NoServer;
    link = core.current_link();
    // Read together with the link, to tell after the upload whether that link is still the current
    // one.
    generation = core.link_generation();
    return link ? Found::Ready : Found::NoServer;
  });
  if (found == Found::NoDesktop) return Err(err_desk_wallpaper_desktop_not_found(desktop_id));
  if (found == Found::NoServer) return Err(err_desk_wallpaper_server_required());

  auto decoded = data::decode_base64_strict(data_base64);
  if (!decoded) return Err(err_desk_wallpaper_encoding_invalid());
  // The limit applies to the decoded size, so the check has to follow the decoding: four Base64
  // characters carry at most three bytes.
  QV_TRY(desk_wallpaper_size_error(decoded->size()));

  // A view into `decoded`, which must stay alive and unchanged while `bytes` is in use.
  const std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  const decl::AssetUpload upload = wallpaper_asset_upload(format, bytes, data_base64);
  auto meta = core.registry().upload_asset(link->server_url, link->token, upload);
  if (!meta) return Err(desk_wallpaper_upload_error(registry_call_failure(meta.error()), link->token));
  if (meta->id != upload.id || meta->version != 1 || meta->format != format)
    return Err(err_desk_wallpaper_upload_status_rejected(std::nullopt));
  // The link may have changed during the upload. The asset would then be on the earlier server,
  // and a record pointing at it must not enter the state.
  QV_TRY(server_selection_error(generation, core.link_generation()));

  RawDesktopWallpaper wallpaper;
  // The record takes the desktop's own id, so a later wallpaper of the same desktop has the same
  // record id and differs in its asset and time.
  wallpaper.id = desktop_id;
  wallpaper.desktop_id = desktop_id;
  wallpaper.asset.id = meta->id;
  wallpaper.asset.version = meta->version;
  wallpaper.updated_at = text::now_rfc3339();
  return wallpaper;
}

Result<cr::CoreResponse, CoreError> desktop_wallpaper_upload(Core& core, cr::CoreRequest request) {
  auto& r = request.get<cr::DesktopWallpaperUpload>();
  QV_TRY_ASSIGN(auto wallpaper, upload_wallpaper(core, r.desktop_id, r.format, r.data_base64));
  return core.commit_state<cr::CoreResponse>(
      CommitMode::Tracked, [&](CoreState& s) { return set_desktop_wallpaper(s, std::move(wallpaper)); });
}

}  // namespace qv::core
