/*
 * Describes the anchor types to the codec by tying each C++ member to its key in the JSON. The
 * overloads of `qv_describe` are told apart by pointer type alone; the argument is unnamed and
 * never read, so its value does not matter. Each description is built on the first call, in a
 * function-local static, and later calls return a reference to that same object. The records here
 * stay strict because none of them asks for `lenient()`.
 */
#include "contract/comments/comment_anchor.h"

#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::comments {

using codec::Record;
using codec::TypeDesc;
using codec::opts::kTrailing;

const TypeDesc& qv_describe(const AppCommentAnchorKind*) {
  // The list holds names without enumerators, so it has to follow the order of the enum: "text" is
  // fourth here, as `Text` is there. A new kind must be added at the same position in both.
  static const TypeDesc d =
      codec::Enumeration<AppCommentAnchorKind>("AppCommentAnchorKind", {"block", "row", "control", "text", "point"})
          .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentPoint*) {
  static const TypeDesc d =
      Record<AppCommentPoint>("AppCommentPoint").field<&AppCommentPoint::x>("x").field<&AppCommentPoint::y>("y").build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentRect*) {
  static const TypeDesc d = Record<AppCommentRect>("AppCommentRect")
                                .field<&AppCommentRect::x>("x")
                                .field<&AppCommentRect::y>("y")
                                .field<&AppCommentRect::width>("width")
                                .field<&AppCommentRect::height>("height")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentQuote*) {
  static const TypeDesc d = Record<AppCommentQuote>("AppCommentQuote")
                                .field<&AppCommentQuote::exact>("exact")
                                .field<&AppCommentQuote::prefix>("prefix")
                                .field<&AppCommentQuote::suffix>("suffix")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentElement*) {
  // `role` and `description` are optional and carry `kTrailing`; `tag` is a plain string and does
  // not.
  static const TypeDesc d = Record<AppCommentElement>("AppCommentElement")
                                .field<&AppCommentElement::role>("role", kTrailing)
                                .field<&AppCommentElement::tag>("tag")
                                .field<&AppCommentElement::description>("description", kTrailing)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentAnchor*) {
  using A = AppCommentAnchor;
  // Only `schema_version` and `kind` are plain members. Each of the others is a std::optional and
  // carries `kTrailing`, so an anchor with none of them set is written with just those two keys. A
  // new optional member needs the option too. `row_identity` and the elements of `repeat_chain`
  // are raw JSON values, so this description sets no shape for them.
  static const TypeDesc d = Record<A>("AppCommentAnchor")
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

}  // namespace qv::comments
