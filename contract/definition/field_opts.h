#pragma once
// Field options shared by the definition's descriptions: the options of contract/codec/field_opts.h
// with the field's description.
//
// In the definition, a field that may be left out can also be left off the end of the positional
// form; so every optional field is described as Defaulted (none when absent, null gives none).

#include "contract/codec/field_opts.h"

namespace qv::def::fields {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;

// Optional: absent or null gives none; left out when writing.
inline FieldOpts opt(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kTrailing, doc); }
// Optional, written as null when none.
inline FieldOpts opt_null(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kTrailingNull, doc); }
// Optional whose present null is a value (a literal null Binding); only absence gives none.
inline FieldOpts opt_keep_null(std::string_view doc = {}) {
  return codec::opts::with_doc(codec::opts::kTrailingNullKept, doc);
}
// Takes its default when absent; always written.
inline FieldOpts dflt(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kDefault, doc); }
// Takes its default when absent; left out when writing if empty / false / equal to the default.
inline FieldOpts dflt_omit_empty(std::string_view doc = {}) {
  return codec::opts::with_doc(codec::opts::kDefaultOmitEmpty, doc);
}
inline FieldOpts dflt_omit_false(std::string_view doc = {}) {
  return codec::opts::with_doc(codec::opts::kDefaultOmitFalse, doc);
}
inline FieldOpts dflt_omit_default(std::string_view doc = {}) {
  return codec::opts::with_doc(codec::opts::kDefaultOmitDefault, doc);
}
// The same options for a field that came with block-set edition n (checked against requires.blocks).
using codec::opts::since;
using codec::opts::since_checked_apart;

// Required.
inline FieldOpts req(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kRequired, doc); }

}  // namespace qv::def::fields
