// Internal: function signatures ("<s-n?:s>"): parsed once, then used to check and complete the
// arguments of each call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jsonata/value.h"

namespace qv::jsonata::detail {

// Signatures of functions: "<s-n?:s>".
struct SigParam {
  std::string symbols;  // accepted type symbols (without 'm')
  char type = 0;        // main type letter ('a', 'f', 'x', ...), '(' for a choice
  char modifier = 0;    // 0, '?', '+', '-'
  std::string subtype;  // array element type
};
struct Signature {
  std::vector<SigParam> params;
  std::string text;
};
std::shared_ptr<Signature> parse_signature(std::string_view text, int position);

// Checks the arguments of a call against a signature and gives them completed: the context value
// for a missing first argument that allows it, single values wrapped where an array is expected.
// Throws Failure (T0410, T0411, T0412).
std::vector<Value> validate_args(const Signature& sig, std::vector<Value>& args, const Value& context);

}  // namespace qv::jsonata::detail
