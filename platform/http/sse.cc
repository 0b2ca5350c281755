/*
 * Frames text as server-sent events and wraps a chunk stream in the reply that carries them.
 */
#include "platform/http/sse.h"

namespace qv::http {

std::string sse_event(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  std::size_t start = 0;
  while (true) {
    std::size_t end = data.find('\n', start);
    std::string_view line = data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Drops the CR of a CRLF ending: "a\r\nb" gives "data: a\ndata: b\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "data: ";
    out += line;
    out += '\n';
    // Tested after the append, so empty data still yields one data line and "a\n" yields two.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out += '\n';
  return out;
}

Response sse_response(std::shared_ptr<ChunkStream> stream) {
  Response r;
  r.status = 200;
  r.headers.set("content-type", "text/event-stream");
  r.headers.set("cache-control", "no-cache");
  r.stream = std::move(stream);
  return r;
}

}  // namespace qv::http
