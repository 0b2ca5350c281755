// The headers of the page's byte requests and of media stream requests, as the page host and the media
// server read them from the request's headers: "name: value" lines (names in any case, a value of any
// bytes), an empty line, then the body. A line "x-fuzz-size: N" gives the media file's size (else the
// body's length). Whatever the headers, a byte request that reads carries visible text for its operation
// and window and valid UTF-8 for its handle, and a satisfiable range lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/media/media_feature.h"
#include "platform/http/message.h"
#include "platform/text/utf8.h"
#include "shell/byte_request.h"

namespace {

std::string_view take_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

[[noreturn]] void fail(const char* what, std::string_view value) {
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(value.size()), value.data());
  std::abort();
}

void check_byte_request(const qv::http::Headers& headers, std::string_view body) {
  auto type = headers.get("content-type");
  const bool raw = !(type && (type->starts_with("application/json") || type->starts_with("text/")));
  auto lookup = [&headers](std::string_view name) { return headers.get(name); };
  auto request = qv::shell::read_byte_request(lookup, std::string(body), raw);
  if (!request) {
    if (!request.error().id) fail("a refused byte request without an error id", body);
    return;
  }
  if (!raw) fail("a byte request with an argument object was read", body);
  if (!qv::shell::is_header_text(request->operation)) fail("an operation that is not header text", request->operation);
  if (!qv::shell::is_header_text(request->window)) fail("a window that is not header text", request->window);
  if (!qv::text::is_valid_utf8(request->handle)) fail("a handle that is not UTF-8", request->handle);
  if (request->body != body) fail("the body changed", request->body);
}

void check_range(std::optional<std::string_view> header, std::uint64_t size) {
  auto range = qv::media::parse_media_range(header, size);
  if (!header && range.kind != qv::media::RangeRequest::Absent) fail("a range without a header", "");
  if (range.kind == qv::media::RangeRequest::Satisfiable &&
      !(range.first <= range.last && range.last < size))
    fail("a satisfiable range outside the file", header.value_or(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  qv::http::Headers headers;
  std::optional<std::uint64_t> media_size;
  while (!rest.empty()) {
    std::string_view line = take_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (name == "x-fuzz-size") {
      media_size = qv::shell::read_offset(value);
      continue;
    }
    headers.add(name, value);
  }
  check_byte_request(headers, rest);
  const std::uint64_t file_size = media_size.value_or(rest.size());
  check_range(headers.get("range"), file_size);
  check_range(std::nullopt, file_size);
  return 0;
}
