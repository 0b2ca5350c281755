#pragma once
// File operations: choosing between the "not found" and the general I/O entry of a step, export file names
// and the PC location entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"

namespace qv {

// Each chooser gives the step's _NOT_FOUND entry when the I/O error is of the kind "not found"
// (io_error_is_not_found) and its general I/O entry otherwise; the I/O error's text is the one detail line.
// Paths are shown as path texts (path_text).

// FILE_PATH_NOT_FOUND / FILE_PATH_IO.
CoreError err_file_path_from_io(const std::filesystem::path& path, const IoError& error);
// FILE_ACCESS_ROOT_NOT_FOUND / FILE_PATH_IO, for the granted folder.
CoreError err_file_access_root_from_io(const std::filesystem::path& root, const IoError& error);
// FILE_LIST_ENTRY_NOT_FOUND / FILE_LIST_ENTRY_IO, for the folder being listed.
CoreError err_file_list_entry_from_io(const std::filesystem::path& folder, const IoError& error);
// FILE_CLIENT_EXPORT_TEMP_CREATE_NOT_FOUND / _IO, with the file name that the app suggested.
CoreError err_file_client_export_temp_create_from_io(std::string_view suggested_name, const IoError& error);
// The other export steps, with the export file name (file_export_name).
CoreError err_file_client_export_content_write_from_io(std::string_view export_name, const IoError& error);
CoreError err_file_client_export_truncate_from_io(std::string_view export_name, const IoError& error);
CoreError err_file_client_export_cancel_from_io(std::string_view export_name, const IoError& error);
CoreError err_file_client_export_rename_from_io(std::string_view export_name, const IoError& error);

// Failed steps of the file operations, each given the I/O error and the item its messages name (the name
// or path as the request gave it, or a full path as text). The step's _NOT_FOUND entry for the kind "not
// found"; its _BUSY entry only for a system error of the kind "busy"; its _IO entry otherwise. Creating
// a folder or a new file first gives its NAME_TAKEN entry (no details) when the name is taken; the other
// entries carry the I/O error's text as the one detail line.
CoreError map_create_folder_error(const IoError& error, std::string_view name);
CoreError map_create_file_open_error(const IoError& error, std::string_view path);
CoreError map_save_write_error(const IoError& error, std::string_view path);
CoreError map_create_file_content_write_error(const IoError& error, std::string_view path);
CoreError map_rename_apply_error(const IoError& error, std::string_view path);
CoreError map_move_apply_error(const IoError& error, std::string_view path);
CoreError map_copy_entry_read_item_error(const IoError& error, std::string_view folder);
CoreError map_copy_entry_write_file_error(const IoError& error, std::string_view target);

// The entries without a chooser are the generated constructors, which take path texts: FILE_PATH_NOT_FOUND
// without an I/O error (no details), FILE_LIST_NAME_NOT_TEXT and FILE_READ_NOT_TEXT (the unreadable name or
// bytes are not shown).

// The name that export messages show: the last component of the export's target path when it has one and it
// is valid UTF-8, else "내보내는 파일".
std::string file_export_name(const std::filesystem::path& target);
inline constexpr std::string_view kFileExportNameFallback = "내보내는 파일";

// FILE_PC_ROOT_NOT_FOUND for an empty PC-location path: detail "pc_path: empty".
CoreError err_file_pc_root_empty_path();
// FILE_PC_ROOT_NOT_FOUND for a location this PC does not have (no I/O error) or that is missing on disk
// (with the I/O error): "pc_root_id: {}", then the I/O error's text.
CoreError err_file_pc_root_missing(std::string_view root_id, const std::optional<IoError>& error = std::nullopt);

}  // namespace qv
