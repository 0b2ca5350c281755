#pragma once
// Field options of the block descriptions (block_*_codec.cc).

#include "contract/codec/describe.h"

namespace qv::def::block_fields {

// Optional fields may be left out at the end of the positional form; null means none.
inline constexpr codec::FieldOpts kOpt{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone};
// Optional fields whose null is a value (a literal null binding); only an absent key gives none.
inline constexpr codec::FieldOpts kOptNullKept{
    .presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone, .null_is_value = true};
// Fields that take their initial value when absent; null goes to the value's reader.
inline constexpr codec::FieldOpts kDefault{.presence = codec::Presence::Defaulted};
// Fields that take their initial value when absent and are left out of the written form when they
// hold it (a flag written only when it differs from its default, a name other than the default).
inline constexpr codec::FieldOpts kDefaultOmitDefault{.presence = codec::Presence::Defaulted,
                                                      .omit = codec::Omit::IfDefault};
// Lists that take the empty list when absent and are left out of the written form when empty.
inline constexpr codec::FieldOpts kDefaultOmitEmpty{.presence = codec::Presence::Defaulted,
                                                    .omit = codec::Omit::IfEmpty};

// The same options with the field's description (for agents reading the schema).
constexpr codec::FieldOpts with_doc(codec::FieldOpts o, std::string_view doc) {
  o.doc = doc;
  return o;
}

}  // namespace qv::def::block_fields
