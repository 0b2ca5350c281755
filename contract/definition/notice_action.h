// One action button of a notice block.
#pragma once

#include "contract/codec/describe.h"
#include "contract/definition/actions.h"
#include "contract/definition/binding.h"

namespace qv::def {

struct NoticeAction {
  Binding label;
  Actions on_click;
  bool operator==(const NoticeAction&) const = default;
};

const codec::TypeDesc& qv_describe(const NoticeAction*);

}  // namespace qv::def
