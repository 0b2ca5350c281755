/*
 * Builds codec descriptors for the layout records and compares two windows field by field. Each
 * qv_describe overload pairs member pointers with string names in a builder chain, keeps the
 * result in a function-local static and returns a reference to it. The window comparison stands
 * apart from the descriptors and shares no state with them.
 */
#include "core/layout_records.h"

#include "core/json_same.h"

namespace qv::core {

using codec::Presence;

// The pointer parameter is unnamed and never read; its type alone selects the overload, so a null
// Workspace pointer works as the argument.
const codec::TypeDesc& qv_describe(const Workspace*) {
  // Built on the first call only, and C++ makes that initialization thread-safe. The returned
  // reference stays usable until static destruction at exit.
  static const auto d = codec::Record<Workspace>("Workspace")
                            .field<&Workspace::id>("id")
                            .field<&Workspace::name>("name")
                            .field<&Workspace::created_at>("created_at")
                            .field<&Workspace::updated_at>("updated_at")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SentShareContext*) {
  // All three fields carry Presence::Defaulted, unlike those of Workspace, which pass no options.
  static const auto d = codec::Record<SentShareContext>("SentShareContext")
                            .field<&SentShareContext::app_name>("app_name", {.presence = Presence::Defaulted})
                            .field<&SentShareContext::text>("text", {.presence = Presence::Defaulted})
                            .field<&SentShareContext::visual_hash>("visual_hash", {.presence = Presence::Defaulted})
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const Desktop*) {
  // Only sharing and last_sent_context are marked Defaulted. The names are separate string
  // literals, so renaming a C++ member leaves the described name unchanged.
  static const auto d = codec::Record<Desktop>("Desktop")
                            .field<&Desktop::id>("id")
                            .field<&Desktop::workspace_id>("workspace_id")
                            .field<&Desktop::name>("name")
                            .field<&Desktop::position>("position")
                            .field<&Desktop::sharing>("sharing", {.presence = Presence::Defaulted})
                            .field<&Desktop::last_sent_context>("last_sent_context", {.presence = Presence::Defaulted})
                            .field<&Desktop::created_at>("created_at")
                            .field<&Desktop::updated_at>("updated_at")
                            .lenient()
                            .build();
  return d;
}

// Timestamps count too: windows that differ only in updated_at compare as different. A field added
// to AppWindow is ignored here until it is added to this chain.
bool same_window(const AppWindow& a, const AppWindow& b) {
  // The && chain stops at the first mismatch, so json_map_same runs on the state maps only when
  // every other field matches; if z is 1 and 2, state is not examined.
  return a.id == b.id && a.desktop_id == b.desktop_id && a.app_id == b.app_id && a.app_version == b.app_version &&
         a.rect == b.rect && a.z == b.z && a.minimized == b.minimized && a.maximized == b.maximized &&
         a.created_at == b.created_at && a.updated_at == b.updated_at && json_map_same(a.state, b.state);
}

const codec::TypeDesc& qv_describe(const RawDesktopShortcut*) {
  // Unlike the descriptors above, this chain does not call lenient().
  static const auto d = codec::Record<RawDesktopShortcut>("RawDesktopShortcut")
                            .field<&RawDesktopShortcut::id>("id")
                            .field<&RawDesktopShortcut::desktop_id>("desktop_id")
                            .field<&RawDesktopShortcut::app_id>("app_id")
                            .field<&RawDesktopShortcut::column>("column")
                            .field<&RawDesktopShortcut::row>("row")
                            .field<&RawDesktopShortcut::created_at>("created_at")
                            .field<&RawDesktopShortcut::updated_at>("updated_at")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RawDesktopWallpaper*) {
  // Also built without lenient(), and no field here is marked Defaulted.
  static const auto d = codec::Record<RawDesktopWallpaper>("RawDesktopWallpaper")
                            .field<&RawDesktopWallpaper::id>("id")
                            .field<&RawDesktopWallpaper::desktop_id>("desktop_id")
                            .field<&RawDesktopWallpaper::asset>("asset")
                            .field<&RawDesktopWallpaper::updated_at>("updated_at")
                            .build();
  return d;
}

}  // namespace qv::core
