// Descriptions of the number format of an input block.
#include "contract/definition/input_format.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Enumeration;
using codec::Record;
using codec::TypeDesc;
using namespace fields;

// One name for the one enumerator: "decimal" stands for `Decimal` (0).
const TypeDesc& qv_describe(const InputFormatKind*) {
  static const TypeDesc d = Enumeration<InputFormatKind>("InputFormatKind", {"decimal"}).build();
  return d;
}

// Both fields are required, so the defaults in InputFormat (`Decimal`, 0 digits) serve values
// built in code and do not fill in for a missing key.
const TypeDesc& qv_describe(const InputFormat*) {
  static const TypeDesc d = Record<InputFormat>("InputFormat")
                                .field<&InputFormat::kind>("kind", req())
                                .field<&InputFormat::digits>("digits", req())
                                .build();
  return d;
}

}  // namespace qv::def
