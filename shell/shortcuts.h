#pragma once
// The shell's own key combinations, taken from the page wherever the focus is and handed to it as one
// "shell-shortcut" event per press. Ctrl must be held and no Super/Windows key; the first matching row wins.

#include <optional>
#include <string>
#include <string_view>

namespace qv::shell {

enum class ShortcutKey { ArrowLeft, ArrowRight, Tab, PageDown, PageUp, ArrowUp, ArrowDown };

struct KeyState {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
};

struct ShellShortcut {
  std::string code;  // "ArrowLeft", ...
  bool shift = false;
  bool alt = false;
  friend bool operator==(const ShellShortcut&, const ShellShortcut&) = default;
};

// The shortcut that `key` with `state` makes, or none when the page is to have the key as usual.
std::optional<ShellShortcut> match_shortcut(ShortcutKey key, KeyState state);
// {"code":..,"shift":..,"alt":..}
std::string shortcut_json(const ShellShortcut& s);

}  // namespace qv::shell
