#pragma once
// Field options shared by the definition's descriptions.
//
// In the definition, a field that may be left out can also be left off the end of the positional
// form; so every optional field is described as Defaulted (none when absent, null gives none).

#include "contract/codec/describe.h"

namespace qv::def::fields {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;

// Optional: absent or null gives none; left out when writing.
inline FieldOpts opt(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfNone, .doc = doc};
}
// Optional, written as null when none.
inline FieldOpts opt_null(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::Never, .doc = doc};
}
// Optional whose present null is a value (a literal null Binding); only absence gives none.
inline FieldOpts opt_keep_null(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfNone, .null_is_value = true, .doc = doc};
}
// Takes its default when absent; always written.
inline FieldOpts dflt(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::Never, .doc = doc};
}
// Takes its default when absent; left out when writing if empty / false / equal to the default.
inline FieldOpts dflt_omit_empty(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfEmpty, .doc = doc};
}
inline FieldOpts dflt_omit_false(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfFalse, .doc = doc};
}
inline FieldOpts dflt_omit_default(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfDefault, .doc = doc};
}
// Required.
inline FieldOpts req(std::string_view doc = {}) {
  return FieldOpts{.presence = Presence::Required, .doc = doc};
}

}  // namespace qv::def::fields
