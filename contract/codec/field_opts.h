#pragma once
// Field options that many record descriptions share, named by what they do to a member:
//
//   static const auto d = codec::Record<Item>("Item")
//       .field<&Item::key>("key", codec::opts::kRequired)
//       .field<&Item::revision>("revision", codec::opts::kNullable)
//       .build();

#include "contract/codec/describe.h"

namespace qv::codec::opts {

// Must be present in every form; null goes to the member's own reader.
inline constexpr FieldOpts kRequired{.presence = Presence::Required};
// Absent or null reads as none (the array form still needs the element); none is written as null.
inline constexpr FieldOpts kNullable{.presence = Presence::Optional, .omit = Omit::Never};
// Absent or null reads as none (the array form still needs the element); none is left out.
inline constexpr FieldOpts kLeftOut{.presence = Presence::Optional, .omit = Omit::IfNone};
// Absent, null or a missing last element of the array form reads as none; none is left out.
inline constexpr FieldOpts kTrailing{.presence = Presence::Defaulted, .omit = Omit::IfNone};
// Read as kTrailing; none is written as null, so the key is always there.
inline constexpr FieldOpts kTrailingNull{.presence = Presence::Defaulted, .omit = Omit::Never};

}  // namespace qv::codec::opts
