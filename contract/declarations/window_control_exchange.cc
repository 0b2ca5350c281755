/*
 * Describes both directions of the exchange to the codec: the request with its operation, and the
 * response with its result and the records nested in it. Each description is built once, on first
 * use, and then shared. The order of the field calls is part of the format: it sets the positions
 * in the array form and the order in which failure texts list the expected fields. Fields given no
 * options are required, and those marked Defaulted may be absent.
 */
#include "contract/declarations/window_control_exchange.h"

#include "contract/codec/core_error_codec.h"
#include "contract/codec/describe.h"

namespace qv::decl {

using codec::Presence;
using codec::Record;
using codec::TypeDesc;
using codec::Union;

// image is a plain bool with no options, so it must be sent: {"kind":"read"} alone is refused,
// whereas the tool arguments in ReadWindowArgs may omit it.
const TypeDesc& qv_describe(const ReadWindowOperation*) {
  static const TypeDesc d = Record<ReadWindowOperation>::variant_of("WindowControlOperation", "Read").field<&ReadWindowOperation::image>("image").build();
  return d;
}

// The action keeps its own "kind" inside its own object, so the two tags do not clash:
// {"kind":"act","view_id":"v1","action":{"kind":"key","key":"Enter"},"image":false}.
const TypeDesc& qv_describe(const ActWindowOperation*) {
  static const TypeDesc d = Record<ActWindowOperation>::variant_of("WindowControlOperation", "Act")
                                .field<&ActWindowOperation::view_id>("view_id")
                                .field<&ActWindowOperation::action>("action")
                                .field<&ActWindowOperation::image>("image")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WindowControlOperation*) {
  static const TypeDesc d = Union<WindowControlOperation>("WindowControlOperation")
                                .internally_tagged("kind")
                                .variant<ReadWindowOperation>("read")
                                .variant<ActWindowOperation>("act")
                                .build();
  return d;
}

// expires_at is carried as text; reading a request does not interpret it as a time.
const TypeDesc& qv_describe(const WindowControlRequest*) {
  static const TypeDesc d = Record<WindowControlRequest>("WindowControlRequest")
                                .field<&WindowControlRequest::request_id>("request_id")
                                .field<&WindowControlRequest::window_id>("window_id")
                                .field<&WindowControlRequest::expires_at>("expires_at")
                                .field<&WindowControlRequest::operation>("operation")
                                .build();
  return d;
}

// The CSS sizes are doubles and may have a fraction, such as 600.5. The pixel sizes are unsigned
// 32-bit integers, so 1.5 or -1 is refused.
const TypeDesc& qv_describe(const WindowGeometry*) {
  static const TypeDesc d = Record<WindowGeometry>("WindowGeometry")
                                .field<&WindowGeometry::css_width>("css_width")
                                .field<&WindowGeometry::css_height>("css_height")
                                .field<&WindowGeometry::pixel_width>("pixel_width")
                                .field<&WindowGeometry::pixel_height>("pixel_height")
                                .build();
  return d;
}

// The two optional fields stand last, which lets an array stop after settled: five elements are
// enough, four are not. A new field put before them would shift every later position.
const TypeDesc& qv_describe(const WindowObservation*) {
  static const TypeDesc d = Record<WindowObservation>("WindowObservation")
                                .field<&WindowObservation::view_id>("view_id")
                                .field<&WindowObservation::app_name>("app_name")
                                .field<&WindowObservation::window_title>("window_title")
                                .field<&WindowObservation::text>("text")
                                .field<&WindowObservation::settled>("settled")
                                .field<&WindowObservation::geometry>("geometry", {.presence = Presence::Defaulted})
                                .field<&WindowObservation::image_base64>("image_base64", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// before_text comes first although it may be absent, so in array form after is always the second
// element. after itself must be an object or array; null is refused.
const TypeDesc& qv_describe(const WindowControlSuccess*) {
  static const TypeDesc d = Record<WindowControlSuccess>("WindowControlSuccess")
                                .field<&WindowControlSuccess::before_text>("before_text", {.presence = Presence::Defaulted})
                                .field<&WindowControlSuccess::after>("after")
                                .build();
  return d;
}

// The success record stays nested under "value" instead of being merged with the tag:
// {"status":"ok","value":{"after":{...}}}. Any further key beside them is an unknown field.
const TypeDesc& qv_describe(const WindowControlOk*) {
  static const TypeDesc d =
      Record<WindowControlOk>::variant_of("WindowControlResult", "Ok").field<&WindowControlOk::value>("value").build();
  return d;
}

// applied has no default in the text, so a failure that leaves it out is refused rather than read
// as false.
const TypeDesc& qv_describe(const WindowControlFailure*) {
  static const TypeDesc d = Record<WindowControlFailure>::variant_of("WindowControlResult", "Error")
                                .field<&WindowControlFailure::error>("error")
                                .field<&WindowControlFailure::applied>("applied")
                                .build();
  return d;
}

// The tag is looked up before the fields are judged, so the same key can be right for one status
// and unknown for the other: "applied" belongs to "error" only.
const TypeDesc& qv_describe(const WindowControlResult*) {
  static const TypeDesc d = Union<WindowControlResult>("WindowControlResult")
                                .internally_tagged("status")
                                .variant<WindowControlOk>("ok")
                                .variant<WindowControlFailure>("error")
                                .build();
  return d;
}

// The result keeps its tag inside its own object, so "status" never appears at the level of
// request_id and window_id.
const TypeDesc& qv_describe(const WindowControlResponse*) {
  static const TypeDesc d = Record<WindowControlResponse>("WindowControlResponse")
                                .field<&WindowControlResponse::request_id>("request_id")
                                .field<&WindowControlResponse::window_id>("window_id")
                                .field<&WindowControlResponse::result>("result")
                                .build();
  return d;
}

}  // namespace qv::decl
