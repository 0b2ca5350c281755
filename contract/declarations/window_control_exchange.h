/*
 * Declares plain value records that own their data and compare member by member. A request holds
 * one of two operations and a response one of two results, each a variant whose alternative is
 * chosen by a tag in the text. request_id and window_id appear in both, which lets an answer be
 * matched to its request. The qv_describe overloads connect the records to the codec, so a field
 * added here also needs an entry in its description.
 */
#pragma once
// The window-control exchange between the local server and a shell: the request pushed to the shell
// as a "window.control" device event, and the response the shell posts back with what the window
// shows after the operation.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "contract/declarations/window_control.h"
#include "contract/error/core_error.h"

namespace qv::codec {
// The declaration is enough because the functions below only return references; users of this
// header need not include the codec's describe header.
struct TypeDesc;
}  // namespace qv::codec

namespace qv::decl {

struct ReadWindowOperation {
  // Two states only, unlike the optional image of ReadWindowArgs, where none counts as false.
  // Whoever builds an operation from those arguments has to settle that first.
  bool image = false;
  bool operator==(const ReadWindowOperation&) const = default;
};
struct ActWindowOperation {
  std::string view_id;
  WindowAction action;
  bool image = false;
  bool operator==(const ActWindowOperation&) const = default;
};
// Internally tagged by "kind": "read", "act".
struct WindowControlOperation : std::variant<ReadWindowOperation, ActWindowOperation> {
  using Variant = std::variant<ReadWindowOperation, ActWindowOperation>;
  using Variant::Variant;
  using Variant::operator=;
};

struct WindowControlRequest {
  std::string request_id;
  std::string window_id;
  std::string expires_at;
  WindowControlOperation operation;
  bool operator==(const WindowControlRequest&) const = default;
};

// The same window measured twice, in CSS units that may be fractional and in whole pixels. A
// geometry has all four numbers or is not there at all.
struct WindowGeometry {
  double css_width = 0;
  double css_height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

struct WindowObservation {
  std::string view_id;
  std::string app_name;
  std::string window_title;
  std::string text;
  bool settled = false;
  // None both when the key is absent and when it is null; the two cases cannot be told apart after
  // reading.
  std::optional<WindowGeometry> geometry;
  std::optional<std::string> image_base64;
  bool operator==(const WindowObservation&) const = default;
};

// Only the state after the operation is certain to be there; before_text may be none.
struct WindowControlSuccess {
  std::optional<std::string> before_text;
  WindowObservation after;
  bool operator==(const WindowControlSuccess&) const = default;
};

// Wraps the success in a member so that it is written under "value", beside the tag.
struct WindowControlOk {
  WindowControlSuccess value;
  bool operator==(const WindowControlOk&) const = default;
};
struct WindowControlFailure {
  CoreError error;
  // The initial false serves objects built in code; a text must state the value.
  bool applied = false;
  bool operator==(const WindowControlFailure&) const = default;
};
// Internally tagged by "status": "ok", "error".
struct WindowControlResult : std::variant<WindowControlOk, WindowControlFailure> {
  using Variant = std::variant<WindowControlOk, WindowControlFailure>;
  using Variant::Variant;
  using Variant::operator=;
};

struct WindowControlResponse {
  std::string request_id;
  std::string window_id;
  WindowControlResult result;
  bool operator==(const WindowControlResponse&) const = default;
};

const codec::TypeDesc& qv_describe(const ReadWindowOperation*);
const codec::TypeDesc& qv_describe(const ActWindowOperation*);
const codec::TypeDesc& qv_describe(const WindowControlOperation*);
const codec::TypeDesc& qv_describe(const WindowControlRequest*);
const codec::TypeDesc& qv_describe(const WindowGeometry*);
const codec::TypeDesc& qv_describe(const WindowObservation*);
const codec::TypeDesc& qv_describe(const WindowControlSuccess*);
const codec::TypeDesc& qv_describe(const WindowControlOk*);
const codec::TypeDesc& qv_describe(const WindowControlFailure*);
const codec::TypeDesc& qv_describe(const WindowControlResult*);
const codec::TypeDesc& qv_describe(const WindowControlResponse*);

}  // namespace qv::decl
