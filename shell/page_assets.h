#pragma once
// The page files built into the program: each stored as one Brotli stream, unpacked whole the first time
// it is asked for and kept for the rest of the run.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::shell {

// One packed file, as the build writes it (see page/embed_page.cc).
struct PackedFile {
  const char* path;  // "/index.html", "/assets/…"
  const unsigned char* data;
  std::size_t packed_size;
  std::size_t size;  // unpacked
};
extern const PackedFile kPackedPage[];
extern const std::size_t kPackedPageCount;

struct PageFile {
  std::string_view path;
  std::string_view mime;
  const std::string* bytes;  // unpacked, alive for the whole run
  std::string_view packed;   // the Brotli stream as stored, alive for the whole run
};

// The file at `path` ("/index.html"; "/" means "/index.html"), or none for a path not in the table.
// None as well when a packed file does not unpack to its recorded size (a broken build).
std::optional<PageFile> page_file(std::string_view path);

// The content type of a path, from its extension.
std::string_view mime_for_path(std::string_view path);

// Every path in the table, in table order.
std::size_t page_file_count();
std::string_view page_file_path(std::size_t i);

// The content security policy of the page, for the page served at `origin` ("http://127.0.0.1:PORT").
std::string page_content_security_policy(std::string_view origin);

}  // namespace qv::shell
