/*
 * Turns I/O failures of file operations into core errors, one function per operation, so that the
 * same IoError can be reported differently for a create, a save or a move. Each passes the name or
 * path on to its mapper; the copy functions first convert theirs to text.
 */
#include "core/data_runtime/file_errors.h"

#include "contract/error/file.h"
#include "contract/error/media.h"
#include "contract/error/path_text.h"

namespace qv::runtime {

CoreError create_folder_io_failure(std::string_view name, IoError error) {
  return map_create_folder_error(error, name);
}

CoreError save_write_io_failure(std::string_view path, IoError error) { return map_save_write_error(error, path); }

CoreError create_file_open_io_failure(std::string_view path, IoError error) {
  return map_create_file_open_error(error, path);
}

CoreError create_file_content_io_failure(std::string_view path, IoError error) {
  return map_create_file_content_write_error(error, path);
}

CoreError rename_apply_io_failure(std::string_view path, IoError error) { return map_rename_apply_error(error, path); }

CoreError move_apply_io_failure(std::string_view path, IoError error) { return map_move_apply_error(error, path); }

CoreError copy_read_item_io_failure(const std::filesystem::path& folder, IoError error) {
  return map_copy_entry_read_item_error(error, path_text(folder));
}

CoreError copy_write_file_io_failure(const std::filesystem::path& target, IoError error) {
  return map_copy_entry_write_file_error(error, path_text(target));
}

// The qv:: prefix is needed to reach the outer function, because this one has the same name and
// hides it from ordinary lookup.
CoreError media_blob_read_error(const def::BlobMediaRef& ref, IoError error) {
  return qv::media_blob_read_error(ref.blob, error);
}

}  // namespace qv::runtime
