// Description of an action button of a notice block.
#include "contract/definition/notice_action.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const NoticeAction*) {
  static const TypeDesc d = Record<NoticeAction>("NoticeAction")
                                .field<&NoticeAction::label>("label", req())
                                .field<&NoticeAction::on_click>("on_click", req())
                                .build();
  return d;
}

}  // namespace qv::def
