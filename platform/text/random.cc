/*
 * Draws bytes from getrandom and spells them as text: both text functions fill a buffer through
 * random_bytes and hand it to an encoder.
 */
#include "platform/text/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/text/base64.h"
#include "platform/text/hex.h"

namespace qv::text {

void random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked for, so each turn asks for the remainder. An empty
  // span makes no call.
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      // A signal came before any byte was delivered; nothing is lost by asking again.
      if (errno == EINTR) continue;
      std::abort();  // no secure random source: no sound name or token to hand out
    }
    got += static_cast<std::size_t>(n);
  }
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  random_bytes(raw);
  return to_hex(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::string random_base64url(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  random_bytes(raw);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

}  // namespace qv::text
