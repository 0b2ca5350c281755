#pragma once
// The field options the argument record descriptions use (internal to this library).

#include <string_view>

#include "contract/codec/describe.h"

namespace qv::tool_args::fields {

// Required, with the schema's description.
inline codec::FieldOpts req(std::string_view doc = {}) {
  return codec::FieldOpts{.presence = codec::Presence::Required, .doc = doc};
}
// Optional: absent or null gives none, and none is left out when written.
inline codec::FieldOpts opt(std::string_view doc = {}) {
  return codec::FieldOpts{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone, .doc = doc};
}
// Takes its default when absent; the schema states it.
inline codec::FieldOpts dflt(std::string_view doc = {}) {
  return codec::FieldOpts{.presence = codec::Presence::Defaulted, .doc = doc};
}

}  // namespace qv::tool_args::fields
