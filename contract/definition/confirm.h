// A confirmation asked before actions run.
#pragma once

#include <optional>
#include <string>

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"

namespace qv::def {

struct Confirm {
  std::string title;
  std::optional<Binding> body;
  std::optional<std::string> ok;
  bool operator==(const Confirm&) const = default;
};

const codec::TypeDesc& qv_describe(const Confirm*);

}  // namespace qv::def
