// Description of an action button of a notice block.
#include "contract/definition/notice_action.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const NoticeAction*) {
  static const TypeDesc d = Record<NoticeAction>("NoticeAction")
                                .field<&NoticeAction::label>("label", req("The button's label."))
                                .field<&NoticeAction::on_click>("on_click", req("What runs when it is pressed."))
                                .doc("A button of a notice.")
                                .build();
  return d;
}

}  // namespace qv::def
