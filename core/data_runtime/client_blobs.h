#pragma once
// Client blobs: files an app's client code keeps on this device under keys, in a folder per app or
// per window below the per-server state folder, for apps that declare `client.device_storage`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/declarations.h"
#include "core/data_runtime/runtime_host.h"

namespace qv::runtime {

inline constexpr std::uint64_t kClientBlobLimit = 512ull * 1024 * 1024;

struct BlobTarget {
  std::string app_id;
  def::DeviceStorage device_storage;
  std::filesystem::path folder;
  std::filesystem::path path;
  std::uint32_t app_version = 0;
  std::uint32_t required_blocks = 0;  // the block set version the app's definition requires
};

// The folder of a window's blobs (scope "window"): base/client-blobs/.windows/<sha256 app>/<sha256 window>.
std::filesystem::path client_blobs_dir(const std::filesystem::path& base, std::string_view app_id,
                                       std::string_view window_id);

// Whether `key` may name a blob: not empty, no "\", relative, no drive, no "." or ".." segment.
bool is_valid_blob_key(std::string_view key);

Result<BlobTarget, CoreError> resolve_blob_target(RuntimeHost& host, std::string_view window_id, std::string_view key);

// Stores exactly one of the client file `file_id` and `bytes` under `key`: written to a temporary file
// in the target folder, flushed, renamed over the blob, the folder flushed. More than `limit` bytes
// (512 MiB unless a test asks for less) are refused while copying.
Result<void, CoreError> client_blob_put(RuntimeHost& host, std::string_view window_id, std::string_view key,
                                        std::optional<std::string_view> file_id, std::optional<std::string_view> bytes,
                                        std::uint64_t limit = kClientBlobLimit);
// The stored file registered for the window's client, or none when the key holds nothing.
Result<std::optional<core_request::ClientFile>, CoreError> client_blob_open(RuntimeHost& host, std::string_view window_id,
                                                               std::string_view key);
Result<void, CoreError> client_blob_remove(RuntimeHost& host, std::string_view window_id, std::string_view key);
// The stored keys that begin with `prefix`, in byte order.
Result<std::vector<std::string>, CoreError> client_blob_list(RuntimeHost& host, std::string_view window_id,
                                                             std::string_view prefix);
// The "file://" address of a window's stored file, for programs the window starts.
Result<std::string, CoreError> blob_file_uri(RuntimeHost& host, std::string_view window_id, std::string_view key);
// Removes the blobs of a deleted window (scope "window"); a failure is written to the error output.
void remove_window_blobs(const std::filesystem::path& base, std::string_view app_id, std::string_view window_id);

}  // namespace qv::runtime
