// Helpers shared by the block, permission and source tests: one input read from each
// source of JSON, giving the value or the reader's message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "contract/codec/tests/read_through.h"

namespace qv::def::testing {

using codec::testing::From;
using codec::testing::from_name;

// The message of a failed read, or nullopt when the read succeeded (then `out` holds the value).
template <class T>
std::optional<std::string> read_from(From from, std::string_view text, T& out) {
  auto r = codec::testing::read_through(from, text, out);
  if (r) return std::nullopt;
  return r.error().message;
}

}  // namespace qv::def::testing
