/*
 * Turns paths into displayable text and takes them apart by their spelling alone, without touching
 * the disk.
 */
#include "contract/error/path_text.h"

#include <cstdint>

#include "platform/text/utf8.h"

namespace qv {

std::string path_text(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

std::filesystem::path last_component(const std::filesystem::path& path) {
  // "/a/b/" is cut to "/a/b" and gives "b"; "/" keeps its one character and so has no file name.
  std::string_view text = path.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const std::filesystem::path name = std::filesystem::path(text).filename();
  if (name == "." || name == "..") return {};
  return name;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  return parent.empty() ? file : parent;
}

}  // namespace qv
