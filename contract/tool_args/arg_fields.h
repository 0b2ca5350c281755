#pragma once
// The field options the argument record descriptions use (internal to this library): the options of
// contract/codec/field_opts.h with the schema's description.

#include <string_view>

#include "contract/codec/field_opts.h"

namespace qv::tool_args::fields {

// Required, with the schema's description.
inline codec::FieldOpts req(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kRequired, doc); }
// Optional: absent or null gives none, and none is left out when written.
inline codec::FieldOpts opt(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kTrailing, doc); }
// Takes its default when absent; the schema states it.
inline codec::FieldOpts dflt(std::string_view doc = {}) { return codec::opts::with_doc(codec::opts::kDefault, doc); }

}  // namespace qv::tool_args::fields
