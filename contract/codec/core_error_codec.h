#pragma once
// The description of CoreError and ErrorCode for the codec: read CoreError from any source with
// qv::codec::from_value / from_text / from_content, write it with qv::codec::to_text.
//
// Reading: "code" and "message" required, "id" optional (null: none), "details" defaulted (empty);
// other keys skipped; a repeated key (from text or buffered content) fails with "duplicate field".
// "code" is one of the seventeen snake-case names, or a one-key object {"io": null}; read from
// buffered content it may also be the kind's number 0..16. The positional form is
// [id or null, code, message] or [id or null, code, message, details].

#include "contract/codec/describe.h"
#include "contract/error/core_error.h"

namespace qv {

const codec::TypeDesc& qv_describe(const ErrorCode*);
const codec::TypeDesc& qv_describe(const CoreError*);

}  // namespace qv
