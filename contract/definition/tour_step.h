// Steps and button captions of a tour block.
#pragma once

#include <optional>
#include <string>

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"

namespace qv::def {

struct TourStep {
  std::string key;
  std::string target;
  // A Binding rather than a plain string, so the title can be a literal or a reference to state.
  Binding title;
  Binding body;
  bool operator==(const TourStep&) const = default;
};

// Default-constructed labels hold no caption at all, and each can be set independently of the
// rest.
struct TourLabels {
  std::optional<Binding> previous;
  std::optional<Binding> next;
  std::optional<Binding> done;
  std::optional<Binding> skip;
  bool operator==(const TourLabels&) const = default;
};

const codec::TypeDesc& qv_describe(const TourStep*);
const codec::TypeDesc& qv_describe(const TourLabels*);

}  // namespace qv::def
