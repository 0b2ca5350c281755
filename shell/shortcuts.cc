/*
 * Looks a key up in a fixed table to decide whether the shell takes the press, and turns a match
 * into JSON text.
 */
#include "shell/shortcuts.h"

namespace qv::shell {

namespace {

struct Row {
  ShortcutKey key;
  const char* code;
  // Whether Shift may be held along with Ctrl+Alt; without Alt, Shift rules out a match.
  bool shift_with_alt;
  bool without_alt;
};
constexpr Row kRows[] = {
    {ShortcutKey::ArrowLeft, "ArrowLeft", false, false}, {ShortcutKey::ArrowRight, "ArrowRight", false, false},
    {ShortcutKey::Tab, "Tab", true, false},              {ShortcutKey::PageDown, "PageDown", false, true},
    {ShortcutKey::PageUp, "PageUp", false, true},        {ShortcutKey::ArrowUp, "ArrowUp", true, false},
    {ShortcutKey::ArrowDown, "ArrowDown", true, false},
};

}  // namespace

std::optional<ShellShortcut> match_shortcut(ShortcutKey key, KeyState s) {
  if (!s.ctrl || s.super) return std::nullopt;
  for (const Row& r : kRows) {
    if (r.key != key) continue;
    // Ctrl+Alt+Shift+Tab matches, while Ctrl+Tab does not; Ctrl+PageDown matches, but adding Shift
    // alone leaves it to the page.
    const bool matches = s.alt ? (r.shift_with_alt || !s.shift) : (r.without_alt && !s.shift);
    if (matches) return ShellShortcut{r.code, s.shift, s.alt};
    return std::nullopt;
  }
  return std::nullopt;
}

std::string shortcut_json(const ShellShortcut& s) {
  // The code is inserted unescaped, which suits the plain letters in the table.
  return std::string("{\"code\":\"") + s.code + "\",\"shift\":" + (s.shift ? "true" : "false") +
         ",\"alt\":" + (s.alt ? "true" : "false") + "}";
}

}  // namespace qv::shell
