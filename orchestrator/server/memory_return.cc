/*
 * Measures a request by its declared length, runs the handler, and trims the heap afterwards if
 * the request was large. The layer relies on the allocator thresholds, which are process-wide and
 * set once.
 */
#include "orchestrator/server/memory_return.h"

#include <malloc.h>

#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>

namespace qv::orch {

namespace {

// A missing, malformed or overflowing length counts as not large: "1048576" qualifies, "1048576x"
// does not, since the whole text must parse.
bool large_request(const http::Request& req) {
  const std::optional<std::string_view> header = req.headers.get("content-length");
  if (!header) return false;
  const std::string_view length = *header;
  std::size_t bytes = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bytes);
  return ec == std::errc() && end == length.data() + length.size() && bytes >= kLargeRequestBytes;
}

http::Task<http::Response> give_back_after(http::Request& req, const http::Handler& next) {
  const bool large = large_request(req);
  http::Response response = co_await next(req);
  if (large) malloc_trim(0);
  co_return response;
}

}  // namespace

void keep_large_blocks_returnable() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A fixed threshold also keeps the allocator from raising it; the trim threshold follows it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
    // Twice 256 KiB: free memory at the heap's top is returned beyond 512 KiB.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kLargeBlockBytes));
  });
}

http::Layer memory_return_layer() {
  return [](http::Request& req, const http::Handler& next) { return give_back_after(req, next); };
}

}  // namespace qv::orch
