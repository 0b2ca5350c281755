// Descriptions of the number format of a chart block.
#include "contract/definition/number_format.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Enumeration;
using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const NumberNotation*) {
  static const TypeDesc d = Enumeration<NumberNotation>("NumberNotation", {"standard", "compact"}).build();
  return d;
}

const TypeDesc& qv_describe(const NumberStyle*) {
  static const TypeDesc d = Enumeration<NumberStyle>("NumberStyle", {"decimal", "currency", "percent"}).build();
  return d;
}

const TypeDesc& qv_describe(const NumberFormat*) {
  static const TypeDesc d =
      Record<NumberFormat>("NumberFormat")
          .field<&NumberFormat::notation>("notation", dflt("Standard or compact notation."))
          .field<&NumberFormat::style>("style", dflt("Plain number, amount of money or percentage."))
          .field<&NumberFormat::currency>("currency", opt("ISO 4217 code of a \"currency\" style."))
          .field<&NumberFormat::maximum_fraction_digits>("maximum_fraction_digits",
                                                         opt("Largest number of fraction digits shown."))
          .doc("The format of the numbers a chart shows.")
          .build();
  return d;
}

}  // namespace qv::def
