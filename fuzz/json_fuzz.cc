// The JSON text reader: any bytes either fail cleanly or read into a value whose compact text reads
// back into the same text (parse -> write -> parse -> write).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = qv::json::parse(text);
  if (!first) return 0;
  std::string once = qv::json::to_string(*first);
  auto second = qv::json::parse(once);
  if (!second) {
    std::fprintf(stderr, "written text does not read back: %s\n", once.c_str());
    std::abort();
  }
  std::string twice = qv::json::to_string(*second);
  if (once != twice) {
    std::fprintf(stderr, "round trip differs:\n%s\n%s\n", once.c_str(), twice.c_str());
    std::abort();
  }
  (void)qv::json::to_pretty_string(*first);
  return 0;
}
