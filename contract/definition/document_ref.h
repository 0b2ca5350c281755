// A document of a declared storage entry.
#pragma once

#include <optional>
#include <string>

#include "contract/codec/describe.h"
#include "contract/definition/actions.h"

namespace qv::def {

struct DocumentRef {
  std::string entry;
  std::optional<StringOrStateRef> doc;
  bool operator==(const DocumentRef&) const = default;
};

const codec::TypeDesc& qv_describe(const DocumentRef*);

}  // namespace qv::def
