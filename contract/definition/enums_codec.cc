// Descriptions of the plain enumerations of the app definition.
#include "contract/codec/describe.h"
#include "contract/definition/enums.h"

namespace qv::def {

using codec::Enumeration;
using codec::TypeDesc;

// Defines one qv_describe overload for a plain enumeration. `#T` turns the type's name into the
// description's name, and the remaining arguments become the list of written names. The static is
// built on the first call, under the language's guarantee of a single initialisation, and later
// calls return the same object.
#define QV_DEF_ENUM(T, ...)                                                  \
  const TypeDesc& qv_describe(const T*) {                                    \
    static const TypeDesc d = Enumeration<T>(#T, {__VA_ARGS__}).build();     \
    return d;                                                                \
  }

// The names must stand in the order of the enumerators: "shift" is first and so means `Shift` (0),
// while "primary" is fifth and means `Primary` (4). Swapping two names would still compile but
// would swap their meanings.
QV_DEF_ENUM(ShortcutModifier, "shift", "alt", "ctrl", "meta", "primary")
QV_DEF_ENUM(ButtonVariant, "default", "primary", "danger", "ghost", "chip", "row")
QV_DEF_ENUM(StorageKind, "json", "md")
QV_DEF_ENUM(StoragePresentation, "settings", "hidden")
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

const TypeDesc& qv_describe(const ColumnWidth*) {
  // Written out instead of using the macro because it adds a doc text, which the macro has no
  // argument for.
  static const TypeDesc d = Enumeration<ColumnWidth>("ColumnWidth", {"narrow", "medium", "wide", "fill"})
                                .doc("열 너비. 남은 폭은 `fill` 열들이 나눈다.")
                                .build();
  return d;
}

// Each entry here is a name, an empty middle part and a text for that one value. The order still
// decides the match, so "content", the seventh, stands for `Content` (6).
const TypeDesc& qv_describe(const CellFormat*) {
  static const TypeDesc d =
      Enumeration<CellFormat>("CellFormat", {{"text", {}, "글 한 줄(넘치면 말줄임)."},
                                             {"number", {}, "숫자(천 단위 구분)."},
                                             {"date", {}, "RFC 3339 시각을 이 기기의 날짜와 시각으로."},
                                             {"badge", {}, "[`data::Badge`] 하나."},
                                             {"delta", {}, "등락률을 부호와 상승·하락 색으로 표시한다."},
                                             {"sparkline", {}, "숫자 배열을 표 안의 추이 곡선으로 표시한다."},
                                             {"content", {}, "제목, 본문, 색과 배지로 된 내용."}})
          .doc("칸 값을 보이는 방법. `number`와 `date`는 끝에 맞추고, 나머지는 앞에 맞춘다.")
          .build();
  return d;
}

// The written name has a hyphen and a version in it, so it cannot be derived from the enumerator
// `ConversationV1`; it has to be spelled here.
const TypeDesc& qv_describe(const ConversationProtocol*) {
  static const TypeDesc d = Enumeration<ConversationProtocol>("ConversationProtocol", {"conversation-v1"})
                                .doc("앱과 대화 제공자가 공유하는 공개 프로토콜 이름.")
                                .build();
  return d;
}

// "json" and "text" follow the order of `Json` and `Text`; each carries its own text besides the
// one for the whole enumeration.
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
