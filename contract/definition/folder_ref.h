// The folder chosen for a files permission.
#pragma once

#include <string>

#include "contract/codec/describe.h"

namespace qv::def {

struct FolderRef {
  std::string permission;
  bool operator==(const FolderRef&) const = default;
};

const codec::TypeDesc& qv_describe(const FolderRef*);

}  // namespace qv::def
