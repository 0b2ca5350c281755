// The file of settings applied to conversation threads ("conversation-applied.json"), read at the
// start of every settings pass. Whatever the bytes, the reader answers without a crash; a file it reads
// is written again the way the core writes it (two-space indentation, maps in byte order, no final
// line feed), and that text reads again into the same record and is written the same once more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "contract/conversations/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = qv::codec::from_text<qv::conv::Applied>(text);
  if (!read) return 0;
  const std::string written = qv::codec::to_text(*read, true);
  if (!written.empty() && written.back() == '\n') {
    std::fprintf(stderr, "the applied record was written with a final line feed\n");
    std::abort();
  }
  auto again = qv::codec::from_text<qv::conv::Applied>(written);
  if (!again) {
    std::fprintf(stderr, "an applied record written by the core does not read again: %s\n",
                 again.error().text().c_str());
    std::abort();
  }
  if (!(*again == *read) || qv::codec::to_text(*again, true) != written) {
    std::fprintf(stderr, "an applied record changed between two writes\n");
    std::abort();
  }
  return 0;
}
