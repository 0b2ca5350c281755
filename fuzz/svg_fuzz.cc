// The SVG asset scan, and the XML pull reader under it read to the end with every attribute.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/svg_scan.h"
#include "platform/xml/pull_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)qv::data::scan_svg_asset(bytes, "SVG");
  qv::xml::PullReader reader(bytes);
  for (size_t steps = 0; steps <= size + 1; ++steps) {
    auto ev = reader.next();
    if (!ev || ev->kind == qv::xml::EventKind::kEnd) break;
    if (ev->kind == qv::xml::EventKind::kStartTag) {
      for (;;) {
        auto attr = reader.next_attribute();
        if (!attr || !*attr) break;
      }
    }
  }
  return 0;
}
