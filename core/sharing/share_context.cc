// What a message to an agent carries of the shared windows: the share block against the baseline of
// the channel, the pictures the agent has not seen, and the baselines committed once the message went
// out. A message that did not go out commits nothing, so its content is offered again.

#include <cmath>
#include <iostream>
#include <set>

#include "contract/error/text_checks.h"
#include "core/media/image_codec.h"
#include "core/sharing/sharing_internal.h"
#include "platform/text/rfc3339.h"
#include "data/asset_validation.h"
#include "data/share.h"
#include "platform/digest/sha256.h"
#include "platform/text/base64.h"
#include "platform/text/white_space.h"

namespace qv::sharing {

namespace cr = core_request;
using core::Core;
using core::CoreState;

namespace {

// Counts the attachments the caller already has as well as the pictures added here: with 8
// present, at most 2 pictures follow.
constexpr std::size_t kMaxAttachments = 10;
constexpr std::uint64_t kMaxImageBytes = 20971520;
// Covers the caller's bytes plus the added pictures, measured as PNG bytes before base64 encoding.
constexpr std::uint64_t kMaxMessageBytes = 31457280;
constexpr std::uint32_t kMaxSide = 1600;
// The base64 length of kPageImageLimit bytes: 10485760 / 3 rounded up is 3495254 groups of 4
// characters, or 13981016. Change the two limits together.
constexpr std::size_t kPageImageBase64Limit = 13981016;
constexpr std::size_t kPageImageLimit = 10485760;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The result points into `s`, so it must not be used after the state lock is released or the
// window list changes. An unknown id gives nullptr.
const core::AppWindow* find_window(const CoreState& s, const std::string& id) {
  for (const auto& w : s.shared.windows)
    if (w.id == id) return &w;
  return nullptr;
}

// Works byte by byte, which leaves UTF-8 names intact because the replaced characters are all
// ASCII. `a/b:c` becomes `a_b_c`.
std::string sanitize_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  return out;
}

// Runs a baseline change under the state lock: written at once when the shared state changed; the
// state is put back whole when the write fails, and the failure logged with `failure_prefix`.
template <class F>
void commit_baseline(Core& core, std::string_view failure_prefix, F&& change) {
  // Kept outside the callback because the change signal is sent after the exclusive section has
  // ended.
  bool changed = false;
  auto done = core.store().exclusive([&](CoreState& s, const core::StateStore::WriteFn& write) -> Result<void, CoreError> {
    CoreState backup = s;
    try {
      change(s);
    } catch (...) {
      // An exception may leave the change half applied, so the state is restored before the
      // exception travels on.
      s = std::move(backup);
      throw;
    }
    auto persisted = persist_share_baselines(core, backup, s, write);
    if (!persisted) {
      s = std::move(backup);
      return Err(std::move(persisted.error()));
    }
    changed = *persisted;
    return Ok();
  });
  if (!done) {
    // The callers get no result; a failed write shows up in this log line and in the baseline
    // staying as it was.
    std::cerr << failure_prefix << done.error().message << '\n';
    return;
  }
  if (changed) core.events().change_signal().notify();
}

}  // namespace

// Returns false when there was nothing to write and true after a write. On an error `s` is left
// changed, so the caller must put `backup` back. Must run inside the exclusive section that
// supplied `write`.
Result<bool, CoreError> persist_share_baselines(Core& core, const CoreState& backup, CoreState& s,
                                                const core::StateStore::WriteFn& write) {
  if (core::shared_state_equal(backup.shared, s.shared)) return false;
  // Tracking comes before the write because the third mark compares the sync state afterwards, so
  // a sync change made up to that point is marked too.
  core.store().track_changes_locked(backup, s);
  QV_TRY(write(core::ChangeMarks{true, false, !(backup.sync == s.sync)}));
  return true;
}

// --- The text block ---

std::optional<ShareBlock> build_share_context(Core& core, const std::string& workspace_id, const std::string& channel) {
  // The baselines of all the workspace's desktops are gathered before any window is looked at. A
  // window that moved to another desktop is thus still compared with what was sent from its former
  // one.
  return core.store().read([&](const CoreState& s) -> std::optional<ShareBlock> {
    data::SharedViewContext baseline;
    for (const auto& d : s.shared.desktops) {
      if (d.workspace_id != workspace_id) continue;
      auto key = d.last_sent_context.find(channel);
      if (key == d.last_sent_context.end()) continue;
      // An entry that holds just a picture hash has no text baseline and is skipped.
      for (const auto& [window_id, sent] : key->second)
        if (sent.app_name && sent.text) baseline[window_id] = data::SharedViewEntry{*sent.app_name, *sent.text};
    }
    std::vector<data::SharedViewWindow> parts;
    for (const auto& d : s.shared.desktops) {
      if (d.workspace_id != workspace_id) continue;
      for (const auto& id : s.shared_windows) {
        const core::AppWindow* w = find_window(s, id);
        if (!w || w->desktop_id != d.id) continue;
        // A window with a view but no upload is left out. A window with no view yet repeats its
        // baseline text, so it counts as unchanged rather than gone; with neither view nor
        // baseline it is left out as well.
        if (auto view = s.share_views.find(id); view != s.share_views.end()) {
          if (auto upload = share_upload_for(s, id, view->second))
            parts.push_back(data::SharedViewWindow{id, upload->app_name, upload->text});
        } else if (auto b = baseline.find(id); b != baseline.end()) {
          parts.push_back(data::SharedViewWindow{id, b->second.title, b->second.view_text});
        }
      }
    }
    auto block = data::build_shared_view_text(parts, baseline);
    if (!block) return std::nullopt;
    ShareBlock out;
    out.text = std::move(block->text);
    // `sent` is what the caller hands to share_commit_text_baseline once the message went out;
    // nothing is stored here.
    for (auto& [id, entry] : block->context) out.sent[id] = {std::move(entry.title), std::move(entry.view_text)};
    return out;
  });
}

// `sent` is the complete new text baseline of the channel, not an addition: windows missing from
// it lose their stored text.
void share_commit_text_baseline(Core& core, const std::string& channel, const SentViews& sent) {
  commit_baseline(core, "같이 보기 전송 기준을 저장하지 못했습니다: ", [&](CoreState& s) {
    std::map<std::string, std::string> desktop_of;
    for (const auto& w : s.shared.windows) desktop_of[w.id] = w.desktop_id;
    const std::string now = text::now_rfc3339();
    for (auto& d : s.shared.desktops) {
      auto key = d.last_sent_context.find(channel);
      std::map<std::string, std::pair<std::string, std::string>> mine;
      for (const auto& [id, entry] : sent) {
        auto at = desktop_of.find(id);
        // A window is recorded on the desktop it is on now and on any desktop that already names
        // it for this channel. If w1 moved from A to B, both get the new text, so A keeps no stale
        // copy that build_share_context could pick up.
        const bool here = at != desktop_of.end() && at->second == d.id;
        const bool named = key != d.last_sent_context.end() && key->second.count(id);
        if (here || named) mine[id] = entry;
      }
      const bool had_key = key != d.last_sent_context.end();
      // Skipping here avoids creating an empty channel entry on desktops that have nothing to do
      // with this message.
      if (!had_key && mine.empty()) continue;
      const std::map<std::string, layout::SentShareContext> before =
          had_key ? key->second : std::map<std::string, layout::SentShareContext>{};
      auto& windows = d.last_sent_context[channel];
      for (auto& [id, entry] : windows) {
        if (mine.count(id)) continue;
        // Only the text part is dropped. The picture hash belongs to share_commit_image_baseline
        // and must survive, or an unchanged picture would be sent again.
        entry.app_name.reset();
        entry.text.reset();
      }
      std::erase_if(windows, [](const auto& e) { return !e.second.app_name && !e.second.text && !e.second.visual_hash; });
      for (auto& [id, entry] : mine) {
        auto& held = windows[id];
        held.app_name = entry.first;
        held.text = entry.second;
      }
      // This ends the life of the `windows` reference, so the entry is looked up afresh below.
      if (windows.empty()) d.last_sent_context.erase(channel);
      auto after = d.last_sent_context.find(channel);
      const bool has_key = after != d.last_sent_context.end();
      // The time moves only on a real difference. Sending identical text again leaves the shared
      // state equal, and persist_share_baselines then writes nothing.
      if (had_key != has_key || (has_key && after->second != before)) d.updated_at = now;
    }
  });
}

// --- The images ---

std::optional<SharedImage> normalize_share_image(std::string_view png, const std::optional<ImageRegion>& crop) {
  // Input shorter than the signature, including empty input, fails this comparison as well.
  if (png.substr(0, kPngSignature.size()) != kPngSignature) return std::nullopt;
  auto decoded = media::decode_image(png);
  if (!decoded) return std::nullopt;
  media::Pixels p = std::move(*decoded);
  // The crop and the copy below count on 4 bytes per pixel. Opaque alpha also makes an RGB picture
  // hash the same as an RGBA picture with equal colours and full opacity.
  if (p.channels == 3) {
    media::Pixels rgba;
    rgba.width = p.width;
    rgba.height = p.height;
    rgba.channels = 4;
    rgba.data.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    for (std::size_t i = 0, n = static_cast<std::size_t>(p.width) * p.height; i < n; ++i) {
      rgba.data[i * 4] = p.data[i * 3];
      rgba.data[i * 4 + 1] = p.data[i * 3 + 1];
      rgba.data[i * 4 + 2] = p.data[i * 3 + 2];
      rgba.data[i * 4 + 3] = 255;
    }
    p = std::move(rgba);
  }
  if (crop) {
    const double s = crop->scale;
    if (!std::isfinite(s) || s <= 0) return std::nullopt;
    auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // Edges round outward so that partly covered pixels are kept. With x 10, width 101 and scale
    // 1.25, left is floor(12.5) = 12 and right is ceil(138.75) = 139, giving 127 pixels if the
    // picture is that wide. A negative x is cut to 0 and shortens the region.
    const double left = clamp(std::floor(crop->x * s), 0, 4294967295.0);
    const double top = clamp(std::floor(crop->y * s), 0, 4294967295.0);
    const double right = clamp(std::ceil((static_cast<double>(crop->x) + crop->width) * s), 0, p.width);
    const double bottom = clamp(std::ceil((static_cast<double>(crop->y) + crop->height) * s), 0, p.height);
    // A region wholly outside the picture ends here: left 2000 in a picture 1000 wide gives right
    // 1000.
    if (right <= left || bottom <= top) return std::nullopt;
    const auto x0 = static_cast<std::uint32_t>(std::min<double>(left, p.width));
    const auto y0 = static_cast<std::uint32_t>(std::min<double>(top, p.height));
    const auto w = static_cast<std::uint32_t>(std::min<double>(right - left, p.width - x0));
    const auto h = static_cast<std::uint32_t>(std::min<double>(bottom - top, p.height - y0));
    if (w == 0 || h == 0) return std::nullopt;
    media::Pixels cut;
    cut.width = w;
    cut.height = h;
    cut.channels = 4;
    cut.data.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t row = 0; row < h; ++row) {
      const std::uint8_t* from = p.data.data() + (static_cast<std::size_t>(y0 + row) * p.width + x0) * 4;
      std::copy(from, from + static_cast<std::size_t>(w) * 4, cut.data.data() + static_cast<std::size_t>(row) * w * 4);
    }
    p = std::move(cut);
  }
  const std::uint32_t longer = std::max(p.width, p.height);
  if (longer > kMaxSide) {
    const double f = static_cast<double>(kMaxSide) / longer;
    // 3200x1000 becomes 1600x500. The minimum of 1 matters for thin pictures: at 4000x1 the short
    // side would round from 0.4 to 0. Smaller pictures are not enlarged.
    auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::llround(v * f))); };
    p = media::resize_lanczos3(p, side(p.width), side(p.height));
  }
  SharedImage out;
  // The hash covers the final pixels, not the PNG bytes, so a different encoding of the same
  // picture still counts as already seen.
  out.visual_hash = digest::sha256_hex(std::span<const std::uint8_t>(p.data));
  auto encoded = media::encode_png(p);
  if (!encoded) return std::nullopt;
  out.png = std::move(*encoded);
  out.width = p.width;
  out.height = p.height;
  return out;
}

namespace {

// A copy of what the capture needs from the state, so that pictures can be taken after the read
// lock is released.
struct Candidate {
  std::string window_id;
  std::string app_name;
  std::optional<std::string> image_base64;
  layout::Rect bounds;
  bool occluded = false;
  bool web_view = false;
  std::optional<std::string> previous_hash;
};

// The page's own picture of the window, when it is a PNG within the limits.
std::optional<SharedImage> page_image(const std::optional<std::string>& base64) {
  if (!base64 || base64->empty() || base64->size() > kPageImageBase64Limit) return std::nullopt;
  auto bytes = data::decode_base64_strict(text::trim_unicode_white_space(*base64));
  // The size is checked again because the base64 limit is slightly loose: 13981016 characters
  // without padding decode to 10485762 bytes, 2 over the limit.
  if (!bytes || bytes->size() < 8 || bytes->size() > kPageImageLimit) return std::nullopt;
  std::string png(bytes->begin(), bytes->end());
  if (std::string_view(png).substr(0, 8) != kPngSignature) return std::nullopt;
  return normalize_share_image(png, std::nullopt);
}

// A web view is captured by itself; any other window is cut out of a capture of the whole shell. A
// failed or empty capture is logged and gives nullopt, which lets the caller fall back to the
// page's own picture.
std::optional<SharedImage> live_image(core::WebHost& host, const Candidate& c) {
  if (c.web_view) {
    auto shot = host.capture_web_view(c.window_id);
    if (!shot) {
      std::cerr << "같이 보기 모습 캡처 실패: " << shot.error().message << '\n';
      return std::nullopt;
    }
    if (!*shot) {
      std::cerr << "같이 보기 웹 화면 캡처가 비었습니다.\n";
      return std::nullopt;
    }
    auto image = normalize_share_image(**shot, std::nullopt);
    if (!image) std::cerr << "같이 보기 웹 화면 PNG를 처리하지 못했습니다.\n";
    return image;
  }
  auto shot = host.capture_shell();
  if (!shot) {
    std::cerr << "같이 보기 쉘 캡처 실패: " << shot.error().message << '\n';
    return std::nullopt;
  }
  if (!*shot) {
    std::cerr << "같이 보기 쉘 캡처가 비었습니다.\n";
    return std::nullopt;
  }
  // The bounds are scaled by the factor that came with this very capture, to match its pixels.
  auto image = normalize_share_image(
      (*shot)->png, ImageRegion{c.bounds.x, c.bounds.y, c.bounds.width, c.bounds.height, (*shot)->scale});
  if (!image) std::cerr << "같이 보기 쉘 PNG를 처리하지 못했습니다.\n";
  return image;
}

}  // namespace

ShareImages share_capture_views(SharingFeature& f, const std::string& workspace_id, const std::string& channel,
                                std::size_t attachments, std::uint64_t bytes) {
  Core& core = f.core;
  std::map<std::string, PendingCapture> pending;
  {
    std::lock_guard lock(f.held_mu);
    f.held.clear();
  }
  {
    std::lock_guard lock(f.pending_mu);
    // Taking the whole map consumes the pending captures, even when the call returns early or uses
    // none of them.
    pending.swap(f.pending);
  }
  std::vector<Candidate> candidates = core.store().read([&](const CoreState& s) {
    std::vector<Candidate> out;
    if (s.device.active_workspace_id != workspace_id) return out;
    auto active = s.device.active_desktop_ids.find(workspace_id);
    if (active == s.device.active_desktop_ids.end()) return out;
    const core::Desktop* desktop = nullptr;
    for (const auto& d : s.shared.desktops)
      if (d.id == active->second && d.workspace_id == workspace_id) desktop = &d;
    if (!desktop) return out;
    for (const auto& id : s.shared_windows) {
      const core::AppWindow* w = find_window(s, id);
      if (!w || w->desktop_id != desktop->id) continue;
      auto view = s.share_views.find(id);
      // Candidates must be shared, on the active desktop of the active workspace, and have a view
      // marked visual.
      if (view == s.share_views.end() || !view->second.visual) continue;
      const WebViewAnswer web = window_has_web_view(s, id);
      if (web == WebViewAnswer::Missing) continue;
      auto upload = share_upload_for(s, id, view->second);
      if (!upload) continue;
      Candidate c{id, upload->app_name, view->second.image_base64, view->second.bounds, view->second.occluded,
                  web == WebViewAnswer::Yes, std::nullopt};
      if (auto key = desktop->last_sent_context.find(channel); key != desktop->last_sent_context.end())
        if (auto entry = key->second.find(id); entry != key->second.end()) c.previous_hash = entry->second.visual_hash;
      out.push_back(std::move(c));
    }
    return out;
  });
  ShareImages out;
  // Besides ending early, this keeps the running sum below within the limit from the start.
  if (bytes > kMaxMessageBytes) return out;
  core::WebHost* host = core.host().web_host();
  std::uint64_t taken = 0;
  for (const auto& c : candidates) {
    if (attachments + out.uploads.size() >= kMaxAttachments) break;
    std::optional<SharedImage> image;
    // A pending capture comes first, then a live one, then the page's picture. When a pending
    // capture cannot be processed, no live capture is tried. Occluded windows skip the live
    // capture, as does a core without a web host.
    if (auto p = pending.find(c.window_id); p != pending.end()) {
      image = normalize_share_image(p->second.png, p->second.crop);
      if (!image) std::cerr << "같이 보기 격리 PNG를 처리하지 못했습니다.\n";
    } else if (!c.occluded && host) {
      image = live_image(*host, c);
    }
    if (!image) image = page_image(c.image_base64);
    if (!image) continue;
    // An unchanged picture uses up neither a slot nor bytes.
    if (c.previous_hash && *c.previous_hash == image->visual_hash) continue;
    const std::uint64_t size = image->png.size();
    // Skips instead of stopping, since a later picture may still fit: with 25 MiB used, a 6 MiB
    // picture exceeds the 30 MiB total but a following 4 MiB one does not.
    if (size > kMaxImageBytes || bytes + taken + size > kMaxMessageBytes) continue;
    out.uploads.push_back(ShareUploadFile{"같이 보기 - " + sanitize_file_name(c.app_name) + ".png", "image/png",
                                          text::base64_encode(image->png)});
    // Goes in step with `uploads`, one entry for each file, and is meant for
    // share_commit_image_baseline after sending.
    out.visuals.push_back(SentVisual{c.window_id, image->visual_hash});
    taken += size;
  }
  return out;
}

void share_commit_image_baseline(Core& core, const std::string& channel, const std::vector<SentVisual>& visuals) {
  commit_baseline(core, "같이 보기 이미지 전송 기준을 저장하지 못했습니다: ", [&](CoreState& s) {
    const std::string now = text::now_rfc3339();
    for (const auto& v : visuals) {
      // Sharing may have ended between capture and commit; such a window must not get a new
      // baseline.
      if (std::find(s.shared_windows.begin(), s.shared_windows.end(), v.window_id) == s.shared_windows.end()) continue;
      const core::AppWindow* w = find_window(s, v.window_id);
      if (!w) continue;
      for (auto& d : s.shared.desktops) {
        if (d.id != w->desktop_id) continue;
        // May create an entry without text, which build_share_context ignores. A new entry has no
        // hash, so the comparison below differs and fills it at once.
        auto& entry = d.last_sent_context[channel][v.window_id];
        if (entry.visual_hash != v.visual_hash) {
          entry.visual_hash = v.visual_hash;
          d.updated_at = now;
        }
      }
    }
  });
}

}  // namespace qv::sharing
