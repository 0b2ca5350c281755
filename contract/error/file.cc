#include "contract/error/file.h"

#include <vector>

#include "contract/error/path_text.h"

namespace qv {

CoreError err_file_path_from_io(const std::filesystem::path& path, const IoError& error) {
  const std::string text = path_text(path);
  if (io_error_is_not_found(error)) {
    return core_error_with_details(err_file_path_not_found(text), {io_error_text(error)});
  }
  return err_file_path_io(text, error);
}

CoreError err_file_access_root_from_io(const std::filesystem::path& root, const IoError& error) {
  const std::string text = path_text(root);
  if (io_error_is_not_found(error)) return err_file_access_root_not_found(text, error);
  return err_file_path_io(text, error);
}

CoreError err_file_list_entry_from_io(const std::filesystem::path& folder, const IoError& error) {
  const std::string text = path_text(folder);
  if (io_error_is_not_found(error)) return err_file_list_entry_not_found(text, error);
  return err_file_list_entry_io(text, error);
}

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
  const std::string& bytes = name.native();
  if (bytes.empty() || !is_valid_utf8(bytes)) {
    return std::string(kFileExportNameFallback);
  }
  return bytes;
}

CoreError err_file_pc_root_empty_path() { return err_file_pc_root_not_found({"pc_path: empty"}); }

CoreError err_file_pc_root_missing(std::string_view root_id, const std::optional<IoError>& error) {
  std::vector<std::string> lines;
  lines.push_back("pc_root_id: " + std::string(root_id));
  if (error) lines.push_back(io_error_text(*error));
  return err_file_pc_root_not_found(std::move(lines));
}

}  // namespace qv
