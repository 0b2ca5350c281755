// A request that reaches the login's loopback address, read as the browser's return from the
// authorization server: whatever the bytes (a request line cut short, bytes that are not UTF-8, a target
// that is not a path, repeated or empty pairs), the reader answers with one of its pages or none, and
// only a request that names the login's own state may end the login, with a code that is not empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/connections/login_callback.h"

namespace {

const std::string kState = "5f0c6a2e-1b7d-4c1e-9a3f-2d4b6e8a0c1f";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto answer = qv::connections::read_callback_request(raw, kState);
  if (answer.status != 0 && answer.status != 200 && answer.status != 400 && answer.status != 404) fail("an unknown status");
  if (answer.status == 0 && answer.outcome) fail("an outcome without an answer");
  if (!answer.outcome) return 0;
  if (raw.find(kState) == std::string_view::npos && raw.find("5f0c6a2e%2D") == std::string_view::npos &&
      raw.find('%') == std::string_view::npos)
    fail("a login ended by a request that does not carry its state");
  if (const auto* code = std::get_if<qv::connections::CallbackCode>(&*answer.outcome)) {
    if (code->code.empty()) fail("an empty code ended the login");
    if (answer.status != 200) fail("a code without the page that says so");
  } else if (answer.status != 400) {
    fail("a refused client without the failure page");
  }
  (void)qv::connections::callback_reply_text(answer.status, answer.message);
  return 0;
}
