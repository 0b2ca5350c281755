#pragma once

#include <string>
#include <vector>

#include "contract/error/core_error.h"

namespace qv::testing {

// One catalogue constructor called with sample values, and what its record must hold.
struct CatalogueSample {
  CoreError built;
  std::string id;
  std::vector<std::string> values;   // the message's values in order, fixed ones included
  std::vector<std::string> details;  // the expected detail lines
};

std::vector<CatalogueSample> catalogue_samples();

}  // namespace qv::testing
