#pragma once
// What the media feature's files share: the feature itself, the streams it serves and the checks of a
// granted file behind a media reference. Included by core/media's own sources only.

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract/core_request/operation_families_gen.h"
#include "contract/definition/media_ref.h"
#include "core/media/media_feature.h"
#include "platform/http/server.h"
#include "platform/json/value.h"

namespace qv::media {

namespace cr = core_request;
namespace fs = std::filesystem;

// The grant behind a window's files permission, as a stream records it.
struct FileGrant {
  std::string app_id;
  std::string root_path;
  std::string granted_at;
  std::uint32_t app_version = 0;
  bool operator==(const FileGrant&) const = default;
};

struct FileAccess {
  struct stat metadata {};
  FileGrant grant;
  fs::path root;
  fs::path path;   // resolved, links followed
  bool link = false;  // the name itself, inside the folder, is a symbolic link
  bool regular() const { return S_ISREG(metadata.st_mode) && !link; }
};

// Whose a stored client file is, as the blob store describes it: the app, its version and the app's
// device-storage declaration.
struct BlobOwner {
  std::string app_id;
  std::uint32_t app_version = 0;
  def::DeviceStorage device_storage;
  bool operator==(const BlobOwner&) const = default;
};

struct MediaStream {
  def::ResourceMediaRef ref;  // a file of a granted folder
  FileGrant grant;
  std::optional<std::string> blob_key;  // else a stored client file of the window, under this key
  fs::path blob_folder;
  BlobOwner blob_owner;
  const std::string& label() const { return blob_key ? *blob_key : ref.path; }
  std::string handle;
  std::string window_id;
  fs::path path;
  std::string mime;
  std::uint64_t generation = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::mutex error_mu;
  std::optional<CoreError> last_error;
  void record(const CoreError& e) {
    std::lock_guard lock(error_mu);
    last_error = e;
  }
};


// The permission `window_id`'s app declares under the name `permission`.
Result<def::PermissionDecl, CoreError> find_media_permission(const core::CoreState& s, const std::string& window_id,
                                                             const std::string& permission);
// The grant of a window's files permission, when it has one.
std::optional<FileGrant> media_file_grant(const core::CoreState& s, const std::string& window_id,
                                          const std::string& permission);
// The granted file a media reference names, resolved inside its folder, with its metadata.
Result<FileAccess, CoreError> authorize_media_file(core::Core& core, const std::string& window_id,
                                                   const def::ResourceMediaRef& ref);
CoreError file_open_error(std::string_view path, const IoError& e);
CoreError file_read_error(std::string_view path, const IoError& e);
std::uint64_t mtime_ns(const struct stat& st);

class MediaFeature : public std::enable_shared_from_this<MediaFeature> {
 public:
  MediaFeature(core::Core& core, MediaOptions options)
      : core(core), origin(std::move(options.origin)), options(std::move(options)) {}
  ~MediaFeature() { clear(); }
  core::Core& core;
  std::optional<std::string> origin;
  MediaOptions options;
  MediaCache cache;

  std::mutex streams_mu;
  std::map<std::string, std::shared_ptr<MediaStream>> streams;

  std::mutex server_mu;
  std::unique_ptr<http::Runtime> runtime;
  std::unique_ptr<http::Server> server;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

  Result<cr::MediaData, CoreError> load(const std::string& window_id, const def::MediaRef& media,
                                      std::optional<std::uint32_t> max_px);
  Result<cr::MediaPlayback, CoreError> open(const std::string& window_id, const def::MediaRef& media);
  // Bytes and their type as a source gives them.
  struct Fetched {
    std::string bytes;
    std::string mime;
  };
  // The cache pipeline: the variant for `max_px`, else the full-size entry, else `fetch` (whose bytes
  // become the full-size entry); a failure leaves the cache as it was.
  Result<cr::MediaData, CoreError> through_cache(const std::string& source_key, const std::string& label,
                                               std::optional<std::uint32_t> max_px, bool size_cap,
                                               const std::function<Result<Fetched, CoreError>()>& fetch);
  Result<cr::MediaData, CoreError> load_http(const std::string& window_id, const def::HttpPermission& permission,
                                           const def::ResourceMediaRef& ref, std::optional<std::uint32_t> max_px);
  Result<cr::MediaData, CoreError> load_connection(const std::string& window_id, const def::ResourceMediaRef& ref,
                                                 std::optional<std::uint32_t> max_px);
  Result<cr::MediaData, CoreError> load_store(const def::ResourceMediaRef& ref, std::optional<std::uint32_t> max_px);
  Result<cr::MediaData, CoreError> load_blob(const std::string& window_id, const def::BlobMediaRef& ref,
                                           std::optional<std::uint32_t> max_px);
  // An asset of an app: one the program carries, else the linked server's (downloaded, checked, cached).
  Result<cr::MediaData, CoreError> load_bundled_asset(const std::string& asset_id, std::uint32_t version,
                                                    std::optional<std::uint32_t> max_px);
  Result<std::optional<cr::MediaData>, CoreError> load_app_icon(const std::string& app_id, std::uint32_t version);
  Result<std::optional<cr::MediaData>, CoreError> load_wallpaper_media(const std::string& desktop_id);
  Result<cr::reply::DataMediaSave, CoreError> save(const cr::DataMediaSave& request);
  // Where a window's stored client file of a key is, checked to be a regular file inside its folder.
  struct BlobFile {
    fs::path folder, file;
    struct stat metadata {};
    BlobOwner owner;
  };
  Result<BlobFile, CoreError> locate_blob(const std::string& window_id, const std::string& key);
  Result<cr::MediaPlayback, CoreError> register_stream(std::shared_ptr<MediaStream> stream);
  Result<std::uint16_t, CoreError> ensure_server();
  http::Response serve(const http::Request& req);
  std::optional<http::Response> source_changed(MediaStream& stream);
  http::Response with_body(http::Response r, const std::shared_ptr<MediaStream>& stream, std::uint64_t first,
                           std::uint64_t length);
  void clear();
};

}  // namespace qv::media
