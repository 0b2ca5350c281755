// One entry of an item menu.
#pragma once

#include <optional>
#include <string>

#include "contract/codec/describe.h"
#include "contract/definition/actions.h"
#include "contract/definition/confirm.h"

namespace qv::def {

// Owns its label and actions by value. An unset `danger` is distinct from false, so two entries
// differing only in that compare unequal.
struct ItemMenuEntry {
  std::string label;
  Actions on_select;
  std::optional<bool> danger;
  std::optional<Confirm> confirm;
  bool operator==(const ItemMenuEntry&) const = default;
};

const codec::TypeDesc& qv_describe(const ItemMenuEntry*);

}  // namespace qv::def
