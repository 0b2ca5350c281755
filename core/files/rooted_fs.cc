/*
 * Does file work relative to an open folder descriptor, so that a path changing its meaning
 * halfway does not move the work elsewhere. open_root holds a folder open; Root::entry and
 * Root::open turn a canonical path into text relative to it and hand that to open_beneath, where
 * the kernel refuses links and escapes. Writing and removing then take a folder descriptor and one
 * name in it. The helpers that take a plain path (canonicalize, stat_path and the like) give no
 * such hold. System failures travel as IoError made from errno, which has to be read before any
 * cleanup call can change it.
 */
#include "core/files/rooted_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text/random.h"

namespace qv::files {

namespace fs = std::filesystem;

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far before taking the new one, so `hold = UniqueFd()` is the way
// to close early. Without the self check, a move onto itself would close the descriptor and then
// keep its number.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

// realpath allocates the text when given no buffer; it is copied into `p` and must be freed here.
Result<fs::path, IoError> canonicalize(const fs::path& path) {
  char* out = ::realpath(path.c_str(), nullptr);
  if (!out) return Err(last_io_error());
  fs::path p(out);
  ::free(out);
  return p;
}

Result<struct stat, IoError> lstat_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Err(last_io_error());
  return st;
}

// Follows links, so a dangling link fails with ENOENT here while lstat_path still describes the
// link itself.
Result<struct stat, IoError> stat_path(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(last_io_error());
  return st;
}

Result<fs::path, IoError> read_link(const fs::path& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Err(last_io_error());
    // readlink cuts a long target without an error and adds no terminator. A full buffer may
    // therefore be a cut one: a target of 255 bytes is accepted at once, one of 256 is read again
    // with 512.
    if (static_cast<std::size_t>(n) < buf.size()) return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
    buf.resize(buf.size() * 2);
  }
}

// Compares whole components, not characters: "/a/bc" is not within "/a/b", though the text begins
// the same. A path is within itself.
bool path_within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *p != *b) return false;
    ++p;
  }
  return true;
}

// Needs the result of lstat or of AT_SYMLINK_NOFOLLOW; a stat that follows links never reports
// one.
bool is_link(const struct stat& st) { return S_ISLNK(st.st_mode); }
bool is_folder(const struct stat& st) { return S_ISDIR(st.st_mode); }

Result<UniqueFd, IoError> open_beneath(int dir, const std::string& relative, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // Unlike openat, openat2 answers EINVAL to a nonzero mode when the flags create nothing.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // An empty path would fail with ENOENT, so the folder itself is asked for as ".".
  const char* rel = relative.empty() ? "." : relative.c_str();
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir, rel, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // With RESOLVE_BENEATH the kernel gives EAGAIN when a rename or mount during the walk keeps it
    // from ruling out an escape; the same call may then succeed.
    if (errno == EINTR || errno == EAGAIN) continue;
    return Err(last_io_error());
  }
}

// RESOLVE_BENEATH is left out because it would refuse an absolute path. The O_PATH descriptor
// serves as a starting point for later opens, not for reading the folder.
Result<UniqueFd, IoError> open_folder_no_links(const fs::path& folder) {
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;
    return Err(last_io_error());
  }
}

// For the root "/home/u" the path "/home/u/docs/a.txt" gives "docs/a.txt". path_within has already
// matched the root's components, so the first loop can step over them without checking for the
// end.
std::optional<std::string> Root::relative_of(const fs::path& canonical) const {
  if (!path_within(canonical, path)) return std::nullopt;
  std::string rel;
  auto c = canonical.begin();
  for (auto b = path.begin(); b != path.end(); ++b) {
    if (b->empty()) continue;
    while (c != canonical.end() && c->empty()) ++c;
    ++c;
  }
  for (; c != canonical.end(); ++c) {
    if (c->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += c->native();
  }
  return rel;
}

Result<EntryRef, IoError> Root::entry(const fs::path& canonical) const {
  auto rel = relative_of(canonical);
  // EXDEV is also what openat2 reports for an escape, so callers see one error for both.
  if (!rel) return Err(IoError::from_errno(EXDEV));
  EntryRef out;
  std::string parent;
  // "docs/a.txt" splits into the folder "docs" and the name "a.txt". With no slash the parent
  // stays empty and the root itself is opened; for the root's own path the name is empty too.
  if (auto slash = rel->rfind('/'); slash != std::string::npos) {
    parent = rel->substr(0, slash);
    out.name = rel->substr(slash + 1);
  } else {
    out.name = *rel;
  }
  QV_TRY_ASSIGN(out.dir, open_beneath(fd.get(), parent, O_PATH | O_DIRECTORY));
  return out;
}

Result<UniqueFd, IoError> Root::open(const fs::path& canonical, int flags, mode_t mode) const {
  auto rel = relative_of(canonical);
  if (!rel) return Err(IoError::from_errno(EXDEV));
  return open_beneath(fd.get(), *rel, flags, mode);
}

Result<Root, IoError> open_root(const fs::path& canonical) {
  QV_TRY_ASSIGN(UniqueFd fd, open_folder_no_links(canonical));
  return Root{canonical, std::move(fd)};
}

Result<void, IoError> expect_regular_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(last_io_error());
  if (!S_ISREG(st.st_mode)) return Err(IoError::other("not a regular file"));
  // O_NONBLOCK belongs to the open file description, so the other flags are read first and written
  // back unchanged.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Err(last_io_error());
  return Ok();
}

Result<std::string, IoError> read_all(int fd, std::uint64_t limit) {
  std::string out;
  char buf[65536];
  for (;;) {
    std::uint64_t want = sizeof buf;
    // Reads up to one byte past the limit: with a limit of 10 the first request is for 11 bytes,
    // and once 11 are held `want` is 0. UINT64_MAX stands for no limit and is tested first because
    // adding one would wrap to 0.
    if (limit != UINT64_MAX && out.size() + want > limit + 1) want = limit + 1 - out.size();
    if (want == 0) return out;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_io_error());
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// One write may take only part of the bytes; what it took is cut from the front and the rest is
// tried again. On failure, the part already written stays in the file.
Result<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_io_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

// Leaves the descriptor's own position alone, so save_file can write the tail first and the
// beginning afterwards.
Result<void, IoError> pwrite_all(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(last_io_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return Ok();
}

namespace {

std::string temp_name(const std::string& name) {
  // Cutting the name at 200 bytes leaves at most 206 besides the random part, within the usual
  // limit of 255 for one name.
  return "." + name.substr(0, 200) + "." + text::random_hex(8) + ".tmp";
}

}  // namespace

Result<void, IoError> write_file_atomic(int dir, const std::string& name, std::string_view bytes, bool replace,
                                        bool* in_content) {
  if (in_content) *in_content = false;
  mode_t mode = 0666 & ~0;  // the process umask applies at creation
  if (replace) {
    struct stat st {};
    // The mode is taken from a regular file only; the bits of a link or a folder say nothing
    // useful about the new file.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = temp_name(name);
    // O_EXCL ensures that the temporary file is a new one. A name already taken is tried again
    // with new random text, at most eight times in all.
    fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Err(last_io_error());
  }
  if (fd < 0) return Err(last_io_error());
  UniqueFd hold(fd);
  // The error is built before this runs, so unlinkat cannot replace the errno that caused the
  // failure.
  auto fail = [&](IoError e) -> Result<void, IoError> {
    ::unlinkat(dir, tmp.c_str(), 0);
    return Err(std::move(e));
  };
  // The umask narrows the mode given to openat but not that of fchmod: an old file with 0664 keeps
  // it even under umask 022.
  if (replace && ::fchmod(fd, mode) != 0) return fail(last_io_error());
  // Stays true just across the write and the fsync, so a failed fchmod or rename reports false.
  if (in_content) *in_content = true;
  if (auto w = write_all(fd, bytes); !w) return fail(w.error());
  if (::fsync(fd) != 0) return fail(last_io_error());
  if (in_content) *in_content = false;
  hold = UniqueFd();
  // RENAME_NOREPLACE makes the check for a free name and the rename one step; a separate check
  // would let another program take the name in between.
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), flags) != 0) return fail(last_io_error());
  ::fsync(dir);
  return Ok();
}

namespace {

// Gives the temporary file `tmp` what the saved file `file` carries besides its content: its owner
// and group, its extended attributes (access lists among them) and its permission bits. False when
// any of it cannot be carried over.
bool carry_over(int file, const struct stat& st, int tmp) {
  struct stat made {};
  if (::fstat(tmp, &made) != 0) return false;
  // Giving a file to another owner usually needs privilege, so fchown is called only when the ids
  // differ.
  if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(tmp, st.st_uid, st.st_gid) != 0) return false;
  ssize_t size = ::flistxattr(file, nullptr, 0);
  // ENOTSUP means the file system keeps no extended attributes, so there is nothing to carry.
  if (size < 0 && errno != ENOTSUP) return false;
  if (size > 0) {
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(file, names.data(), names.size());
    if (size < 0) return false;
    // The list holds names one after another, each ended by a zero byte: for "user.a" and
    // "user.bc", `at` goes 0, 7, 15.
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      ssize_t n = ::fgetxattr(file, name, nullptr, 0);
      if (n < 0) return false;
      std::vector<char> value(static_cast<std::size_t>(n));
      n = ::fgetxattr(file, name, value.data(), value.size());
      if (n < 0 || ::fsetxattr(tmp, name, value.data(), static_cast<std::size_t>(n), 0) != 0) return false;
    }
  }
  // After the owner: a change of owner clears the set-id bits.
  return ::fchmod(tmp, st.st_mode & 07777) == 0;
}

}  // namespace

Result<void, IoError> save_file(int dir, const std::string& name, std::string_view bytes, std::string_view current) {
  // The file itself must take writing: its permissions (or a read-only mount, an immutable flag) refuse
  // a save as they refuse any other program's write, although a rename over it would go through.
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Err(last_io_error());
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(last_io_error());
  // A rename gives `name` a new inode. Other hard links would keep the old content, so a file with
  // several names is rewritten in place below.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    std::string tmp;
    int t = -1;
    for (int attempt = 0; attempt < 8 && t < 0; ++attempt) {
      tmp = temp_name(name);
      // Starts at 0600 so that others cannot read the content before carry_over sets the file's
      // own bits.
      t = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (t < 0 && errno != EEXIST) break;
    }
    if (t >= 0) {
      UniqueFd hold(t);
      if (carry_over(fd, st, t)) {
        // Content that does not fit (a full disk, a quota) would not fit into the file itself either:
        // the file keeps what it holds and the failure is the answer.
        auto written = write_all(t, bytes);
        if (written && ::fsync(t) != 0) written = Err(last_io_error());
        if (!written) {
          hold = UniqueFd();
          ::unlinkat(dir, tmp.c_str(), 0);
          return written;
        }
        hold = UniqueFd();
        // A refused rename is not final: the temporary file is removed and the save goes on in
        // place.
        if (::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0) {
          ::fsync(dir);
          return Ok();
        }
      }
      hold = UniqueFd();
      ::unlinkat(dir, tmp.c_str(), 0);
    }
  }
  // The folder takes no new file (or the file is not a plain one with a single name, or what it carries
  // could not be given to a new one): the content goes into the file itself, room first. What goes
  // past the old end is written and synced before any old byte is overwritten, so a disk without room
  // for it fails the save with the file as it was; only then is the rest written over the old bytes
  // and the file cut to its new length. A failure after that puts `current` back.
  const std::uint64_t old_size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // With 10 old and 15 new bytes, bytes 10 to 14 are written first and 0 to 9 after the sync. With
  // 4 new bytes this step is skipped, and the file is cut to 4 after they are written.
  if (bytes.size() > old_size) {
    auto grown = pwrite_all(fd, bytes.substr(old_size), old_size);
    if (grown && ::fsync(fd) != 0) grown = Err(last_io_error());
    if (!grown) {
      (void)!::ftruncate(fd, static_cast<off_t>(old_size));
      return grown;
    }
  }
  auto overwritten = pwrite_all(fd, bytes.substr(0, std::min<std::uint64_t>(bytes.size(), old_size)), 0);
  if (overwritten && bytes.size() < old_size && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    overwritten = Err(last_io_error());
  if (overwritten && ::fsync(fd) != 0) overwritten = Err(last_io_error());
  if (!overwritten) {
    if (pwrite_all(fd, current, 0)) (void)!::ftruncate(fd, static_cast<off_t>(current.size()));
    ::fsync(fd);
    return overwritten;
  }
  return Ok();
}

namespace {

Result<void, IoError> remove_children(int dirfd) {
  // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
  // `dirfd` stays open for the removals.
  int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return Err(last_io_error());
  DIR* d = ::fdopendir(dup);
  if (!d) {
    IoError e = last_io_error();
    ::close(dup);
    return Err(e);
  }
  // Names are gathered before anything is removed, since deleting during readdir may change what
  // it still returns.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return Err(IoError::from_errno(err));
  for (const auto& n : names) QV_TRY(remove_tree_at(dirfd, n));
  return Ok();
}

}  // namespace

// Recurses with remove_children, going down before the folder itself because AT_REMOVEDIR takes
// only an empty one. The first failure stops the work, and what was removed by then stays removed.
Result<void, IoError> remove_tree_at(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err(last_io_error());
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir, name.c_str(), 0) != 0) return Err(last_io_error());
    return Ok();
  }
  // O_NOFOLLOW makes this fail if a link has taken the folder's place since fstatat looked.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err(last_io_error());
  UniqueFd hold(fd);
  QV_TRY(remove_children(fd));
  hold = UniqueFd();
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return Err(last_io_error());
  return Ok();
}

}  // namespace qv::files
