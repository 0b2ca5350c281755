#include "orchestrator/comments/comment_records.h"

#include "contract/codec/codec.h"

namespace qv::storage {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;

const codec::TypeDesc& qv_describe(const AppCommentCaptureSurface*) {
  static const auto d =
      codec::Enumeration<AppCommentCaptureSurface>("AppCommentCaptureSurface", {"window_body", "web_view"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentRect*) {
  static const auto d = codec::Record<AppCommentRect>("AppCommentRect")
                            .field<&AppCommentRect::x>("x")
                            .field<&AppCommentRect::y>("y")
                            .field<&AppCommentRect::width>("width")
                            .field<&AppCommentRect::height>("height")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentImageMeta*) {
  static const auto d = codec::Record<AppCommentImageMeta>("AppCommentImageMeta")
                            .field<&AppCommentImageMeta::width>("width")
                            .field<&AppCommentImageMeta::height>("height")
                            .field<&AppCommentImageMeta::byte_size>("byte_size")
                            .field<&AppCommentImageMeta::capture_surface>("capture_surface")
                            .field<&AppCommentImageMeta::target_rect>("target_rect")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentImage*) {
  static const auto d = codec::Record<AppCommentImage>("AppCommentImage")
                            .field<&AppCommentImage::meta>("meta")
                            .field<&AppCommentImage::image_base64>("image_base64")
                            .build();
  return d;
}

}  // namespace qv::storage

namespace qv::comments {

namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;

constexpr FieldOpts kLeftOut{.presence = Presence::Optional, .omit = Omit::IfNone};
// Absent, null, or (in the array form) a missing last element: none.
constexpr FieldOpts kTrailing{.presence = Presence::Defaulted, .omit = Omit::IfNone};

}  // namespace

const codec::TypeDesc& qv_describe(const AppCommentAnchorKind*) {
  static const auto d =
      codec::Enumeration<AppCommentAnchorKind>("AppCommentAnchorKind", {"block", "row", "control", "text", "point"})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentPoint*) {
  static const auto d =
      codec::Record<AppCommentPoint>("AppCommentPoint").field<&AppCommentPoint::x>("x").field<&AppCommentPoint::y>("y").build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentQuote*) {
  static const auto d = codec::Record<AppCommentQuote>("AppCommentQuote")
                            .field<&AppCommentQuote::exact>("exact")
                            .field<&AppCommentQuote::prefix>("prefix")
                            .field<&AppCommentQuote::suffix>("suffix")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentElement*) {
  static const auto d = codec::Record<AppCommentElement>("AppCommentElement")
                            .field<&AppCommentElement::role>("role", kTrailing)
                            .field<&AppCommentElement::tag>("tag")
                            .field<&AppCommentElement::description>("description", kTrailing)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentAnchor*) {
  using A = AppCommentAnchor;
  static const auto d = codec::Record<A>("AppCommentAnchor")
                            .field<&A::schema_version>("schema_version")
                            .field<&A::kind>("kind")
                            .field<&A::pointer>("pointer", kTrailing)
                            .field<&A::normalized_type>("normalized_type", kTrailing)
                            .field<&A::own_fingerprint>("own_fingerprint", kTrailing)
                            .field<&A::parent_child_types>("parent_child_types", kTrailing)
                            .field<&A::repeat_chain>("repeat_chain", kTrailing)
                            .field<&A::row_identity>("row_identity", kTrailing)
                            .field<&A::quote>("quote", kTrailing)
                            .field<&A::element>("element", kTrailing)
                            .field<&A::element_rel>("element_rel", kTrailing)
                            .field<&A::frame_rel>("frame_rel", kTrailing)
                            .field<&A::frame_css_width>("frame_css_width", kTrailing)
                            .field<&A::frame_css_height>("frame_css_height", kTrailing)
                            .field<&A::body_css_width>("body_css_width", kTrailing)
                            .field<&A::body_css_height>("body_css_height", kTrailing)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentOriginStore*) {
  static const auto d = codec::Record<AppCommentOriginStore>::variant_of("AppCommentOrigin", "Store")
                            .field<&AppCommentOriginStore::origin>("origin")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentOrigin*) {
  static const auto d = codec::Union<AppCommentOrigin>("AppCommentOrigin")
                            .internally_tagged("kind")
                            .unit<AppCommentOriginBuiltin>("builtin")
                            .unit<AppCommentOriginPersonal>("personal")
                            .variant<AppCommentOriginStore>("store")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentSummary*) {
  using S = AppCommentSummary;
  static const auto d = codec::Record<S>("AppCommentSummary")
                            .field<&S::id>("id")
                            .field<&S::app_id>("app_id")
                            .field<&S::number>("number")
                            .field<&S::created_app_version>("created_app_version")
                            .field<&S::created_definition_digest>("created_definition_digest")
                            .field<&S::created_shell_version>("created_shell_version")
                            .field<&S::origin>("origin")
                            .field<&S::source_window_id>("source_window_id")
                            .field<&S::anchor>("anchor")
                            .field<&S::text>("text")
                            .field<&S::reply_count>("reply_count")
                            .field<&S::last_reply>("last_reply", kLeftOut)
                            .field<&S::image>("image", kLeftOut)
                            .field<&S::resolved>("resolved")
                            .field<&S::resolved_app_version>("resolved_app_version", kLeftOut)
                            .field<&S::sent_at>("sent_at", kLeftOut)
                            .field<&S::unread_reply>("unread_reply")
                            .field<&S::created_at>("created_at")
                            .field<&S::updated_at>("updated_at")
                            .field<&S::revision>("revision")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentAppMeta*) {
  using M = AppCommentAppMeta;
  static const auto d = codec::Record<M>("AppCommentAppMeta")
                            .field<&M::app_id>("app_id")
                            .field<&M::revision>("revision")
                            .field<&M::open_count>("open_count")
                            .field<&M::unsent_count>("unsent_count")
                            .field<&M::unread_reply_count>("unread_reply_count")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentListReply*) {
  using L = AppCommentListReply;
  static const auto d = codec::Record<L>("AppCommentListReply")
                            .field<&L::items>("items")
                            .field<&L::next_cursor>("next_cursor", kLeftOut)
                            .field<&L::app_revision>("app_revision")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentCreateRequest*) {
  using C = AppCommentCreateRequest;
  static const auto d = codec::Record<C>("AppCommentCreateRequest")
                            .field<&C::id>("id")
                            .field<&C::anchor>("anchor")
                            .field<&C::text>("text")
                            .field<&C::origin>("origin")
                            .field<&C::created_app_version>("created_app_version")
                            .field<&C::created_definition_digest>("created_definition_digest")
                            .field<&C::created_shell_version>("created_shell_version")
                            .field<&C::source_window_id>("source_window_id")
                            .field<&C::image>("image", kTrailing)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentResolveRequest*) {
  using R = AppCommentResolveRequest;
  static const auto d = codec::Record<R>("AppCommentResolveRequest")
                            .field<&R::resolved>("resolved")
                            .field<&R::fixed_app_version>("fixed_app_version", kTrailing)
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppCommentMarkSentRequest*) {
  static const auto d = codec::Record<AppCommentMarkSentRequest>("AppCommentMarkSentRequest")
                            .field<&AppCommentMarkSentRequest::ids>("ids")
                            .build();
  return d;
}

json::Value thread_to_value(const AppCommentThread& thread) {
  json::Value out;
  codec::to_value(thread.summary, out);
  json::Value replies = json::Value::array();
  for (const auto& reply : thread.replies) {
    json::Value r;
    codec::to_value(reply, r);
    replies.push_back(std::move(r));
  }
  out.set("replies", std::move(replies));
  return out;
}

json::Value app_comments_changed_event(const AppCommentAppMeta& meta) {
  json::Value out = json::Value::object({{"event", "app_comments.changed"}});
  json::Value counters;
  codec::to_value(meta, counters);
  for (const auto& member : counters.members()) out.append_member(member.key(), member.value);
  return out;
}

}  // namespace qv::comments
