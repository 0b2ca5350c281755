/*
 * Turns a byte count into short size text by dividing, rounding to two decimals and stripping what
 * carries no information.
 */
#include "contract/error/byte_size.h"

#include <cstdio>

namespace qv {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + "B";
  const bool mega = bytes >= 1024ull * 1024;
  const double value = static_cast<double>(bytes) / (mega ? 1048576.0 : 1024.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string text = buf;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The zero stripping stops at the point, so 65536 goes from "64.00" to "64." and then to "64";
  // 1536 ends as "1.5".
  if (!text.empty() && text.back() == '.') text.pop_back();
  text += mega ? "MB" : "KB";
  return text;
}

}  // namespace qv
