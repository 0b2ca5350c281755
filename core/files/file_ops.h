#pragma once
// The file operations of app windows under a resolved root: listing, reading, saving and creating
// text files, folders, renames, removal, copies and moves. Every change on disk goes through the root's
// descriptor (rooted_fs.h), so a link swapped in after the checks is refused, never followed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/core_request/reply_records.h"
#include "contract/error/core_error.h"
#include "contract/error/source_error.h"
#include "contract/page_events/page_events.h"
#include "core/files/files_access.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::files {

inline constexpr std::uint64_t kReadSizeLimit = 5242880;

// The first 16 lower-case hexadecimal digits of the SHA-256 digest of the bytes.
std::string file_revision(std::string_view bytes);

// One change inside a granted folder.
using FileChange = page_events::FileChange;
json::Value file_change_value(const FileChange& c);

struct PathResult {
  std::string path;
  Result<FileChange, CoreError> outcome;
};
core_request::FileOpResult path_result(const PathResult& r);

// What the desktop offers: moving an item to the trash, opening and revealing paths.
struct TrashFailure {
  bool busy = false;
  std::string text;
};
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual Result<void, TrashFailure> trash(const std::filesystem::path& path) = 0;
  virtual Result<void, IoError> open_path(const std::string& path) = 0;
  virtual Result<void, IoError> reveal_path(const std::string& path) = 0;
};

struct ListEntry {
  std::string name;
  std::string path;
  bool dir = false;
  std::uint64_t size = 0;
  std::string modified;
  std::optional<core::PcRoot::Kind> root_kind;
};
core_request::FolderEntry folder_entry(const ListEntry& e);

// Lists `folder` (resolved under `root`). `shown` prefixes the entries' paths, `base` their checking
// paths under the root.
Result<std::vector<ListEntry>, CoreError> list_folder(const Resolver& r, const fs::path& root, const fs::path& folder,
                                                      const std::string& shown, const std::string& base);
// The PC locations that can be opened, known folders first.
std::vector<ListEntry> list_pc_roots(const Resolver& r, const std::vector<core::PcRoot>& roots);

struct ReadText {
  std::string text;
  std::string revision;
};
Result<ReadText, CoreError> read_text_file(const Resolver& r, const fs::path& root, const std::string& path);

Result<std::string, CoreError> write_file_text(const Resolver& r, const fs::path& root, const std::string& path,
                                               const std::string& text,
                                               const std::optional<std::string>& expected_revision);
Result<std::string, CoreError> create_folder(const Resolver& r, const fs::path& root, const std::string& parent,
                                             const std::string& name);
Result<FileChange, CoreError> rename_entry(const Resolver& r, const fs::path& root, const std::string& path,
                                           const std::string& name);
std::vector<PathResult> remove_paths(const Resolver& r, Desktop& desktop, const fs::path& root,
                                     const std::vector<std::string>& paths, bool permanent);
std::vector<PathResult> copy_paths(const Resolver& r, const fs::path& root, const std::vector<std::string>& paths,
                                   const std::string& destination);
std::vector<PathResult> move_paths(const Resolver& r, const fs::path& root, const std::vector<std::string>& paths,
                                   const std::string& destination);

}  // namespace qv::files
