/*
 * Turns a RegistryError into its one-line log text or into the variant that the error choosers
 * take. Both conversions switch on the variant first and look at the stage and the message only
 * for a Failure, since the other variants carry their meaning without them. The overload with a
 * token applies mask_token to the finished text of the plain one.
 */
#include "core/registry/registry_error_form.h"

#include "contract/error/call_failure.h"
#include "contract/error/core_error.h"

namespace qv::core {

std::string_view registry_stage_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::Request: return "Send";
    case FailureKind::Status: return "Status";
    case FailureKind::Read: return "Read";
  }
  // Reached only by a value outside the enumerators; with no default in the switch, a compiler can
  // warn about a new kind left out.
  return "Send";
}

RegistryCallFailure registry_call_failure(const RegistryError& failure) {
  using V = RegistryError::Variant;
  switch (failure.variant) {
    case V::Unauthorized: return CallUnauthorized{};
    case V::NotFound: return CallNotFound{};
    case V::Server: return failure.server;
    case V::Failure: break;
  }
  switch (failure.kind) {
    case FailureKind::Request: return StagedFailure{CallStage::Send, failure.message};
    case FailureKind::Status: return StagedFailure{CallStage::Status, failure.message};
    case FailureKind::Read: break;
  }
  // Read ends here, and so would a kind outside the enumerators, which registry_stage_name calls
  // "Send".
  return StagedFailure{CallStage::Read, failure.message};
}

std::string registry_error_form(const RegistryError& error) {
  switch (error.variant) {
    case RegistryError::Variant::Unauthorized: return "Unauthorized";
    case RegistryError::Variant::NotFound: return "NotFound";
    case RegistryError::Variant::Server: return "Validation(" + core_error_diagnostic(error.server) + ")";
    case RegistryError::Variant::Failure: break;
  }
  std::string out = "Failure { stage: ";
  out += registry_stage_name(error.kind);
  out += ", detail: ";
  append_quoted_text(out, error.message);
  out += ", http: ";
  if (!error.limit) {
    out += "None";
  } else {
    out += "Some(HttpFailure { status: " + std::to_string(error.limit->status) +
           ", request_bytes: " + std::to_string(error.limit->size) + ", host: ";
    append_quoted_text(out, error.limit->host);
    out += " })";
  }
  out += " }";
  return out;
}

std::string registry_error_form(const RegistryError& error, std::string_view token) {
  return mask_token(registry_error_form(error), token);
}

}  // namespace qv::core
