/*
 * Keeps the table of shell icon names and works out which block-set edition a name needs. The
 * edition is not stored beside the names: it follows from a name's position in the table, apart
 * from three names tested by text. An edition of 0 therefore does not prove that a name exists;
 * membership is a separate question with its own function.
 */
#include "contract/validation/icon_names.h"

#include <algorithm>

namespace qv::validation {

// Order matters for the first 28 entries: positions 0 to 14 and 15 to 27 are the two later sets.
// Adding or removing a name there means changing the loop bounds in icon_min_blocks as well.
const std::array<std::string_view, 103> kShellIconNames = {
    // block set 46
    "scaling", "rotate-cw-square", "crop", "grid-2x2", "shrink", "package", "image-down", "file-output",
    "arrow-right-left", "pipette", "paint-bucket", "blend", "stamp", "scan-text", "qr-code",
    // block set 53
    "scissors", "flip-horizontal-2", "gauge", "repeat", "list-video", "music-2", "images", "timer", "audio-lines",
    "scissors-line-dashed", "fast-forward", "repeat-2", "list-music",
    // the rest, alphabetical
    "arrow-down", "arrow-left", "arrow-right", "arrow-up", "arrow-up-down", "bell", "bookmark", "calendar", "check",
    "chevron-down", "chevron-left", "chevron-right", "chevron-up", "circle-alert", "circle-check", "circle-x",
    "clipboard-copy", "clock", "copy", "download", "ellipsis", "external-link", "eye", "eye-off", "file", "file-text",
    "film", "filter", "folder", "folder-open", "heart", "history", "house", "image", "image-play", "info", "link",
    "list-filter", "list-tree", "lock", "lock-open", "log-in", "log-out", "maximize-2", "message-square",
    "minimize-2", "minus", "music", "pause", "pencil", "play", "plus", "power", "refresh-cw", "rotate-ccw", "save",
    "search", "send", "settings", "share", "skip-back", "skip-forward", "square", "star", "sticker", "tag",
    "trash-2", "triangle-alert", "upload", "user", "users", "video", "x", "zoom-in", "zoom-out"};

bool is_shell_icon_name(std::string_view name) {
  return std::find(kShellIconNames.begin(), kShellIconNames.end(), name) != kShellIconNames.end();
}

// "crop" at position 2 gives 46, "timer" at position 22 gives 53, "film" gives 32, and both "bell"
// and an unknown text give 0.
std::uint32_t icon_min_blocks(std::string_view name) {
  for (std::size_t i = 0; i < 15; ++i) {
    if (kShellIconNames[i] == name) return kListItemIconsEdition;
  }
  for (std::size_t i = 15; i < 28; ++i) {
    if (kShellIconNames[i] == name) return kSecondIconSetEdition;
  }
  if (name == "film" || name == "image-play" || name == "sticker") return kMediaIconsEdition;
  return 0;
}

// The maximum is carried in and out through `running`, so a caller can chain several item lists.
// Starting from 32, items with "bell" and "crop" give 46.
std::uint32_t items_icon_min_blocks(std::span<const json::Value> items, std::uint32_t running) {
  for (const json::Value& item : items) {
    if (!item.is_object()) continue;
    const json::Value* icon = item.find("icon");
    if (icon != nullptr && icon->is_string()) running = std::max(running, icon_min_blocks(icon->as_string()));
  }
  return running;
}

}  // namespace qv::validation
