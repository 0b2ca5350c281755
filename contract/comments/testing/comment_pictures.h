#pragma once
// Pictures for tests of comments: a real PNG written by libpng and bytes in standard Base64, the form
// in which a new comment carries its picture.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::comments::testing {

// A PNG of width x height grey pixels.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height);

// Standard Base64, the last group filled out with "=".
std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace qv::comments::testing
