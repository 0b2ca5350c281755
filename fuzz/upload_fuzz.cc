// The whole upload check of a definition text, as an app and as a built-in app.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contract/validation/load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qv::validation::load_app_definition(text);
  (void)qv::validation::load_builtin_app_definition(text);
  return 0;
}
