// The URL parser: the input alone, or (after a NUL byte) relative to a base; every attribute of a
// parsed URL is read, and its href parses again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/url/url.h"

namespace {
void touch(const qv::url::Url& u) {
  (void)u.href();
  (void)u.origin();
  (void)u.protocol();
  (void)u.host_text();
  (void)u.hostname();
  (void)u.port_text();
  (void)u.pathname();
  (void)u.search();
  (void)u.hash();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view input = all;
  std::string_view base;
  bool has_base = false;
  if (auto nul = all.find('\0'); nul != std::string_view::npos) {
    input = all.substr(0, nul);
    base = all.substr(nul + 1);
    has_base = true;
  }
  auto parsed = has_base ? qv::url::parse(input, base) : qv::url::parse(input);
  if (!parsed) return 0;
  touch(*parsed);
  if (auto again = qv::url::parse(parsed->href())) touch(*again);
  return 0;
}
