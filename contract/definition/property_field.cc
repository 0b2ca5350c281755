// Descriptions of one line of a properties block.
#include "contract/definition/property_field.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Enumeration;
using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const FieldFormat*) {
  static const TypeDesc d =
      Enumeration<FieldFormat>("FieldFormat", {"text", "markdown", "badge", "date", "code", "swatches"})
          .doc("How a property's value is shown.")
          .build();
  return d;
}

const TypeDesc& qv_describe(const PropertyField*) {
  static const TypeDesc d = Record<PropertyField>("PropertyField")
                                .field<&PropertyField::label>("label", req("The property's name."))
                                .field<&PropertyField::value>("value", req("The property's value."))
                                .field<&PropertyField::format>("format", dflt("How the value is shown."))
                                .doc("One line of a properties block.")
                                .build();
  return d;
}

}  // namespace qv::def
