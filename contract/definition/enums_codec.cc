// Descriptions of the plain enumerations of the app definition.
#include "contract/codec/describe.h"
#include "contract/definition/enums.h"

namespace qv::def {

using codec::Enumeration;
using codec::TypeDesc;

#define QV_DEF_ENUM(T, ...)                                                  \
  const TypeDesc& qv_describe(const T*) {                                    \
    static const TypeDesc d = Enumeration<T>(#T, {__VA_ARGS__}).build();     \
    return d;                                                                \
  }

QV_DEF_ENUM(ShortcutModifier, "shift", "alt", "ctrl", "meta", "primary")
QV_DEF_ENUM(ColumnWidth, "narrow", "medium", "wide", "fill")
QV_DEF_ENUM(CellFormat, "text", "number", "date", "badge", "delta", "sparkline", "content")
QV_DEF_ENUM(ButtonVariant, "default", "primary", "danger", "ghost", "chip", "row")
QV_DEF_ENUM(StorageKind, "json", "md")
QV_DEF_ENUM(StoragePresentation, "settings", "hidden")
QV_DEF_ENUM(ConversationProtocol, "conversation-v1")
QV_DEF_ENUM(MetricAlign, "start", "end")
QV_DEF_ENUM(ButtonGridVariant, "default", "primary", "danger", "ghost", "chip")
QV_DEF_ENUM(MetricTone, "default", "muted", "positive", "negative", "warning", "error")
QV_DEF_ENUM(ClientRuntime, "javascript")
QV_DEF_ENUM(DeviceStorageScope, "app", "window")
QV_DEF_ENUM(ClientCapability, "share", "keep_awake", "instructions", "context_capture", "receive_message")
QV_DEF_ENUM(Tone, "neutral", "accent", "success", "warning", "danger")
QV_DEF_ENUM(WorkerRuntime, "python3")
QV_DEF_ENUM(HttpMethod, "GET", "POST", "PUT", "PATCH", "DELETE")
QV_DEF_ENUM(JsonValueType, "object", "array", "string", "number", "integer", "boolean", "null")

#undef QV_DEF_ENUM

const TypeDesc& qv_describe(const SourceFormat*) {
  static const TypeDesc d =
      Enumeration<SourceFormat>("SourceFormat",
                                {{"json", {}, "JSON으로 읽는다."},
                                 {"text", {}, "글 그대로(UTF-8) 문자열 하나로 둔다. 로그처럼 식에서 `$split`으로 나눠 쓴다."}})
          .doc("원천이 받은 것을 읽는 방법.")
          .build();
  return d;
}

}  // namespace qv::def
