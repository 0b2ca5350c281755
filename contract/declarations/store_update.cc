/*
 * Describes how the store-update request, the shell's answer and the tool's result are read and
 * written as JSON. An answer nests a result, and the result's status member picks one of four
 * records. The tool's result is flat instead: one status, with optional members for what the
 * outcomes carry. Each table is built on first use and kept, and the pointer argument only selects
 * the overload.
 */
#include "contract/declarations/store_update.h"

#include "contract/codec/core_error_codec.h"
#include "contract/codec/describe.h"

namespace qv::decl {

using codec::Enumeration;
using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;
using codec::Union;

namespace {

// None leaves no key behind, so an absent store_url is not written as null.
const FieldOpts kIfPresent{.presence = Presence::Optional, .omit = Omit::IfNone};

}  // namespace

// An absent replace reads as false, and false is not written, so the key appears only to ask for a
// replacement.
const TypeDesc& qv_describe(const StoreUpdateRequest*) {
  static const TypeDesc d = Record<StoreUpdateRequest>("StoreUpdateRequest")
                                .field<&StoreUpdateRequest::request_id>("request_id")
                                .field<&StoreUpdateRequest::app_id>("app_id")
                                .field<&StoreUpdateRequest::store_url>("store_url", kIfPresent)
                                .field<&StoreUpdateRequest::replace>(
                                    "replace", {.presence = Presence::Defaulted, .omit = Omit::IfFalse})
                                .field<&StoreUpdateRequest::expires_at>("expires_at")
                                .build();
  return d;
}

// The status member is not a field here; the StoreUpdateResult union supplies it.
const TypeDesc& qv_describe(const StoreUpdateInstalled*) {
  static const TypeDesc d = Record<StoreUpdateInstalled>("StoreUpdateResult::Installed")
                                .field<&StoreUpdateInstalled::origin>("origin")
                                .field<&StoreUpdateInstalled::version>("version")
                                .build();
  return d;
}

// Has the same two members as the installed case, so only the status tag tells the two apart.
const TypeDesc& qv_describe(const StoreUpdateUnchanged*) {
  static const TypeDesc d = Record<StoreUpdateUnchanged>("StoreUpdateResult::Unchanged")
                                .field<&StoreUpdateUnchanged::origin>("origin")
                                .field<&StoreUpdateUnchanged::version>("version")
                                .build();
  return d;
}

// Carries neither origin nor version, which is one reason both are optional in
// UpdateAppFromStoreResult.
const TypeDesc& qv_describe(const StoreUpdateConsentRequired*) {
  static const TypeDesc d = Record<StoreUpdateConsentRequired>("StoreUpdateResult::ConsentRequired")
                                .field<&StoreUpdateConsentRequired::consent_request_id>("consent_request_id")
                                .build();
  return d;
}

// The error sits under its own key, so its members cannot clash with the union's status tag.
const TypeDesc& qv_describe(const StoreUpdateFailed*) {
  static const TypeDesc d =
      Record<StoreUpdateFailed>("StoreUpdateResult::Error").field<&StoreUpdateFailed::error>("error").build();
  return d;
}

// Each tag is bound to its own alternative. A failure reads {"status":"error","error":{...}},
// where the first "error" is the tag and the second is the member of StoreUpdateFailed.
const TypeDesc& qv_describe(const StoreUpdateResult*) {
  static const TypeDesc d = Union<StoreUpdateResult>("StoreUpdateResult")
                                .internally_tagged("status")
                                .variant<StoreUpdateInstalled>("installed")
                                .variant<StoreUpdateUnchanged>("unchanged")
                                .variant<StoreUpdateConsentRequired>("consent_required")
                                .variant<StoreUpdateFailed>("error")
                                .build();
  return d;
}

// The result stays nested, as in
// {"request_id":"r1","result":{"status":"consent_required","consent_request_id":"c1"}}.
const TypeDesc& qv_describe(const StoreUpdateResponse*) {
  static const TypeDesc d = Record<StoreUpdateResponse>("StoreUpdateResponse")
                                .field<&StoreUpdateResponse::request_id>("request_id")
                                .field<&StoreUpdateResponse::result>("result")
                                .build();
  return d;
}

// Names pair with enumerators by position, so both lists must change together. There is no name
// for a failure, so this status cannot express one.
const TypeDesc& qv_describe(const StoreUpdateStatus*) {
  static const TypeDesc d =
      Enumeration<StoreUpdateStatus>("StoreUpdateStatus", {"installed", "unchanged", "consent_required"}).build();
  return d;
}

// Nothing in the table ties the optional members to the status; whoever fills the record must keep
// them in agreement.
const TypeDesc& qv_describe(const UpdateAppFromStoreResult*) {
  static const TypeDesc d = Record<UpdateAppFromStoreResult>("UpdateAppFromStoreResult")
                                .field<&UpdateAppFromStoreResult::request_id>("request_id")
                                .field<&UpdateAppFromStoreResult::device_id>("device_id")
                                .field<&UpdateAppFromStoreResult::app_id>("app_id")
                                .field<&UpdateAppFromStoreResult::status>("status")
                                .field<&UpdateAppFromStoreResult::origin>("origin", kIfPresent)
                                .field<&UpdateAppFromStoreResult::version>("version", kIfPresent)
                                .field<&UpdateAppFromStoreResult::consent_request_id>("consent_request_id", kIfPresent)
                                .build();
  return d;
}

}  // namespace qv::decl
