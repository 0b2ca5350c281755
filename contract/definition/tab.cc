// Description of one tab of a tabs block.
#include "contract/definition/tab.h"

#include "contract/definition/block.h"
#include "contract/definition/box_codec.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const Tab*) {
  static const TypeDesc d = Record<Tab>("Tab")
                                .field<&Tab::label>("label", req())
                                .field<&Tab::child>("child", req())
                                .doc("탭 하나.")
                                .build();
  return d;
}

}  // namespace qv::def
