/*
 * Builds the codec descriptions of the records, enumerations and unions nested in requests. As
 * with the reply records, the argument's type selects the overload and the description is a static
 * made on first use. The three unions here are all tagged by "kind", and their alternatives are
 * separate records with descriptions of their own, so a new alternative needs both a record
 * description and a line in its union. Leniency is set record by record and is not inherited from
 * a union.
 */
#include "contract/core_request/request_records.h"

namespace qv::core_request {

const codec::TypeDesc& qv_describe(const ShellTheme*) {
  // These strings are the values a request may give for the theme; their order has to match that
  // of the enumerators.
  static const auto d = codec::Enumeration<ShellTheme>("ShellTheme", {"system", "light", "dark"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const WebHistoryAction*) {
  // The order pairs each string with its enumerator, so inserting an action in the middle of only
  // one of the two lists would shift the meaning of those after it.
  static const auto d =
      codec::Enumeration<WebHistoryAction>("WebHistoryAction", {"back", "forward", "reload", "stop"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeKind*) {
  // "websocket" is the only name the type has, so a request cannot ask for another kind until one
  // is added here.
  static const auto d = codec::Enumeration<RealtimeKind>("RealtimeKind", {"websocket"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentReplyRequest*) {
  // Not marked lenient, which sets this record and VisibleView apart from the others described
  // here.
  static const auto d = codec::Record<AppCommentReplyRequest>("AppCommentReplyRequest")
                            .field<&AppCommentReplyRequest::id>("id")
                            .field<&AppCommentReplyRequest::text>("text")
                            .build();
  return d;
}

namespace {
// Lets the page leave a field out: the reader then keeps the field's default instead of failing
// with a missing-field message. Being constexpr, it is ready whenever a description is first
// built.
constexpr codec::FieldOpts kDefaulted{.presence = codec::Presence::Defaulted};
}  // namespace

const codec::TypeDesc& qv_describe(const ConversationUpload*) {
  // None of the three fields takes kDefaulted, so an upload has no fallback for a name or type
  // that was not sent.
  static const auto d = codec::Record<ConversationUpload>("ConversationUpload")
                            .field<&ConversationUpload::name>("name")
                            .field<&ConversationUpload::mime>("mime")
                            .field<&ConversationUpload::data_base64>("data_base64")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaSaveMedia*) {
  // The names given to `variant_of` are those of the C++ types; the string a request uses is the
  // lower-case "media" set in the union below.
  static const auto d = codec::Record<MediaSaveMedia>::variant_of("MediaSaveSource", "Media")
                            .field<&MediaSaveMedia::media>("media")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaSaveBytes*) {
  // Carries its type along with the data, where the other alternative has just the one field
  // `media`.
  static const auto d = codec::Record<MediaSaveBytes>::variant_of("MediaSaveSource", "Bytes")
                            .field<&MediaSaveBytes::mime>("mime")
                            .field<&MediaSaveBytes::data_base64>("data_base64")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaSaveSource*) {
  // The value of "kind" decides which record reads the remaining fields:
  // {"kind":"bytes","mime":"image/png","data_base64":"AA=="} goes to MediaSaveBytes, so `media` is
  // not expected there.
  static const auto d = codec::Union<MediaSaveSource>("MediaSaveSource")
                            .internally_tagged("kind")
                            .variant<MediaSaveMedia>("media")
                            .variant<MediaSaveBytes>("bytes")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const VisibleView*) {
  // Only `occluded` and `image_base64` may be left out and fall back to their defaults; `text`,
  // `visual` and `bounds` are described without that option.
  static const auto d = codec::Record<VisibleView>("VisibleView")
                            .field<&VisibleView::text>("text")
                            .field<&VisibleView::visual>("visual")
                            .field<&VisibleView::occluded>("occluded", kDefaulted)
                            .field<&VisibleView::image_base64>("image_base64", kDefaulted)
                            .field<&VisibleView::bounds>("bounds")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ContextAttachments*) {
  static const auto d = codec::Record<ContextAttachments>("ContextAttachments")
                            .field<&ContextAttachments::count>("count")
                            .field<&ContextAttachments::bytes>("bytes")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeText*) {
  // The field `text` and the tag value "text" are separate things: a payload reads
  // {"kind":"text","text":"hi"}.
  static const auto d = codec::Record<RealtimeText>::variant_of("RealtimePayload", "Text")
                            .field<&RealtimeText::text>("text")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimeBinary*) {
  static const auto d = codec::Record<RealtimeBinary>::variant_of("RealtimePayload", "Binary")
                            .field<&RealtimeBinary::bytes>("bytes")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RealtimePayload*) {
  // Messages in a request carry a real tag, unlike RealtimeItem in the replies, where `kind` is an
  // ordinary field of the message records and the union is untagged. The two forms are described
  // separately, so a change to one does not reach the other.
  static const auto d = codec::Union<RealtimePayload>("RealtimePayload")
                            .internally_tagged("kind")
                            .variant<RealtimeText>("text")
                            .variant<RealtimeBinary>("binary")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const InstallConsentWindow*) {
  // This `window_id` belongs to the nested owner. It is not the top-level one that the request
  // metadata reports.
  static const auto d = codec::Record<InstallConsentWindow>::variant_of("InstallConsentOwner", "Window")
                            .field<&InstallConsentWindow::window_id>("window_id")
                            .field<&InstallConsentWindow::app_id>("app_id")
                            .field<&InstallConsentWindow::app_version>("app_version")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const InstallConsentShell*) {
  // Shares no field with the window owner, so code that handles an owner must first check which
  // alternative it holds.
  static const auto d = codec::Record<InstallConsentShell>::variant_of("InstallConsentOwner", "Shell")
                            .field<&InstallConsentShell::generation>("generation")
                            .field<&InstallConsentShell::request_id>("request_id")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const InstallConsentOwner*) {
  // A shell owner reads as "kind":"shell" with `generation` and `request_id` beside the tag, not
  // inside an object of their own.
  static const auto d = codec::Union<InstallConsentOwner>("InstallConsentOwner")
                            .internally_tagged("kind")
                            .variant<InstallConsentWindow>("window")
                            .variant<InstallConsentShell>("shell")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UiInputSample*) {
  // `wait_ms`, `processing_ms` and `paint_ms` are separate fields and no total is described, so
  // code that needs one has to add them up.
  static const auto d = codec::Record<UiInputSample>("UiInputSample")
                            .field<&UiInputSample::event>("event")
                            .field<&UiInputSample::target>("target")
                            .field<&UiInputSample::app_id>("app_id")
                            .field<&UiInputSample::responding>("responding")
                            .field<&UiInputSample::wait_ms>("wait_ms")
                            .field<&UiInputSample::processing_ms>("processing_ms")
                            .field<&UiInputSample::paint_ms>("paint_ms")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UiFrameSample*) {
  // The quoted keys must match what the page sends letter for letter. Renaming one here without
  // the page would make the reader look for a field that no longer comes.
  static const auto d = codec::Record<UiFrameSample>("UiFrameSample")
                            .field<&UiFrameSample::ms>("ms")
                            .field<&UiFrameSample::blocking_ms>("blocking_ms")
                            .field<&UiFrameSample::script_ms>("script_ms")
                            .field<&UiFrameSample::forced_layout_ms>("forced_layout_ms")
                            .field<&UiFrameSample::render_ms>("render_ms")
                            .field<&UiFrameSample::top_script>("top_script")
                            .field<&UiFrameSample::input>("input")
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::core_request
