/*
 * Serves the embedded page files from a fixed table: a request finds its row by path, the first
 * request for a row decompresses it, and later ones share the same string. Content types are
 * matched by suffix, and the security policy is put together around the page's origin.
 */
#include "shell/page_assets.h"

#include <brotli/decode.h>

#include <memory>
#include <mutex>
#include <vector>

namespace qv::shell {

namespace {

// A slot belongs to the table row with the same index; `bytes` stays empty when unpacking failed.
struct Slot {
  std::once_flag once;
  std::optional<std::string> bytes;
};

std::vector<Slot>& slots() {
  // The vector gets its full size at once and must never grow: a once_flag cannot be moved, and
  // each PageFile points into a slot.
  static std::vector<Slot> s(kPackedPageCount);
  return s;
}

std::optional<std::string> unpack(const PackedFile& f) {
  std::string out(f.size, '\0');
  std::size_t size = out.size();
  // A zero-length buffer has no valid data pointer for the decoder; give it one byte of room.
  if (out.empty()) out.resize(1);
  auto r = BrotliDecoderDecompress(f.packed_size, f.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // `size` goes in as the room available and comes back as the bytes written, so a stream shorter
  // than recorded is refused too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != f.size) return std::nullopt;
  // For an empty file this takes the extra byte away again.
  out.resize(size);
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view mime_for_path(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},           {".woff2", "font/woff2"},
      {".woff", "font/woff"},                  {".ttf", "font/ttf"},
      {".webp", "image/webp"},                 {".png", "image/png"},
      {".jpg", "image/jpeg"},                  {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},               {".ico", "image/x-icon"},
      {".gif", "image/gif"},                   {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},            {".wasm", "application/wasm"},
  };
  // The suffixes include the dot, so "app.mjs" does not match ".js", and the comparison heeds
  // case: "A.PNG" gets the fallback type.
  for (const auto& [ext, type] : kTypes)
    if (ends_with(path, ext)) return type;
  return "application/octet-stream";
}

std::optional<PageFile> page_file(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kPackedPageCount; ++i) {
    const PackedFile& f = kPackedPage[i];
    if (path != f.path) continue;
    Slot& slot = slots()[i];
    // Simultaneous first requests wait for a single unpacking. A failure is remembered as well and
    // not tried again.
    std::call_once(slot.once, [&] { slot.bytes = unpack(f); });
    if (!slot.bytes) return std::nullopt;
    return PageFile{f.path, mime_for_path(f.path), &*slot.bytes,
                    std::string_view(reinterpret_cast<const char*>(f.data), f.packed_size)};
  }
  return std::nullopt;
}

std::size_t page_file_count() { return kPackedPageCount; }
std::string_view page_file_path(std::size_t i) { return kPackedPage[i].path; }

std::string page_content_security_policy(std::string_view origin) {
  std::string csp;
  csp += "default-src 'self'; ";
  csp += "frame-src data: blob:; ";
  csp += "script-src 'self' 'unsafe-eval' data: blob:; ";
  csp += "style-src 'self' 'unsafe-inline' data: blob:; ";
  csp += "connect-src 'self' ";
  // The origin is inserted as it stands, so it must hold no blank or semicolon, which would end
  // the source or the directive.
  csp += origin;
  csp += " data: blob:; ";
  csp += "img-src 'self' data: blob:; ";
  csp += "font-src 'self' data: blob:; ";
  csp += "media-src 'self' data: blob: http://127.0.0.1:*; ";
  csp += "worker-src 'self' blob:";
  return csp;
}

}  // namespace qv::shell
