/*
 * Translates I/O errors of file operations into catalogue errors. The map_ functions go through
 * one shared helper that tells apart "not found", busy and everything else, and the two that
 * create a new name test for a clash before it. The _from_io functions test only for "not found",
 * so a busy file falls under their general entry. In both groups the caller's path or name goes
 * into the record, so that the message says what failed.
 */
#include "contract/error/file.h"

#include <vector>

#include "contract/error/path_text.h"

namespace qv {

namespace {

using StepError = CoreError (*)(std::string_view, const IoError&);

// The three catalogue functions come in as pointers, so every caller gets the same order of tests.
// Arguments two to four of a call must stay in the order not found, busy, general: they share one
// type, and the compiler would accept a swap.
CoreError step_error(const IoError& error, std::string_view item, StepError not_found, StepError busy,
                     StepError io) {
  if (io_error_is_not_found(error)) return not_found(item, error);
  if (io_error_is_system_busy(error)) return busy(item, error);
  return io(item, error);
}

}  // namespace

CoreError map_create_folder_error(const IoError& error, std::string_view name) {
  // This test has to come before step_error, which has no place for a taken name and would report
  // it under one of its three other kinds.
  if (io_error_is_already_exists(error)) return err_file_create_folder_name_taken(name);
  return step_error(error, name, err_file_create_folder_create_not_found, err_file_create_folder_create_busy,
                    err_file_create_folder_create_io);
}

CoreError map_create_file_open_error(const IoError& error, std::string_view path) {
  // A taken name is singled out here for the same reason as when creating a folder.
  if (io_error_is_already_exists(error)) return err_file_create_file_name_taken(path);
  return step_error(error, path, err_file_create_file_open_not_found, err_file_create_file_open_busy,
                    err_file_create_file_open_io);
}

CoreError map_save_write_error(const IoError& error, std::string_view path) {
  return step_error(error, path, err_file_save_write_not_found, err_file_save_write_busy, err_file_save_write_io);
}

// Unlike the open step, an "already exists" error has no entry of its own here and goes through
// the shared tests.
CoreError map_create_file_content_write_error(const IoError& error, std::string_view path) {
  return step_error(error, path, err_file_create_file_content_write_not_found,
                    err_file_create_file_content_write_busy, err_file_create_file_content_write_io);
}

CoreError map_rename_apply_error(const IoError& error, std::string_view path) {
  return step_error(error, path, err_file_rename_apply_not_found, err_file_rename_apply_busy,
                    err_file_rename_apply_io);
}

CoreError map_move_apply_error(const IoError& error, std::string_view path) {
  return step_error(error, path, err_file_move_apply_not_found, err_file_move_apply_busy, err_file_move_apply_io);
}

// Reading names the folder and writing names the target, so the record shows which side of the
// copy failed.
CoreError map_copy_entry_read_item_error(const IoError& error, std::string_view folder) {
  return step_error(error, folder, err_file_copy_entry_read_item_not_found, err_file_copy_entry_read_item_busy,
                    err_file_copy_entry_read_item_io);
}

CoreError map_copy_entry_write_file_error(const IoError& error, std::string_view target) {
  return step_error(error, target, err_file_copy_entry_write_file_not_found, err_file_copy_entry_write_file_busy,
                    err_file_copy_entry_write_file_io);
}

CoreError err_file_path_from_io(const std::filesystem::path& path, const IoError& error) {
  const std::string text = path_text(path);
  if (io_error_is_not_found(error)) {
    // This entry takes only the path, so the text of the I/O error is added here as a detail line;
    // otherwise it would be lost.
    return core_error_with_details(err_file_path_not_found(text), {io_error_text(error)});
  }
  return err_file_path_io(text, error);
}

CoreError err_file_access_root_from_io(const std::filesystem::path& root, const IoError& error) {
  const std::string text = path_text(root);
  if (io_error_is_not_found(error)) return err_file_access_root_not_found(text, error);
  // Only a missing root has its own entry. Other failures share the general path entry with
  // err_file_path_from_io.
  return err_file_path_io(text, error);
}

CoreError err_file_list_entry_from_io(const std::filesystem::path& folder, const IoError& error) {
  const std::string text = path_text(folder);
  // The record names the folder being listed, since the function is not told which entry failed.
  if (io_error_is_not_found(error)) return err_file_list_entry_not_found(text, error);
  return err_file_list_entry_io(text, error);
}

// This step reports the suggested name, while the export functions below take an export name.
CoreError err_file_client_export_temp_create_from_io(std::string_view suggested_name, const IoError& error) {
  if (io_error_is_not_found(error)) return err_file_client_export_temp_create_not_found(suggested_name, error);
  return err_file_client_export_temp_create_io(suggested_name, error);
}

CoreError err_file_client_export_content_write_from_io(std::string_view export_name, const IoError& error) {
  if (io_error_is_not_found(error)) return err_file_client_export_content_write_not_found(export_name, error);
  return err_file_client_export_content_write_io(export_name, error);
}

CoreError err_file_client_export_truncate_from_io(std::string_view export_name, const IoError& error) {
  if (io_error_is_not_found(error)) return err_file_client_export_truncate_not_found(export_name, error);
  return err_file_client_export_truncate_io(export_name, error);
}

CoreError err_file_client_export_cancel_from_io(std::string_view export_name, const IoError& error) {
  if (io_error_is_not_found(error)) return err_file_client_export_cancel_not_found(export_name, error);
  return err_file_client_export_cancel_io(export_name, error);
}

CoreError err_file_client_export_rename_from_io(std::string_view export_name, const IoError& error) {
  if (io_error_is_not_found(error)) return err_file_client_export_rename_not_found(export_name, error);
  return err_file_client_export_rename_io(export_name, error);
}

std::string file_export_name(const std::filesystem::path& target) {
  const std::filesystem::path name = last_component(target);
  // A reference into the local path object, valid only while name lives; the return below makes a
  // copy.
  const std::string& bytes = name.native();
  // A file name on Linux may hold nearly any bytes, while JSON text has to be valid UTF-8. A name
  // with a lone FF byte therefore gives the fallback, as does a target without a last component.
  if (bytes.empty() || !is_valid_utf8(bytes)) {
    return std::string(kFileExportNameFallback);
  }
  return bytes;
}

// An empty path is refused without an I/O error to quote, so a fixed detail line gives the cause.
CoreError err_file_pc_root_empty_path() { return err_file_pc_root_not_found({"pc_path: empty"}); }

CoreError err_file_pc_root_missing(std::string_view root_id, const std::optional<IoError>& error) {
  std::vector<std::string> lines;
  // The root's id comes first and the system's text second. For the id "r1" without an I/O error,
  // the only line is "pc_root_id: r1".
  lines.push_back("pc_root_id: " + std::string(root_id));
  if (error) lines.push_back(io_error_text(*error));
  return err_file_pc_root_not_found(std::move(lines));
}

}  // namespace qv
