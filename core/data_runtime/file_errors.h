#pragma once
// The errors of failed file steps as the file operations and the media loads report them. Each helper is
// given the text its message names (fixed when the step is set up) and, once the step has failed, the
// I/O error, which it takes over. None of them can fail: every I/O error gives exactly one error.

#include <filesystem>
#include <string_view>

#include "contract/definition/media_ref.h"
#include "contract/error/core_error.h"
#include "contract/error/source_error.h"

namespace qv::runtime {

// The new folder's name as the request gave it.
CoreError create_folder_io_failure(std::string_view name, IoError error);
// The file's path as the request gave it: writing a saved file's new content.
CoreError save_write_io_failure(std::string_view path, IoError error);
// Creating a new file that must not exist yet, and writing its content.
CoreError create_file_open_io_failure(std::string_view path, IoError error);
CoreError create_file_content_io_failure(std::string_view path, IoError error);
// The item's path as the request gave it: the rename or the move itself (a taken name is an I/O failure
// here, the operations check names before).
CoreError rename_apply_io_failure(std::string_view path, IoError error);
CoreError move_apply_io_failure(std::string_view path, IoError error);
// A copy: reading the next entry of `folder` (at any depth), and writing the content of the target file
// `target`; both shown as full paths, bytes that are not UTF-8 as U+FFFD.
CoreError copy_read_item_io_failure(const std::filesystem::path& folder, IoError error);
CoreError copy_write_file_io_failure(const std::filesystem::path& target, IoError error);

// Reading the content of an opened device-storage blob failed: MEDIA_BLOB_READ_NOT_FOUND when the error is
// of the kind "not found", MEDIA_BLOB_READ_FAILED otherwise, naming the blob key.
CoreError media_blob_read_error(const def::BlobMediaRef& ref, IoError error);

}  // namespace qv::runtime
