#pragma once
// Desktop shell operations: choosers by I/O error kind, the wallpaper upload failure, size limits, shortcut
// positions, the binary app HTTP request envelope and the update restart status.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv {

// Writing the temporary file of a local state file failed: DESK_LOCAL_STATE_TEMP_WRITE_NOT_FOUND or
// DESK_LOCAL_STATE_TEMP_WRITE_FAILED, naming the file's folder (the file itself when it has no parent).
CoreError desk_local_state_temp_write_error(const std::filesystem::path& file, const IoError& error);
// Replacing the file with its temporary copy failed: DESK_LOCAL_STATE_REPLACE_NOT_FOUND naming the folder,
// or DESK_LOCAL_STATE_REPLACE_FAILED naming the file.
CoreError desk_local_state_replace_error(const std::filesystem::path& file, const IoError& error);
// Moving an unreadable file aside failed: RECOVERY_RENAME_NOT_FOUND when the file or its folder vanished,
// RECOVERY_RENAME_FAILED otherwise; both name the file.
CoreError desk_local_state_recovery_rename_error(const std::filesystem::path& file, const IoError& error);
// Making a picked folder path absolute failed; the I/O error is dropped.
CoreError desk_folder_pick_path_error(const IoError& error);

// A failed wallpaper upload: a record of the server passes unchanged; a failure without stage and text
// gives DESK_WALLPAPER_UPLOAD_STATUS_REJECTED without details; otherwise the stage decides, and the one
// detail line is the failure's text with the device token masked.
CoreError desk_wallpaper_upload_error(const RegistryCallFailure& failure, std::string_view device_token);

// Size limits, in bytes; a value equal to the limit passes.
inline constexpr std::uint64_t kDeskAppImportFileLimit = 1048576;   // "1MB"
inline constexpr std::uint64_t kDeskWallpaperLimit = 20971520;      // "20MB"
inline constexpr std::uint64_t kDeskWindowStateLimit = 65536;       // "64KB"

// "shell.import_app": a picked definition file of `size` bytes; `file` names it in the message.
Result<void, CoreError> desk_app_import_size_error(const std::filesystem::path& file, std::uint64_t size);
// "desktop.wallpaper.upload": the decoded picture's size.
Result<void, CoreError> desk_wallpaper_size_error(std::uint64_t size);
// "window.set_state", "window.patch_state": the window state's JSON text length.
Result<void, CoreError> desk_window_state_size_error(std::string_view app_id, std::string_view window_id,
                                                     std::uint64_t json_length);

// "desktop.shortcut.move": a column and row that fit unsigned 32 bits, or DESK_SHORTCUT_MOVE_POSITION_INVALID.
struct ShortcutPosition {
  std::uint32_t column;
  std::uint32_t row;
};
Result<ShortcutPosition, CoreError> desk_shortcut_position(std::int64_t column, std::int64_t row);

// "update.restart": the status that says updates are not supported gives DESK_UPDATE_STATUS_UNAVAILABLE, a
// prepared update goes on (success), any other status gives DESK_UPDATE_RESTART_NOT_READY.
enum class UpdateRestartStatus : std::uint8_t { Unsupported, Prepared, Other };
Result<void, CoreError> desk_update_restart_status_error(UpdateRestartStatus status);

}  // namespace qv
