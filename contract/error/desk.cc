/*
 * Picks the errors of desktop shell operations. The local state functions cover three separate
 * steps, writing the temporary file, replacing the real one and moving a file aside, and each
 * splits "not found" from all other I/O errors. The remaining functions check sizes, positions and
 * the update status before the caller goes on, and hand back success or the refusal.
 */
#include "contract/error/desk.h"

#include "contract/error/byte_size.h"
#include "contract/error/path_text.h"

namespace qv {

CoreError desk_local_state_temp_write_error(const std::filesystem::path& file, const IoError& error) {
  const std::string folder = path_text(folder_of(file));
  if (io_error_is_not_found(error)) return err_desk_local_state_temp_write_not_found(folder, error);
  return err_desk_local_state_temp_write_failed(folder, error);
}

CoreError desk_local_state_replace_error(const std::filesystem::path& file, const IoError& error) {
  if (io_error_is_not_found(error)) {
    // The two outcomes name different things: a "not found" points to the folder, any other
    // failure to the file itself.
    return err_desk_local_state_replace_not_found(path_text(folder_of(file)), error);
  }
  return err_desk_local_state_replace_failed(path_text(file), error);
}

CoreError desk_local_state_recovery_rename_error(const std::filesystem::path& file, const IoError& error) {
  if (io_error_is_not_found(error)) return err_desk_local_state_recovery_rename_not_found(path_text(file), error);
  return err_desk_local_state_recovery_rename_failed(path_text(file), error);
}

CoreError desk_folder_pick_path_error(const IoError& error) {
  return io_error_is_not_found(error) ? err_desk_folder_pick_path_not_found() : err_desk_folder_pick_path_read_failed();
}

CoreError desk_wallpaper_upload_error(const RegistryCallFailure& failure, std::string_view device_token) {
  // The failure is only borrowed here, so the record is copied, not moved.
  if (const auto* error = std::get_if<CoreError>(&failure)) return *error;
  const auto* staged = std::get_if<StagedFailure>(&failure);
  // A failure that is neither a record nor staged has no text to show, hence the nullopt. Using
  // get_if lets such alternatives end here instead of throwing.
  if (staged == nullptr) return err_desk_wallpaper_upload_status_rejected(std::nullopt);
  return staged_failure_error(
      *staged, device_token, [](std::string_view d) { return err_desk_wallpaper_upload_send_failed(d); },
      [](std::string_view d) { return err_desk_wallpaper_upload_status_rejected(d); },
      [](std::string_view d) { return err_desk_wallpaper_upload_response_read_failed(d); });
}

Result<void, CoreError> desk_app_import_size_error(const std::filesystem::path& file, std::uint64_t size) {
  if (size <= kDeskAppImportFileLimit) return Ok();
  const std::filesystem::path name = last_component(file);
  // The message normally shows just the last component. When that is empty the whole path is used,
  // so the message still names something.
  const std::string shown = path_text(name.empty() ? file : name);
  return Err(err_desk_app_import_file_too_large(shown, format_byte_size(kDeskAppImportFileLimit)));
}

Result<void, CoreError> desk_wallpaper_size_error(std::uint64_t size) {
  if (size <= kDeskWallpaperLimit) return Ok();
  return Err(err_desk_wallpaper_upload_too_large(format_byte_size(kDeskWallpaperLimit)));
}

Result<void, CoreError> desk_window_state_size_error(std::string_view app_id, std::string_view window_id,
                                                     std::uint64_t json_length) {
  // The two ids do not affect the check; they only go into the message.
  if (json_length <= kDeskWindowStateLimit) return Ok();
  return Err(err_desk_window_state_too_large(app_id, format_byte_size(kDeskWindowStateLimit), window_id));
}

Result<ShortcutPosition, CoreError> desk_shortcut_position(std::int64_t column, std::int64_t row) {
  // The largest unsigned 32-bit value. The range is tested on the signed 64-bit numbers, before
  // any cast: cast first, 4294967296 would wrap to 0 and -1 would become 4294967295, and both
  // would look like valid positions.
  constexpr std::int64_t kMax = 4294967295;
  if (column < 0 || column > kMax || row < 0 || row > kMax) {
    return Err(err_desk_shortcut_move_position_invalid(column, row));
  }
  // The casts lose nothing, since both numbers are now known to lie in 0 to 4294967295.
  return ShortcutPosition{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)};
}

Result<void, CoreError> desk_update_restart_status_error(UpdateRestartStatus status) {
  switch (status) {
    case UpdateRestartStatus::Unsupported: return Err(err_desk_update_status_unavailable());
    case UpdateRestartStatus::Prepared: return Ok();
    // Other leaves the switch and meets the refusal below, as does a value outside the enum, so
    // only Prepared lets the restart go on.
    case UpdateRestartStatus::Other: break;
  }
  return Err(err_desk_update_restart_not_ready());
}

}  // namespace qv
