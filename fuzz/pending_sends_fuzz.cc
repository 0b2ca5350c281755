// The files of unfinished conversation sends ("conversation-pending/*.json"), read back when a send is
// resumed, offered again as a draft or cleared after another message was accepted. Whatever the bytes,
// the reader answers without a crash; a file it reads is written again the way the core writes it, and
// that text reads again into the same record (written once more, it is the same text).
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
  auto read = qv::codec::from_text<qv::conv::Pending>(text);
  if (!read) return 0;
  const std::string written = qv::codec::to_text(*read, true);
  auto again = qv::codec::from_text<qv::conv::Pending>(written);
  if (!again) {
    std::fprintf(stderr, "a pending send written by the core does not read again: %s\n", again.error().text().c_str());
    std::abort();
  }
  if (qv::codec::to_text(*again, true) != written) {
    std::fprintf(stderr, "a pending send changed between two writes\n");
    std::abort();
  }
  return 0;
}
