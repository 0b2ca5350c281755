#pragma once
// Field options of the block descriptions (block_*_codec.cc): the shared options of
// contract/codec/field_opts.h under the names the block descriptions use.

#include "contract/codec/field_opts.h"

namespace qv::def::block_fields {

// Optional fields may be left out at the end of the positional form; null means none.
inline constexpr codec::FieldOpts kOpt = codec::opts::kTrailing;
// Optional fields left out of the written form both when none and when they hold the first name of their
// enumeration, which is what none means (a shape "square" as the default shape).
inline constexpr codec::FieldOpts kOptOmitInitial{.presence = codec::Presence::Defaulted,
                                                  .omit = codec::Omit::IfNoneOrInitial};
// Optional fields whose null is a value (a literal null binding); only an absent key gives none.
inline constexpr codec::FieldOpts kOptNullKept = codec::opts::kTrailingNullKept;
// Fields that take their initial value when absent; null goes to the value's reader.
inline constexpr codec::FieldOpts kDefault = codec::opts::kDefault;
// Fields that take their initial value when absent and are left out of the written form when they
// hold it (a flag written only when it differs from its default, a name other than the default).
inline constexpr codec::FieldOpts kDefaultOmitDefault = codec::opts::kDefaultOmitDefault;
// Lists that take the empty list when absent and are left out of the written form when empty.
inline constexpr codec::FieldOpts kDefaultOmitEmpty = codec::opts::kDefaultOmitEmpty;
inline constexpr codec::FieldOpts kDefaultOmitFalse = codec::opts::kDefaultOmitFalse;

using codec::opts::since;
using codec::opts::since_checked_apart;
using codec::opts::with_doc;

namespace detail {
template <class>
struct block_of;
template <class B>
struct block_of<bool (*)(const B&)> {
  using type = B;
};
}  // namespace detail

// The same options for a field whose bindings and actions the checks visit only when `P` holds of the
// block (a tree's item slots only when it lists items). A block's slots are its members of type
// Binding and Actions, those inside its optional values, lists and records included; the record's
// walk_order gives the order in which they are checked.
template <auto P>
constexpr codec::FieldOpts slots_when(codec::FieldOpts o) {
  using B = typename detail::block_of<decltype(P)>::type;
  o.walked_if = [](const void* block) { return P(*static_cast<const B*>(block)); };
  return o;
}

}  // namespace qv::def::block_fields
