#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The short size text of user messages: "512B", "1.5KB", "64KB", "1MB", "26.67MB". Below 1,024 bytes the
// count and "B"; below 1,048,576 the count in KiB, else in MiB, with at most two decimals (trailing zeros
// and a trailing point removed) and the unit "KB" / "MB" without a space.
std::string format_byte_size(std::uint64_t bytes);

}  // namespace qv
