// Description of one entry of an item menu.
#include "contract/definition/item_menu_entry.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

// `label` and `on_select` are required. `danger` and `confirm` may be missing or null, and both
// cases give none, so a reader cannot tell them apart; none is left out again when writing.
const TypeDesc& qv_describe(const ItemMenuEntry*) {
  static const TypeDesc d =
      Record<ItemMenuEntry>("ItemMenuEntry")
          .field<&ItemMenuEntry::label>("label", req())
          .field<&ItemMenuEntry::on_select>("on_select", req())
          .field<&ItemMenuEntry::danger>("danger", opt())
          .field<&ItemMenuEntry::confirm>("confirm", opt())
          .doc("항목 메뉴의 동작. `$event`는 블록의 `on_select`와 같은 항목 키(트리도 같은 값), `$item`은 항목이다.")
          .build();
  return d;
}

}  // namespace qv::def
