#pragma once
// The shared-view context text: the block the shell appends to a director's message telling the agent
// what the windows shared with "같이 보기" show now (only what changed since the previous message), and
// its removal from a message text.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::data {

inline constexpr std::string_view kShareOpenTag = "<quorvellanta-share>";
inline constexpr std::string_view kShareCloseTag = "</quorvellanta-share>";
extern const std::string_view kShareExplanation;

struct SharedViewWindow {
  std::string window_id;
  std::string title;
  std::string view_text;
};

struct SharedViewEntry {
  std::string title;
  std::string view_text;
  bool operator==(const SharedViewEntry&) const = default;
};
// Window id to its state when the previous block was sent.
using SharedViewContext = std::map<std::string, SharedViewEntry>;

struct SharedViewChange {
  enum class Kind { kUnchanged, kDiff, kWhole };
  Kind kind = Kind::kUnchanged;
  std::string text;  // the unified diff (one line of context), or the whole current text
  bool operator==(const SharedViewChange&) const = default;
};
SharedViewChange shared_view_change(std::string_view previous, std::string_view current);

struct SharedViewBlock {
  std::string text;
  SharedViewContext context;  // exactly the windows shared now
};
// Nothing when no window is shared now and none was before.
std::optional<SharedViewBlock> build_shared_view_text(const std::vector<SharedViewWindow>& windows,
                                                      const SharedViewContext& previous);

// The message without a well-formed trailing block (and the white space before it), or unchanged.
std::string strip_shared_view_text(std::string_view message);

}  // namespace qv::data
