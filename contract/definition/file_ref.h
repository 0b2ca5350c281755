// One file in the folder of a files permission.
#pragma once

#include <string>
#include <variant>

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"

namespace qv::def {

// The path of a file: read from a window state key, or written out. Untagged, tried in
// that order.
struct PathValue : std::variant<StateRef, std::string> {
  using Variant = std::variant<StateRef, std::string>;
  using Variant::Variant;
  using Variant::operator=;
};

struct FileRef {
  std::string permission;
  PathValue path;
  bool operator==(const FileRef&) const = default;
};

const codec::TypeDesc& qv_describe(const PathValue*);
const codec::TypeDesc& qv_describe(const FileRef*);

}  // namespace qv::def
