// Description of the initial sort of a table block.
#include "contract/definition/sort_order.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const SortSpec*) {
  static const TypeDesc d = Record<SortSpec>("SortSpec")
                                .field<&SortSpec::field>("field", req())
                                .field<&SortSpec::desc>("desc", dflt())
                                .build();
  return d;
}

}  // namespace qv::def
