#pragma once
// Sharing app windows with agents ("같이 보기"): which windows are shared, the latest view the page
// reported of each, the copies kept on the linked server, the pictures taken of covered windows before
// a message goes out, and the baselines of what was last sent on each channel so a message only says
// what changed.
//
// Locks are taken one at a time: the state lock (the current-link lock inside it), the pending-capture
// lock, the held-capture lock. No lock is held across a server call or a web-host call.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/state/core.h"

namespace qv::sharing {

class SharingFeature;

// Attaches the feature as the handler of the sharing requests, and its upkeep: vanished windows
// leave the sharing at every publication, the server's copies are sent again after an apps snapshot,
// and removed before an unlink.
std::shared_ptr<SharingFeature> attach_sharing(core::Core& core);

Result<core::CoreResponse, CoreError> handle_sharing_request(SharingFeature& feature, core::CoreRequest request);

// --- Queries over the locked state ---

// The app's name, or the window id when the window or its app is gone.
std::string share_window_label(const core::CoreState& s, const std::string& window_id);
// What the server receives for a shared window with this view; none when its desktop, app or the
// app's current definition is missing.
std::optional<core::ShareUpload> share_upload_for(const core::CoreState& s, const std::string& window_id,
                                                  const core_request::VisibleView& view);
enum class WebViewAnswer : std::uint8_t { Yes, No, Missing };
WebViewAnswer window_has_web_view(const core::CoreState& s, const std::string& window_id);

// --- Server copies ---

// Sends the window's copy; one that lands after the window stopped being shared (or closed) is deleted
// again, since the deletion sent meanwhile may have reached the server first.
void upload_share(core::Core& core, const std::string& window_id, const core::ShareUpload& upload,
                  const core::LinkFile& link, bool force);
void delete_remote_share(core::Core& core, const std::string& window_id);
void resync_shares(core::Core& core);
void prune_vanished_shares(core::Core& core);
void unshare_all_remote(core::Core& core);

// --- Messages: the share block and its text baselines ---

// Per window: the app name and text that went into a block.
using SentViews = std::map<std::string, std::pair<std::string, std::string>>;
struct ShareBlock {
  std::string text;
  SentViews sent;
};
// The block for a message on `channel` in `workspace_id`, against the last committed baseline; none
// when nothing is shared and nothing was.
std::optional<ShareBlock> build_share_context(core::Core& core, const std::string& workspace_id,
                                              const std::string& channel);
// After the message went out. A failed write is logged and the state left as it was.
void share_commit_text_baseline(core::Core& core, const std::string& channel, const SentViews& sent);

// --- Messages: the images ---

struct ImageRegion {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1;
};
struct SharedImage {
  std::string png;
  std::string visual_hash;  // SHA-256 of the RGBA pixels, 64 lower-case hexadecimal digits
  std::uint32_t width = 0, height = 0;
};
// Cut to the region (when given), at most 1600 pixels on the longer side, 8-bit RGBA PNG.
std::optional<SharedImage> normalize_share_image(std::string_view png, const std::optional<ImageRegion>& crop);

struct ShareUploadFile {
  std::string name;  // "같이 보기 - " + app name + ".png"
  std::string mime = "image/png";
  std::string data_base64;
};
struct SentVisual {
  std::string window_id;
  std::string visual_hash;
};
struct ShareImages {
  std::vector<ShareUploadFile> uploads;
  std::vector<SentVisual> visuals;
};
// The pictures of the windows shared on the active desktop that the agent has not seen yet, within
// the message's limits (`attachments` and `bytes`: what the message carries already).
ShareImages share_capture_views(SharingFeature& feature, const std::string& workspace_id, const std::string& channel,
                                std::size_t attachments, std::uint64_t bytes);
void share_commit_image_baseline(core::Core& core, const std::string& channel, const std::vector<SentVisual>& visuals);

// A web-host failure as the share error naming the window.
CoreError map_share_capture_error(std::string_view label, const CoreError& error);

}  // namespace qv::sharing
