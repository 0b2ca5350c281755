#pragma once
// Media of app windows: "data.media" with its cache and shrinking (files, the app's assets and app
// icons), "app.icon", "desktop.wallpaper.media" and "data.media.save", and audio and video from granted files
// streamed through a loopback server ("data.media.open", ".close", ".status") that answers only the
// page's origin, with byte ranges, under unguessable "/media/{64-hex token}" addresses.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/declarations.h"
#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"
#include "platform/https/public_https.h"
#include "core/media/media_cache.h"

namespace qv::store {
struct TransportSeam;
}

namespace qv::media {

class MediaFeature;

// One byte range of a Range header (a set of several is served whole).
struct RangeRequest {
  enum Kind { Absent, Satisfiable, Invalid, Unsatisfiable } kind = Absent;
  std::uint64_t first = 0, last = 0;
};
RangeRequest parse_media_range(std::optional<std::string_view> header, std::uint64_t size);

// Where a window's stored client file of a key lives, as the blob store gives it.
struct MediaBlobTarget {
  std::filesystem::path folder;
  std::filesystem::path path;
  std::uint32_t required_blocks = 0;  // the block set version the app's definition requires
  // The blob store's description of the blob: whose it is and the app's device-storage declaration.
  // A stream is served only while these stay as they were when it was opened.
  std::string app_id;
  std::uint32_t app_version = 0;
  def::DeviceStorage device_storage;
};
using MediaBlobLookup =
    std::function<Result<MediaBlobTarget, CoreError>(const std::string& window_id, const std::string& key)>;

struct MediaOptions {
  std::optional<std::string> origin;          // the page's web origin; without one no stream can be opened
  MediaBlobLookup blob_target;                // none: stored client files cannot be shown
  std::optional<https::TestSeam> https_seam;  // tests: public HTTPS reaches a local TLS server
  std::shared_ptr<const store::TransportSeam> store_seam;  // tests: the same for store pictures
};

// `origin`: the web origin of the page; without one no stream can be opened.
std::shared_ptr<MediaFeature> attach_media(core::Core& core, std::optional<std::string> origin);
std::shared_ptr<MediaFeature> attach_media(core::Core& core, MediaOptions options);

// The icon an installed app version declares (none when it has none), checked against its assets.
Result<std::optional<def::AppIconRef>, CoreError> resolve_app_icon(core::Core& core, const std::string& app_id,
                                                                   std::uint32_t version);

MediaCache& media_cache(MediaFeature& feature);
// Drops every stream and stops the server (the core's shutdown does this too).
void media_stream_clear(MediaFeature& feature);

}  // namespace qv::media
