// One tab of a tabs block.
#pragma once

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"
#include "contract/definition/box.h"

namespace qv::def {

struct Block;

struct Tab {
  Binding label;
  Box<Block> child;
  bool operator==(const Tab&) const = default;
};

const codec::TypeDesc& qv_describe(const Tab*);

}  // namespace qv::def
