#pragma once
// Records and enumerations nested in core requests, each with its one codec description.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/declarations/assets.h"
#include "contract/definition/actions.h"
#include "contract/definition/media_ref.h"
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

// One kind of file that the open dialog offers: the record the definition's file picking names.
using def::FileAccept;

// The new reply of a comment thread: its identifier, chosen by the caller, and its text.
struct AppCommentReplyRequest {
  std::string id;
  std::string text;
  friend bool operator==(const AppCommentReplyRequest&, const AppCommentReplyRequest&) = default;
};
const codec::TypeDesc& qv_describe(const AppCommentReplyRequest*);

// One file sent with a conversation message; members it does not declare are passed over.
struct ConversationUpload {
  std::string name;
  std::string mime;
  std::string data_base64;
  friend bool operator==(const ConversationUpload&, const ConversationUpload&) = default;
};
const codec::TypeDesc& qv_describe(const ConversationUpload*);

// What a media save writes: a media item by reference, or bytes given inline. Tagged by "kind"
// ("media", "bytes"); each kind passes over members it does not declare.
struct MediaSaveMedia {
  def::MediaRef media;
};
struct MediaSaveBytes {
  std::string mime;
  std::string data_base64;
};
struct MediaSaveSource : std::variant<MediaSaveMedia, MediaSaveBytes> {
  using Variant = std::variant<MediaSaveMedia, MediaSaveBytes>;
  using Variant::Variant;
};
const codec::TypeDesc& qv_describe(const MediaSaveMedia*);
const codec::TypeDesc& qv_describe(const MediaSaveBytes*);
const codec::TypeDesc& qv_describe(const MediaSaveSource*);

// What a shared window shows, as the page measured it. Refuses members it does not declare.
struct VisibleView {
  std::string text;
  bool visual = false;
  bool occluded = false;                    // false when left out
  std::optional<std::string> image_base64;  // none when left out
  Rect bounds;
  friend bool operator==(const VisibleView&, const VisibleView&) = default;
};
const codec::TypeDesc& qv_describe(const VisibleView*);

// The number and total size of a client request's own attachments; other members passed over.
struct ContextAttachments {
  codec::Usize count;
  std::uint64_t bytes = 0;
  friend bool operator==(const ContextAttachments&, const ContextAttachments&) = default;
};
const codec::TypeDesc& qv_describe(const ContextAttachments*);

// One realtime message, tagged by "kind": "text" carries `text`, "binary" carries `bytes` (a list of
// byte values). Each kind passes over members it does not declare.
struct RealtimeText {
  std::string text;
  friend bool operator==(const RealtimeText&, const RealtimeText&) = default;
};
struct RealtimeBinary {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const RealtimeBinary&, const RealtimeBinary&) = default;
};
struct RealtimePayload : std::variant<RealtimeText, RealtimeBinary> {
  using Variant = std::variant<RealtimeText, RealtimeBinary>;
  using Variant::Variant;
};
const codec::TypeDesc& qv_describe(const RealtimeText*);
const codec::TypeDesc& qv_describe(const RealtimeBinary*);
const codec::TypeDesc& qv_describe(const RealtimePayload*);

// Who raised an installation consent request, tagged by "kind": an app window or the shell itself.
// Each kind passes over members it does not declare.
struct InstallConsentWindow {
  std::string window_id;
  std::string app_id;
  std::uint32_t app_version = 0;
  friend bool operator==(const InstallConsentWindow&, const InstallConsentWindow&) = default;
};
struct InstallConsentShell {
  std::uint64_t generation = 0;
  std::string request_id;
  friend bool operator==(const InstallConsentShell&, const InstallConsentShell&) = default;
};
struct InstallConsentOwner : std::variant<InstallConsentWindow, InstallConsentShell> {
  using Variant = std::variant<InstallConsentWindow, InstallConsentShell>;
  using Variant::Variant;
};
const codec::TypeDesc& qv_describe(const InstallConsentWindow*);
const codec::TypeDesc& qv_describe(const InstallConsentShell*);
const codec::TypeDesc& qv_describe(const InstallConsentOwner*);

// One slow input event measured by the page (durations in milliseconds); other members passed over.
struct UiInputSample {
  std::string event;
  std::string target;
  std::optional<std::string> app_id;
  bool responding = false;
  double wait_ms = 0;
  double processing_ms = 0;
  double paint_ms = 0;
  friend bool operator==(const UiInputSample&, const UiInputSample&) = default;
};
const codec::TypeDesc& qv_describe(const UiInputSample*);

// One long animation frame measured by the page (durations in milliseconds); other members passed
// over.
struct UiFrameSample {
  double ms = 0;
  double blocking_ms = 0;
  double script_ms = 0;
  double forced_layout_ms = 0;
  double render_ms = 0;
  std::optional<std::string> top_script;
  bool input = false;
  friend bool operator==(const UiFrameSample&, const UiFrameSample&) = default;
};
const codec::TypeDesc& qv_describe(const UiFrameSample*);

}  // namespace qv::core_request
