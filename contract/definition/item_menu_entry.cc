// Description of one entry of an item menu.
#include "contract/definition/item_menu_entry.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const ItemMenuEntry*) {
  static const TypeDesc d =
      Record<ItemMenuEntry>("ItemMenuEntry")
          .field<&ItemMenuEntry::label>("label", req("The entry's text."))
          .field<&ItemMenuEntry::on_select>("on_select", req("What runs when the entry is chosen."))
          .field<&ItemMenuEntry::danger>("danger", opt("true marks the entry, and its confirmation, as destructive."))
          .field<&ItemMenuEntry::confirm>("confirm", opt("A confirmation asked before `on_select` runs."))
          .doc("One entry of the menu of an item or a section.")
          .build();
  return d;
}

}  // namespace qv::def
