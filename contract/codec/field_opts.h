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
// Read as kTrailing except that a present null is handed to the member's reader (a literal null
// binding); only an absent key gives none. None is left out.
inline constexpr FieldOpts kTrailingNullKept{.presence = Presence::Defaulted, .omit = Omit::IfNone, .null_is_value = true};
// Takes the member's initial value when absent; null goes to the member's reader; always written.
inline constexpr FieldOpts kDefault{.presence = Presence::Defaulted};
// As kDefault, and left out of the written form when empty, false, or equal to the initial value.
inline constexpr FieldOpts kDefaultOmitEmpty{.presence = Presence::Defaulted, .omit = Omit::IfEmpty};
inline constexpr FieldOpts kDefaultOmitFalse{.presence = Presence::Defaulted, .omit = Omit::IfFalse};
inline constexpr FieldOpts kDefaultOmitDefault{.presence = Presence::Defaulted, .omit = Omit::IfDefault};

// The same options with the member's description (for schema readers).
constexpr FieldOpts with_doc(FieldOpts o, std::string_view doc) {
  o.doc = doc;
  return o;
}

// The same options for a field that came with edition `n` of the described format; its description, when
// it has one, starts with the note of that edition.
constexpr FieldOpts since(std::uint32_t n, FieldOpts o, EditionNote note = EditionNote::Short) {
  o.edition = n;
  o.edition_note = note;
  return o;
}

// The same for a field whose edition a check of its own compares (one that names the field in its
// message), so the check of its record leaves it out.
constexpr FieldOpts since_checked_apart(std::uint32_t n, FieldOpts o, EditionNote note = EditionNote::Short) {
  o = since(n, o, note);
  o.checked_apart = true;
  return o;
}

}  // namespace qv::codec::opts
