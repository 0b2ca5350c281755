/*
 * Checks an incoming layout change set before it is applied, and parses a registry version out of
 * a header value. The checks only read the set and return the first fault they meet as an error.
 * Sizes are counted in bytes, and a value exactly at its limit passes.
 */
#include "orchestrator/devices/layout_checks.h"

#include <string>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::devices {

Result<void, CoreError> validate_layout_changes(const layout::LayoutChanges& changes) {
  for (const layout::RawDesktopShortcut& s : changes.desktop_shortcuts) {
    if (!layout::shortcut_id_fits(s)) return Err(err_server_layout_change_body_invalid());
  }
  for (const layout::RawDesktopWallpaper& w : changes.desktop_wallpapers) {
    if (!layout::wallpaper_id_fits(w)) return Err(err_server_layout_change_body_invalid());
  }
  for (const layout::Desktop& d : changes.desktops) {
    for (const std::string& id : d.sharing) {
      if (!sharing_window_id_valid(id)) return Err(err_server_layout_change_sharing_id_invalid(id));
    }
    for (const auto& [receiver, windows] : d.last_sent_context) {
      for (const auto& [window, context] : windows) {
        if (context.text && context.text->size() > kShareContextTextLimit) {
          return Err(err_server_layout_change_context_too_large(format_byte_size(kShareContextTextLimit)));
        }
      }
    }
  }
  return Ok();
}

bool layout_changes_valid(const layout::LayoutChanges& changes) { return validate_layout_changes(changes).ok(); }

Result<void, CoreError> check_window_states(const layout::LayoutChanges& changes) {
  for (const layout::AppWindow& w : changes.windows) {
    // The state is written out as one JSON object, so keys, quotes and separators count towards
    // the limit as well as the values.
    json::Value state = json::Value::object();
    for (const auto& [key, value] : w.state) state.append_member(key, value);
    std::string text;
    json::write(text, state);
    if (text.size() > kWindowStateLimit) {
      return Err(err_server_layout_change_state_too_large(format_byte_size(kWindowStateLimit)));
    }
  }
  return Ok();
}

std::uint32_t read_registry_version(std::optional<std::string_view> header) {
  if (!header) return 0;
  std::string_view v = *header;
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return 0;
  }
  // Only one sign is taken off: "+7" gives 7, "++7" fails at the second plus, and a lone "+" is
  // left empty and gives 0.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so n is at most 4294967295 before the next step and 42949672959
    // after it. The 64-bit value therefore cannot overflow, however long the header is.
    if (n > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace qv::devices
