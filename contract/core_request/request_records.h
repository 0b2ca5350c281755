#pragma once
// Records and enumerations nested in core requests, each with its one codec description.

#include <cstdint>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/declarations/assets.h"
#include "contract/layout/window_records.h"

namespace qv::core_request {

// A window rectangle (object or array of four numbers).
using layout::Rect;

// The colour theme of the shell.
enum class ShellTheme : std::uint8_t { System, Light, Dark };
const codec::TypeDesc& qv_describe(const ShellTheme*);

// A step of a hosted web view's history.
enum class WebHistoryAction : std::uint8_t { Back, Forward, Reload, Stop };
const codec::TypeDesc& qv_describe(const WebHistoryAction*);

// The kind of a realtime connection; "websocket" is the only one.
enum class RealtimeKind : std::uint8_t { Websocket };
const codec::TypeDesc& qv_describe(const RealtimeKind*);

// One kind of file that the open dialog offers.
struct FileAccept {
  std::string mime;
  std::vector<std::string> extensions;
  friend bool operator==(const FileAccept&, const FileAccept&) = default;
};
const codec::TypeDesc& qv_describe(const FileAccept*);

// The new reply of a comment thread: its identifier, chosen by the caller, and its text.
struct AppCommentReplyRequest {
  std::string id;
  std::string text;
  friend bool operator==(const AppCommentReplyRequest&, const AppCommentReplyRequest&) = default;
};
const codec::TypeDesc& qv_describe(const AppCommentReplyRequest*);

}  // namespace qv::core_request
