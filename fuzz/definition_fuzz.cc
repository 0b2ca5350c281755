// The definition reader from text: the JSON read, the raw scans, the typed read in the named and the
// positional form and the input block rules. Any bytes give a definition or one error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contract/definition/definition_parse.h"
#include "platform/json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qv::def::parse_app_definition(text);
  if (auto value = qv::json::parse(text)) (void)qv::def::deserialize_app_definition(*value);
  return 0;
}
