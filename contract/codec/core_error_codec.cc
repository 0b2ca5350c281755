#include "contract/codec/core_error_codec.h"

namespace qv {

const codec::TypeDesc& qv_describe(const ErrorCode*) {
  static const codec::TypeDesc d =
      codec::Enumeration<ErrorCode>(
          "ErrorCode",
          {"invalid_request", "unauthorized", "not_found", "invalid_app_definition", "unsupported_app",
           "permission_denied", "not_granted", "path_outside_root", "conflict", "login_required", "binding_conflict",
           "io", "server", "unavailable", "invalid_name", "file_busy", "trash_unavailable"})
          .index_in_content()
          .doc("The kind of a failure.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CoreError*) {
  using codec::Omit;
  using codec::Presence;
  static const codec::TypeDesc d =
      codec::Record<CoreError>("CoreError")
          // A positional form that ends before `code` has no id (an empty array fails at `code`, count 1).
          .field<&CoreError::id>("id", {.presence = Presence::Defaulted, .omit = Omit::IfNone, .doc = "The catalogue identifier."})
          .field<&CoreError::code>("code", {.doc = "The kind of the failure."})
          .field<&CoreError::message>("message", {.doc = "Korean sentences for the user."})
          .field<&CoreError::details>("details", {.presence = Presence::Defaulted, .doc = "Lines for agents and logs."})
          .lenient()
          .doc("A failure as reported by every component.")
          .build();
  return d;
}

}  // namespace qv
