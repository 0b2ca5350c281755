#pragma once
// Small text checks of the asset checks: UTF-8 validity with a description of the first fault. Unicode
// white space is in platform/text/white_space.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::data {

// Nothing for valid UTF-8; otherwise the description of the first invalid sequence, which names its byte
// index: "invalid utf-8 sequence of 1 bytes from index 5", "incomplete utf-8 byte sequence from index 9".
std::optional<std::string> utf8_fault(std::string_view bytes);

}  // namespace qv::data
