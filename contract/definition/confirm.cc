// Description of a confirmation.
#include "contract/definition/confirm.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const Confirm*) {
  static const TypeDesc d =
      Record<Confirm>("Confirm")
          .field<&Confirm::title>("title", req("The confirmation's heading."))
          .field<&Confirm::body>("body", opt("The confirmation's text."))
          .field<&Confirm::ok>("ok", opt("Label of the confirming button; absent: the label of what asked."))
          .doc("A confirmation asked before actions run.")
          .build();
  return d;
}

}  // namespace qv::def
