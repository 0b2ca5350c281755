#include "contract/core_request/request_records.h"

namespace qv::core_request {

const codec::TypeDesc& qv_describe(const ShellTheme*) {
  static const auto d = codec::Enumeration<ShellTheme>("ShellTheme", {"system", "light", "dark"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const WebHistoryAction*) {
  static const auto d =
      codec::Enumeration<WebHistoryAction>("WebHistoryAction", {"back", "forward", "reload", "stop"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeKind*) {
  static const auto d = codec::Enumeration<RealtimeKind>("RealtimeKind", {"websocket"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const FileAccept*) {
  static const auto d = codec::Record<FileAccept>("FileAccept")
                            .field<&FileAccept::mime>("mime")
                            .field<&FileAccept::extensions>("extensions", {.presence = codec::Presence::Defaulted})
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentReplyRequest*) {
  static const auto d = codec::Record<AppCommentReplyRequest>("AppCommentReplyRequest")
                            .field<&AppCommentReplyRequest::id>("id")
                            .field<&AppCommentReplyRequest::text>("text")
                            .build();
  return d;
}

}  // namespace qv::core_request
