#pragma once
// Descriptor-based file-system steps under a folder the user granted. A root is opened once, without
// following any link on its way; every later step opens its folder from that descriptor with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS) and then acts on one name in
// it (mkdirat, renameat2, unlinkat, openat with O_NOFOLLOW), so a link swapped in while a request runs
// can neither lead the step out of the root nor be acted through.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv::files {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

inline IoError last_io_error() { return IoError::from_errno(errno); }

// realpath(3): the path with every link and "." / ".." step resolved; the entry must exist.
Result<std::filesystem::path, IoError> canonicalize(const std::filesystem::path& path);
// lstat / stat of a path.
Result<struct stat, IoError> lstat_path(const std::filesystem::path& path);
Result<struct stat, IoError> stat_path(const std::filesystem::path& path);
// readlink of a link's target text.
Result<std::filesystem::path, IoError> read_link(const std::filesystem::path& path);

// Whether `path`'s components begin with `base`'s (both canonical and absolute).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& base);

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS below `dir`; "" or "." is the
// folder itself. ELOOP or EXDEV mean a link or an escape met on the way.
Result<UniqueFd, IoError> open_beneath(int dir, const std::string& relative, int flags, mode_t mode = 0);
// An absolute folder opened without following any link on its way (O_PATH).
Result<UniqueFd, IoError> open_folder_no_links(const std::filesystem::path& folder);

// A folder of the tree held open, and one name in it.
struct EntryRef {
  UniqueFd dir;
  std::string name;  // empty for the root itself
};

// A granted folder, held open from its canonical path.
struct Root {
  std::filesystem::path path;
  UniqueFd fd;
  // The canonical path's place below the root ("" for the root itself); none when it lies elsewhere.
  std::optional<std::string> relative_of(const std::filesystem::path& canonical) const;
  // Opens the folder holding `canonical` (a path this root resolved) and names the entry in it. A link
  // on the way, put there since the path was resolved, fails with ELOOP.
  Result<EntryRef, IoError> entry(const std::filesystem::path& canonical) const;
  // Opens the canonical path itself below the root.
  Result<UniqueFd, IoError> open(const std::filesystem::path& canonical, int flags, mode_t mode = 0) const;
};

// Opens a root; ELOOP or ENOTDIR when a link or a file now stands on its way.
Result<Root, IoError> open_root(const std::filesystem::path& canonical);

// Reads the whole file (at most `limit` bytes; one more tells the caller it is larger).
Result<std::string, IoError> read_all(int fd, std::uint64_t limit = UINT64_MAX);
// Writes all bytes at the descriptor's position.
Result<void, IoError> write_all(int fd, std::string_view bytes);
// Writes all bytes at `offset`.
Result<void, IoError> pwrite_all(int fd, std::string_view bytes, std::uint64_t offset);

// For a descriptor opened with O_NONBLOCK (so that a named pipe does not wait for a writer): passes only
// a regular file, and makes its reads blocking again.
Result<void, IoError> expect_regular_file(int fd);

// Writes `bytes` to a new temporary file in `dir`, flushes it and renames it to `name`. With `replace`
// an existing entry is replaced (keeping its permission bits); without it the name must be free (EEXIST).
// A failure leaves no temporary file and no half-written target; `in_content` (when given) tells whether
// it was the writing of the content that failed.
Result<void, IoError> write_file_atomic(int dir, const std::string& name, std::string_view bytes, bool replace,
                                        bool* in_content = nullptr);

// Saves `bytes` over the file `name` in `dir` (made when it went missing). The file must allow writing,
// as for any write. The content goes to a temporary file that gets the file's owner, extended attributes
// and permission bits and is renamed over it, so that a crash never leaves half a file; where that cannot
// be done (the folder takes no new file, the owner cannot be kept, the file has other names) the file
// itself is rewritten, room first (the bytes past its old end are written and synced before any old
// byte is overwritten; `current`, the content the caller read, is put back when a later step fails).
// Content that the disk does not take (a full disk) fails the save and leaves the file as it was.
Result<void, IoError> save_file(int dir, const std::string& name, std::string_view bytes, std::string_view current);

// Removes an entry, a folder with everything below it, never following a link (a link is removed itself).
Result<void, IoError> remove_tree_at(int dir, const std::string& name);

bool is_link(const struct stat& st);
bool is_folder(const struct stat& st);

}  // namespace qv::files
