// The core's request reader: any JSON text either fails to read as a request with a text, or reads into a
// request whose metadata can be taken. The same value is also read as the arguments of the `core` call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contract/core_request/core_request.h"
#include "platform/json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::json::parse(text);
  if (!value) return 0;
  if (auto request = qv::core_request::read_core_request(*value)) {
    (void)qv::core_request::request_metadata(*request);
  }
  (void)qv::core_request::read_core_request_call(&*value);
  return 0;
}
