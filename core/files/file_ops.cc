/*
 * Carries out file operations below a chosen root folder: listing, reading, saving, creating,
 * renaming, removing, copying and moving. A request's relative path is first resolved through the
 * Resolver; most actions then open the root again and reach the entry's parent folder from that
 * descriptor, so the last system call acts on a held folder and a name, even if the path has
 * changed meanwhile. The trash is the exception and works by path. Revisions link reading to
 * saving: a save names the revision it started from and is refused if the contents differ.
 * Operations on several paths return an outcome for each path they handle.
 */
#include "core/files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/file.h"
#include "contract/error/path_text.h"
#include "contract/validation/file_names.h"
#include "contract/validation/path_safety.h"
#include "core/files/rooted_fs.h"
#include "core/state/text_filters.h"
#include "platform/digest/sha256.h"
#include "platform/text/rfc3339.h"
#include "platform/text/utf8.h"

namespace qv::files {

using validation::file_name_error;

namespace {

bool is_missing(const IoError& e) { return io_error_is_not_found(e); }
// The kernel answers ELOOP for a link where none may be followed, and EXDEV for a path that would
// leave the folder it must stay beneath. Callers report both as a path outside the root.
bool is_escape(const IoError& e) { return e.os_code == ELOOP || e.os_code == EXDEV; }

using StepFn = CoreError (*)(std::string_view, const IoError&);
// Sorts a failed system step into one of three errors: missing first, then a busy system, then the
// rest. Callers pass the three constructors, so each step keeps messages of its own.
CoreError step(const IoError& e, std::string_view item, StepFn not_found, StepFn busy, StepFn io) {
  if (is_missing(e)) return not_found(item, e);
  if (io_error_is_system_busy(e)) return busy(item, e);
  return io(item, e);
}

std::string lower(std::string_view s) {
  // ASCII text has only A-Z to change: no need to go through the Unicode tables.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  // The root locale keeps the sort key the same whatever language the system runs in; Turkish
  // rules, for one, would turn "I" into a dotless i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string utc_text(const struct timespec& t) {
  // Entries of one folder often share their second: the last text is kept for the next.
  thread_local time_t last_secs = -1;
  // Kept per thread because list_folder formats times on several threads at once; a shared text
  // would need a lock. Only whole seconds are compared and formatted, so fractions are dropped.
  thread_local std::string last_text;
  if (t.tv_sec == last_secs) return last_text;
  last_secs = t.tv_sec;
  last_text = text::format_rfc3339(std::chrono::system_clock::from_time_t(t.tv_sec));
  return last_text;
}

std::string last_segment(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs work(from, to) over [0, count) cut into `parts` equal parts, all but the first on threads of their
// own (a part whose thread cannot start runs here).
template <class Work>
void in_parts(std::size_t count, std::size_t parts, const Work& work) {
  // A single part, or an empty range, runs right here without starting a thread.
  if (parts <= 1 || count == 0) {
    work(std::size_t{0}, count);
    return;
  }
  // Rounded up, so the last parts may be short or empty: 10 items in 4 parts give a share of 3 and
  // the ranges 0-3, 3-6, 6-9 and 9-10. With 5 items the share is 2 and the fourth range is 5-5.
  const std::size_t share = (count + parts - 1) / parts;
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < parts; ++t) {
    const std::size_t from = std::min(count, t * share), to = std::min(count, from + share);
    try {
      // The thread holds `work` by reference, which is sound because the threads are joined before
      // this function returns.
      pool.emplace_back([&work, from, to] { work(from, to); });
    } catch (const std::system_error&) {
      work(from, to);
    }
  }
  // The first part runs after the others have been started, so this thread works alongside them
  // instead of just waiting.
  work(std::size_t{0}, std::min(count, share));
  for (auto& t : pool) t.join();
}

// The root held open for the operation's actions. A root that cannot be opened for want of a descriptor
// or memory is still the chosen folder: that failure answers with what ran short.
Result<Root, CoreError> hold_root(const fs::path& root) {
  auto r = open_root(root);
  if (!r) {
    const int code = r.error().os_code;
    if (code == EMFILE || code == ENFILE || code == ENOMEM) return Err(err_file_access_root_from_io(root, r.error()));
    // Callers have resolved a path under this root just before, so a failure to open it now is
    // told as the root having changed.
    return Err(err_file_access_root_changed(path_text(root)));
  }
  return std::move(*r);
}

// The folder that holds a resolved path, from the root's descriptor; an escape put in meanwhile is
// refused with the request's path.
Result<EntryRef, CoreError> entry_of(const Root& root, const fs::path& resolved, const std::string& shown) {
  // Yields the parent folder's descriptor and the entry's name, the pair the *at system calls
  // take. The entry itself need not exist yet: new folders, copies and moves ask for their target
  // this way.
  auto e = root.entry(resolved);
  if (!e) {
    if (is_escape(e.error())) return Err(err_file_path_outside_root(shown));
    return Err(err_file_path_from_io(resolved, e.error()));
  }
  return std::move(*e);
}

}  // namespace

// The first 16 hex digits of the SHA-256, which is 64 bits of it. It depends on the contents
// alone, so a file rewritten with the same bytes keeps its revision.
std::string file_revision(std::string_view bytes) { return digest::sha256_hex(bytes).substr(0, 16); }

json::Value file_change_value(const FileChange& c) {
  json::Value v;
  codec::to_value(c, v);
  return v;
}

// Sets either `ok` or `error`, so a reader can tell success from failure by which one is present.
core_request::FileOpResult path_result(const PathResult& r) {
  core_request::FileOpResult out;
  out.path = r.path;
  if (r.outcome) out.ok = *r.outcome;
  else out.error = r.outcome.error();
  return out;
}

core_request::FolderEntry folder_entry(const ListEntry& e) {
  using core_request::FolderEntryKind;
  using core_request::FolderRootKind;
  core_request::FolderEntry out{e.name, e.path, e.dir ? FolderEntryKind::Dir : FolderEntryKind::File, e.size,
                                e.modified, std::nullopt};
  // Stays unset for entries inside a folder; list_pc_roots is what fills it in.
  if (e.root_kind) out.root_kind = *e.root_kind == core::PcRoot::Kind::Known ? FolderRootKind::Known : FolderRootKind::Volume;
  return out;
}

// Works in passes: the names, their attributes on up to four threads, the links one by one, then
// the sort. `folder` is the resolved place to open, `shown` the prefix of the paths handed back,
// and `base` the prefix under which links are resolved from the root. An entry that vanishes
// between the passes is left out without an error.
Result<std::vector<ListEntry>, CoreError> list_folder(const Resolver& r, const fs::path& root, const fs::path& folder,
                                                      const std::string& shown, const std::string& base) {
  const std::string folder_text = path_text(folder);
  // The listed folder, opened from the root without following links on the way.
  auto held = open_root(root);
  if (!held) return Err(err_file_list_directory_io(folder_text, held.error()));
  auto rel = held->relative_of(folder);
  if (!rel) return Err(err_file_path_outside_root(shown));
  auto fd = open_beneath(held->fd.get(), *rel, O_RDONLY | O_DIRECTORY);
  if (!fd) {
    // A file where a folder is asked for is no missing entry.
    if (is_missing(fd.error()) && fd.error().os_code != ENOTDIR)
      return Err(err_file_list_directory_not_found(folder_text, fd.error()));
    return Err(err_file_list_directory_io(folder_text, fd.error()));
  }
  // A data folder that lies directly in this folder is left out by name; deeper ones cannot be met.
  std::string data_name;
  if (!r.data_folder.empty()) {
    // Compares paths as text, so `folder` has to be canonical as well. When the data folder cannot
    // be resolved there is no name to leave out.
    if (auto d = canonicalize(r.data_folder); d && d->parent_path() == folder) data_name = d->filename().native();
  }
  // The stream takes over the descriptor, so its number is kept for the fstatat calls, which may
  // use it until closedir. If fdopendir fails, the released descriptor has no owner left and is
  // closed by hand.
  const int dfd = fd->get();
  DIR* dir = ::fdopendir(fd->release());
  if (!dir) {
    IoError e = last_io_error();
    ::close(dfd);
    return Err(err_file_list_directory_io(folder_text, e));
  }
  // The names first (one pass over the folder), then each name's attributes.
  std::vector<std::string> names;
  std::optional<CoreError> failure;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) failure = err_file_list_entry_from_io(folder, IoError::from_errno(errno));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // One name that is not UTF-8 fails the whole listing, whereas the names refused below are
    // merely skipped. Standing before the hidden-name test, it applies to dot files too.
    if (!text::is_valid_utf8(name)) {
      failure = err_file_list_name_not_text(folder_text);
      break;
    }
    if (name.front() == '.') continue;
    if (!data_name.empty() && name == data_name) continue;
    // A name the path rules refuse (":" or "\\" in it) could not be opened through its path: not listed.
    if (!validation::is_valid_relative_path(name, false)) continue;
    names.emplace_back(name);
  }
  if (failure) {
    ::closedir(dir);
    return Err(std::move(*failure));
  }

  // Gone is the starting state, so an entry whose look-up fails needs no mark. Link waits for the
  // pass after the threads, and only Listed entries reach the sort.
  enum class Seen : std::uint8_t { Gone, Link, Listed };
  struct Found {
    Seen seen = Seen::Gone;
    ListEntry entry;
    std::string lower;  // the sort key
  };
  // Sized before the threads start: each writes to the slots of its own range, so no lock is
  // needed and the vector does not move.
  std::vector<Found> found(names.size());
  auto fill = [&](Found& f, std::string& name, const struct stat& /*own*/, const struct stat& target) {
    f.seen = Seen::Listed;
    // A link inside the root is what it leads to: a link to a folder is listed as a folder.
    f.entry.dir = S_ISDIR(target.st_mode);
    f.entry.size = f.entry.dir ? 0 : static_cast<std::uint64_t>(target.st_size);
    f.entry.modified = utc_text(target.st_mtim);
    f.entry.path = shown.empty() ? name : shown + "/" + name;
    f.lower = lower(name);
    // Moved last, because the path and the sort key above are still built from it.
    f.entry.name = std::move(name);
  };
  auto look = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      struct stat own {};
      // Looks at the entry itself and not at what a link leads to, since following it here could
      // leave the root. Links are only marked now and resolved later.
      if (::fstatat(dfd, names[i].c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(own.st_mode)) found[i].seen = Seen::Link;
      else fill(found[i], names[i], own, own);
    }
  };
  // A large folder is looked at by a few threads: the time goes into the system's look-ups by name.
  constexpr std::size_t kPerThread = 4096;
  // Never more than four parts or than the processors, and one more than the full blocks of 4096
  // names: 100 names give 1 part and start no thread, 5000 allow 2. hardware_concurrency may
  // return 0, hence the max with 1.
  const std::size_t parts =
      std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), names.size() / kPerThread + 1});
  in_parts(names.size(), parts, look);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (found[i].seen != Seen::Link) continue;
    // Reset first, so that each `continue` below leaves the link out of the listing.
    found[i].seen = Seen::Gone;
    // A link is listed only when it resolves to a place inside the root (and outside the data folder).
    const std::string checking = base.empty() ? names[i] : base + "/" + names[i];
    auto resolved = r.under_root(root, checking, false, true);
    if (!resolved) continue;
    auto st = stat_path(*resolved);
    if (!st) continue;
    struct stat own {};
    own.st_mode = S_IFLNK;
    fill(found[i], names[i], own, *st);
  }
  ::closedir(dir);

  // Folders first, then by the lower-case name, then by the name itself. Names are unique in a folder, so
  // the order is total and needs no stable sort.
  // The keys side by side (not behind pointers) keep the comparisons in the cache.
  struct Key {
    bool dir;
    std::uint32_t index;
    std::string lower;
  };
  std::vector<Key> keys;
  keys.reserve(found.size());
  // A key takes the lower-case text and the slot's index. The entries stay where they are during
  // the sort and are moved once, at the end.
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i].seen == Seen::Listed)
      keys.push_back(Key{found[i].entry.dir, static_cast<std::uint32_t>(i), std::move(found[i].lower)});
  // Folder "zoo" comes before file "Abc". "a.txt" and "A.txt" share a sort key, so the name itself
  // decides and puts "A.txt" first.
  auto before = [&](const Key& a, const Key& b) {
    if (a.dir != b.dir) return a.dir;
    if (const int c = a.lower.compare(b.lower); c != 0) return c < 0;
    return found[a.index].entry.name < found[b.index].entry.name;
  };
  // Sorted in the same parts, then merged.
  const std::size_t share = (keys.size() + parts - 1) / parts;
  // `share` is computed as in in_parts, so each sorted run starts at a multiple of it, and the
  // merge below depends on that.
  in_parts(keys.size(), parts, [&](std::size_t from, std::size_t to) {
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(from), keys.begin() + static_cast<std::ptrdiff_t>(to), before);
  });
  // Merges neighbouring runs and doubles the width each round. 10000 keys in 3 parts have a share
  // of 3334: the first round joins 0-3334 with 3334-6668 and leaves the last run alone, the second
  // joins 0-6668 with the rest. Without keys the share is 0 and the loop does not start.
  for (std::size_t width = share; width < keys.size(); width *= 2) {
    for (std::size_t from = 0; from + width < keys.size(); from += 2 * width) {
      const auto first = keys.begin() + static_cast<std::ptrdiff_t>(from);
      std::inplace_merge(first, first + static_cast<std::ptrdiff_t>(width),
                         keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), from + 2 * width)), before);
    }
  }
  std::vector<ListEntry> sorted;
  sorted.reserve(keys.size());
  for (const Key& k : keys) sorted.push_back(std::move(found[k.index].entry));
  return sorted;
}

// Known folders come before volumes, each group in the order given. A root that cannot be
// resolved, or that the Resolver refuses, is left out and does not fail the list.
std::vector<ListEntry> list_pc_roots(const Resolver& r, const std::vector<core::PcRoot>& roots) {
  std::vector<ListEntry> out;
  for (auto kind : {core::PcRoot::Kind::Known, core::PcRoot::Kind::Volume}) {
    for (const auto& root : roots) {
      if (root.kind != kind) continue;
      auto canonical = canonicalize(root.path);
      if (!canonical) continue;
      if (!r.under_root(*canonical, "", true, false)) continue;
      ListEntry e;
      e.name = root.label;
      // For a root this field carries the root's id, not a place on the disk.
      e.path = root.id;
      e.dir = true;
      e.root_kind = kind;
      out.push_back(std::move(e));
    }
  }
  return out;
}

Result<ReadText, CoreError> read_text_file(const Resolver& r, const fs::path& root, const std::string& path) {
  QV_TRY_ASSIGN(fs::path resolved, r.under_root(root, path, false, false));
  QV_TRY_ASSIGN(Root held, hold_root(root));
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; expect_regular_file
  // then turns such an entry away.
  auto fd = held.open(resolved, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (is_escape(fd.error())) return Err(err_file_path_outside_root(path));
    if (is_missing(fd.error())) return Err(err_file_read_not_found(path, fd.error()));
    return Err(err_file_read_io(path, fd.error()));
  }
  if (auto regular = expect_regular_file(fd->get()); !regular) return Err(err_file_read_io(path, regular.error()));
  auto bytes = read_all(fd->get(), kReadSizeLimit);
  if (!bytes) {
    if (is_missing(bytes.error())) return Err(err_file_read_not_found(path, bytes.error()));
    return Err(err_file_read_io(path, bytes.error()));
  }
  // Judged by the bytes actually read and not by an earlier size, so a file that grew meanwhile is
  // measured as it was read. A file of exactly the limit passes.
  if (bytes->size() > kReadSizeLimit) return Err(err_file_read_too_large(path, format_byte_size(kReadSizeLimit)));
  if (!text::is_valid_utf8(*bytes)) return Err(err_file_read_not_text(path));
  ReadText out;
  // Taken before the move below empties the buffer, and from the same bytes that are returned, so
  // it fits the text a later save starts from.
  out.revision = file_revision(*bytes);
  out.text = std::move(*bytes);
  return out;
}

// With an expected revision it saves over an existing file; without one it creates a file and
// refuses a taken name. The result is the revision of the text just written, so the caller can
// save again without reading the file first.
Result<std::string, CoreError> write_file_text(const Resolver& r, const fs::path& root, const std::string& path,
                                               const std::string& text,
                                               const std::optional<std::string>& expected_revision) {
  // Only a new name has to meet the naming rules; an existing file can be saved under the name it
  // already has.
  if (!expected_revision) {
    if (auto reason = file_name_error(last_segment(path))) return Err(err_file_name_invalid(*reason));
  }
  // Asked of the path as requested, because links no longer show once it has been resolved.
  QV_TRY(check_no_links_under_root(root, path));
  QV_TRY_ASSIGN(fs::path target, r.under_root(root, path, false, true));
  QV_TRY_ASSIGN(Root held, hold_root(root));
  QV_TRY_ASSIGN(EntryRef at, entry_of(held, target, path));
  if (expected_revision) {
    // A link put under this name since the check above makes the open fail with ELOOP instead of
    // being followed.
    int fd = ::openat(at.dir.get(), at.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      IoError e = last_io_error();
      if (e.os_code == ELOOP) return Err(err_file_path_outside_root(path));
      if (is_missing(e)) return Err(err_file_save_file_deleted(path, e));
      if (io_error_is_system_busy(e)) return Err(err_file_save_read_busy(path, e));
      return Err(err_file_save_read_io(path, e));
    }
    UniqueFd hold(fd);
    if (auto regular = expect_regular_file(fd); !regular) return Err(err_file_save_read_io(path, regular.error()));
    auto current = read_all(fd);
    if (!current) {
      if (is_missing(current.error())) return Err(err_file_save_file_deleted(path, current.error()));
      if (io_error_is_system_busy(current.error())) return Err(err_file_save_read_busy(path, current.error()));
      return Err(err_file_save_read_io(path, current.error()));
    }
    // A file changed since the caller read it has another revision and is left alone, so that
    // change is not overwritten.
    if (file_revision(*current) != *expected_revision) return Err(err_file_save_revision_changed(path));
    if (auto w = save_file(at.dir.get(), at.name, text, *current); !w) {
      if (w.error().os_code == ELOOP) return Err(err_file_path_outside_root(path));
      return Err(map_save_write_error(w.error(), path));
    }
  } else {
    // Tells a failure while writing the contents from one in opening or naming the file, since the
    // two get different messages.
    bool in_content = false;
    if (auto w = write_file_atomic(at.dir.get(), at.name, text, false, &in_content); !w) {
      if (in_content) return Err(map_create_file_content_write_error(w.error(), path));
      if (io_error_is_already_exists(w.error())) return Err(err_file_create_file_name_taken(path));
      return Err(map_create_file_open_error(w.error(), path));
    }
  }
  return file_revision(text);
}

// Answers with the new folder's path relative to the root. The parent is looked at first, so a
// missing parent and a parent that is a file get errors of their own.
Result<std::string, CoreError> create_folder(const Resolver& r, const fs::path& root, const std::string& parent,
                                             const std::string& name) {
  if (auto reason = file_name_error(name)) return Err(err_file_name_invalid(*reason));
  QV_TRY_ASSIGN(fs::path parent_path, r.under_root(root, parent, true, false));
  auto st = stat_path(parent_path);
  if (!st)
    return Err(step(st.error(), parent, err_file_create_folder_parent_metadata_not_found,
                    err_file_create_folder_parent_metadata_busy, err_file_create_folder_parent_metadata_io));
  if (!is_folder(*st)) return Err(err_file_create_parent_not_folder(parent));
  QV_TRY(check_no_links_under_root(root, parent));
  const std::string joined = join_relative_path(parent, name);
  QV_TRY_ASSIGN(fs::path target, r.under_root(root, joined, false, true));
  QV_TRY_ASSIGN(bool taken, path_exists(target));
  if (taken) return Err(err_file_create_folder_name_taken(name));
  QV_TRY_ASSIGN(Root held, hold_root(root));
  QV_TRY_ASSIGN(EntryRef at, entry_of(held, target, joined));
  // mkdirat refuses a name that exists, so a folder made since the test above is not mistaken for
  // the new one. The umask narrows the mode.
  if (::mkdirat(at.dir.get(), at.name.c_str(), 0777) != 0) return Err(map_create_folder_error(last_io_error(), name));
  return joined;
}

Result<FileChange, CoreError> rename_entry(const Resolver& r, const fs::path& root, const std::string& path,
                                           const std::string& name) {
  if (path.empty()) return Err(err_file_rename_root_denied());
  if (auto reason = file_name_error(name)) return Err(err_file_name_invalid(*reason));
  QV_TRY(check_no_links_under_root(root, path));
  QV_TRY_ASSIGN(fs::path source, r.under_root(root, path, false, false));
  QV_TRY(r.check_outside_data_folder(source));
  const std::size_t slash = path.rfind('/');
  // The entry stays in its folder: "docs/a.txt" renamed to "b.txt" becomes "docs/b.txt", and
  // "a.txt" at the top becomes "b.txt".
  const std::string target_rel = (slash == std::string::npos || slash == 0) ? name : path.substr(0, slash) + "/" + name;
  QV_TRY_ASSIGN(fs::path target, r.under_root(root, target_rel, false, true));
  QV_TRY(check_no_links_under_root(root, target_rel));
  QV_TRY_ASSIGN(bool taken, path_exists(target));
  // Renaming an entry to the name it has finds the entry itself. That counts as done and skips the
  // system call, which would refuse the name as taken.
  bool same = false;
  if (taken) {
    auto c = canonicalize(target);
    if (!c || *c != source) return Err(err_file_rename_name_taken(name));
    same = true;
  }
  QV_TRY_ASSIGN(Root held, hold_root(root));
  QV_TRY_ASSIGN(EntryRef from, entry_of(held, source, path));
  // Both names lie in the one held folder. RENAME_NOREPLACE makes the kernel refuse a name taken
  // since the test above, where a plain rename would replace that file.
  if (!same && ::renameat2(from.dir.get(), from.name.c_str(), from.dir.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
    IoError e = last_io_error();
    if (io_error_is_already_exists(e)) return Err(err_file_rename_name_taken(name));
    return Err(map_rename_apply_error(e, path));
  }
  return FileChange{path, target_rel};
}

namespace {

Result<FileChange, CoreError> remove_entry(const Resolver& r, Desktop& desktop, const fs::path& root,
                                           const std::string& path, bool permanent) {
  if (path.empty()) return Err(err_file_remove_root_denied());
  QV_TRY(check_no_links_under_root(root, path));
  QV_TRY_ASSIGN(fs::path resolved, r.under_root(root, path, false, false));
  QV_TRY(r.check_outside_data_folder(resolved));
  // The trash takes the resolved path, so the root is not held open for it. Its failure is
  // reported and does not turn into a permanent removal.
  if (!permanent) {
    if (auto t = desktop.trash(resolved); !t) {
      if (t.error().busy) return Err(err_file_remove_trash_busy(path, t.error().text));
      return Err(err_file_remove_trash_unavailable(path, t.error().text));
    }
    // No second path means the entry is gone; rename and move put the new path there.
    return FileChange{path, std::nullopt};
  }
  QV_TRY_ASSIGN(Root held, hold_root(root));
  QV_TRY_ASSIGN(EntryRef at, entry_of(held, resolved, path));
  if (auto rm = remove_tree_at(at.dir.get(), at.name); !rm)
    return Err(step(rm.error(), path, err_file_remove_permanent_not_found, err_file_remove_permanent_busy,
                    err_file_remove_permanent_io));
  return FileChange{path, std::nullopt};
}

}  // namespace

// Results follow the list top_level_paths returns, not the one passed in. Each path has its own
// outcome, and a failure does not stop the rest.
std::vector<PathResult> remove_paths(const Resolver& r, Desktop& desktop, const fs::path& root,
                                     const std::vector<std::string>& paths, bool permanent) {
  std::vector<PathResult> out;
  for (const auto& p : core::top_level_paths(paths)) out.push_back({p, remove_entry(r, desktop, root, p, permanent)});
  return out;
}

namespace {

// 1 gives " - 복사본" without a number, 2 gives " - 복사본 (2)".
std::string copy_suffix(std::uint64_t n) {
  return n == 1 ? std::string(" - 복사본") : " - 복사본 (" + std::to_string(n) + ")";
}

// Counts up until a name is free in `dest`: "a.txt" becomes "a - 복사본.txt", then "a - 복사본 (2).txt".
// Only files are split at the last dot, so a folder "v1.2" becomes "v1.2 - 복사본".
Result<std::string, CoreError> free_copy_name(const fs::path& source, const std::string& name, const fs::path& dest) {
  auto st = stat_path(source);
  if (!st)
    return Err(step(st.error(), path_text(source), err_file_copy_name_source_metadata_not_found,
                    err_file_copy_name_source_metadata_busy, err_file_copy_name_source_metadata_io));
  std::string stem = name, ext;
  if (!is_folder(*st)) {
    const std::size_t dot = name.rfind('.');
    // A dot at the very start belongs to the name and begins no extension: ".env" keeps its whole
    // name as the stem.
    if (dot != std::string::npos && dot != 0) {
      stem = name.substr(0, dot);
      ext = name.substr(dot);
    }
  }
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = stem + copy_suffix(n) + ext;
    // The suffix changes the name, so each candidate is put to the naming rules again; one that
    // breaks them ends the search with an error.
    if (auto reason = file_name_error(candidate)) return Err(err_file_name_invalid(*reason));
    QV_TRY_ASSIGN(bool taken, path_exists(dest / candidate));
    if (!taken) return candidate;
  }
}

// Copies the entry `name` of `sdir` to the new entry `tname` of `tdir`; the paths name them in messages.
Result<void, CoreError> copy_tree_at(int sdir, const std::string& name, const fs::path& source, int tdir,
                                     const std::string& tname, const fs::path& target) {
  struct stat st {};
  if (::fstatat(sdir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Err(step(last_io_error(), path_text(source), err_file_copy_entry_source_metadata_not_found,
                    err_file_copy_entry_source_metadata_busy, err_file_copy_entry_source_metadata_io));
  // Links inside a tree are refused, not copied or followed, and the error stops the whole copy.
  if (S_ISLNK(st.st_mode)) return Err(err_file_path_outside_root(path_text(source)));
  if (S_ISDIR(st.st_mode)) {
    if (::mkdirat(tdir, tname.c_str(), 0777) != 0)
      return Err(step(last_io_error(), path_text(target), err_file_copy_entry_create_folder_not_found,
                      err_file_copy_entry_create_folder_busy, err_file_copy_entry_create_folder_io));
    int sfd = ::openat(sdir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sfd < 0)
      return Err(step(last_io_error(), path_text(source), err_file_copy_entry_read_folder_not_found,
                      err_file_copy_entry_read_folder_busy, err_file_copy_entry_read_folder_io));
    UniqueFd shold(sfd);
    int tfd = ::openat(tdir, tname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tfd < 0)
      return Err(step(last_io_error(), path_text(target), err_file_copy_entry_create_folder_not_found,
                      err_file_copy_entry_create_folder_busy, err_file_copy_entry_create_folder_io));
    UniqueFd thold(tfd);
    // closedir closes the descriptor its stream was given, so the stream gets a duplicate and
    // `sfd` stays open for the recursive calls.
    int lfd = ::fcntl(sfd, F_DUPFD_CLOEXEC, 0);
    DIR* d = lfd >= 0 ? ::fdopendir(lfd) : nullptr;
    if (!d) {
      IoError e = last_io_error();
      if (lfd >= 0) ::close(lfd);
      return Err(step(e, path_text(source), err_file_copy_entry_read_folder_not_found,
                      err_file_copy_entry_read_folder_busy, err_file_copy_entry_read_folder_io));
    }
    // The names are collected and the stream closed before going deeper, so each level of depth
    // holds two descriptors open and not three.
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(d);
      if (!e) break;
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    // Saved at once, because closedir may set errno itself.
    const int err = errno;
    ::closedir(d);
    if (err != 0) return Err(map_copy_entry_read_item_error(IoError::from_errno(err), path_text(source)));
    for (const auto& n : names) QV_TRY(copy_tree_at(sfd, n, source / n, tfd, n, target / n));
    return Ok();
  }
  int in = ::openat(sdir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0)
    return Err(step(last_io_error(), path_text(source), err_file_copy_entry_open_file_not_found,
                    err_file_copy_entry_open_file_busy, err_file_copy_entry_open_file_io));
  UniqueFd ihold(in);
  if (auto regular = expect_regular_file(in); !regular)
    return Err(step(regular.error(), path_text(source), err_file_copy_entry_open_file_not_found,
                    err_file_copy_entry_open_file_busy, err_file_copy_entry_open_file_io));
  // O_EXCL creates the file or fails, so an entry that appeared meanwhile is not overwritten. The
  // copy gets the default mode less the umask; the source's mode and times are not carried over.
  int out = ::openat(tdir, tname.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    IoError e = last_io_error();
    if (io_error_is_already_exists(e)) return Err(err_file_copy_name_taken(path_text(target), e));
    return Err(step(e, path_text(target), err_file_copy_entry_create_file_not_found,
                    err_file_copy_entry_create_file_busy, err_file_copy_entry_create_file_io));
  }
  UniqueFd ohold(out);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      // A signal may interrupt the read before any byte has arrived; nothing is lost by reading
      // again.
      if (errno == EINTR) continue;
      return Err(step(last_io_error(), path_text(source), err_file_copy_entry_open_file_not_found,
                      err_file_copy_entry_open_file_busy, err_file_copy_entry_open_file_io));
    }
    if (n == 0) break;
    if (auto w = write_all(out, std::string_view(buf, static_cast<std::size_t>(n))); !w)
      return Err(map_copy_entry_write_file_error(w.error(), path_text(target)));
  }
  return Ok();
}

Result<FileChange, CoreError> copy_entry_into(const Resolver& r, const fs::path& root, const std::string& path,
                                              const std::string& destination, const fs::path& dest) {
  if (path.empty()) return Err(err_file_copy_root_denied());
  QV_TRY(check_no_links_under_root(root, path));
  QV_TRY_ASSIGN(fs::path source, r.under_root(root, path, false, false));
  QV_TRY(r.check_outside_data_folder(source));
  auto st = stat_path(source);
  if (!st)
    return Err(step(st.error(), path, err_file_copy_source_metadata_not_found, err_file_copy_source_metadata_busy,
                    err_file_copy_source_metadata_io));
  // Copying "a" into "a/b" would keep finding the copy it is making and go on without end.
  if (is_folder(*st) && path_within(dest, source)) return Err(err_file_copy_into_self(path));
  std::string name = source.filename().native();
  if (!text::is_valid_utf8(name)) return Err(err_file_name_invalid("파일 이름을 읽을 수 없습니다"));
  // A taken name is no error for a copy, so copying an entry into the folder it is already in
  // yields a second one under a free name.
  QV_TRY_ASSIGN(bool taken, path_exists(dest / name));
  if (taken) {
    QV_TRY_ASSIGN(name, free_copy_name(source, name, dest));
  }
  const std::string copy_rel = join_relative_path(destination, name);
  QV_TRY_ASSIGN(fs::path target, r.under_root(root, copy_rel, false, true));
  QV_TRY_ASSIGN(Root held, hold_root(root));
  QV_TRY_ASSIGN(EntryRef from, entry_of(held, source, path));
  QV_TRY_ASSIGN(EntryRef to, entry_of(held, target, copy_rel));
  QV_TRY(copy_tree_at(from.dir.get(), from.name, source, to.dir.get(), to.name, target));
  return FileChange{path, copy_rel};
}

Result<FileChange, CoreError> move_entry_into(const Resolver& r, const fs::path& root, const std::string& path,
                                              const std::string& destination, const fs::path& dest) {
  if (path.empty()) return Err(err_file_move_root_denied());
  QV_TRY(check_no_links_under_root(root, path));
  QV_TRY_ASSIGN(fs::path source, r.under_root(root, path, false, false));
  QV_TRY(r.check_outside_data_folder(source));
  auto st = stat_path(source);
  if (!st)
    return Err(step(st.error(), path, err_file_move_source_metadata_not_found, err_file_move_source_metadata_busy,
                    err_file_move_source_metadata_io));
  if (is_folder(*st) && path_within(dest, source)) return Err(err_file_move_into_self(path));
  const std::string name = source.filename().native();
  if (!text::is_valid_utf8(name)) return Err(err_file_name_invalid("파일 이름을 읽을 수 없습니다"));
  if (auto reason = file_name_error(name)) return Err(err_file_name_invalid(*reason));
  const std::string new_rel = join_relative_path(destination, name);
  QV_TRY_ASSIGN(fs::path target, r.under_root(root, new_rel, false, true));
  QV_TRY(check_no_links_under_root(root, new_rel));
  QV_TRY_ASSIGN(bool taken, path_exists(target));
  // Moving an entry into the folder it is already in finds the entry itself and counts as done. A
  // name held by another entry is an error; unlike a copy, a move makes up no new name.
  bool same = false;
  if (taken) {
    auto c = canonicalize(target);
    if (!c || *c != source) return Err(err_file_move_name_taken(new_rel));
    same = true;
  }
  QV_TRY_ASSIGN(Root held, hold_root(root));
  QV_TRY_ASSIGN(EntryRef from, entry_of(held, source, path));
  QV_TRY_ASSIGN(EntryRef to, entry_of(held, target, new_rel));
  // A rename cannot cross file systems: the kernel then answers EXDEV, which is returned as an
  // error, with no copy and removal in its place.
  if (!same && ::renameat2(from.dir.get(), from.name.c_str(), to.dir.get(), to.name.c_str(), RENAME_NOREPLACE) != 0) {
    IoError e = last_io_error();
    if (io_error_is_already_exists(e)) return Err(err_file_move_name_taken(new_rel));
    return Err(map_move_apply_error(e, path));
  }
  return FileChange{path, new_rel};
}

template <class Each>
std::vector<PathResult> over_paths(const Resolver& r, const fs::path& root, const std::vector<std::string>& paths,
                                   const std::string& destination, Each each) {
  std::vector<PathResult> out;
  const std::vector<std::string> top = core::top_level_paths(paths);
  // Resolved once for all paths. When it fails, each path gets that same error and `each` is not
  // called, so the caller still finds a result for each.
  auto dest = resolve_destination_folder(r, root, destination);
  for (const auto& p : top) {
    if (!dest) out.push_back({p, Err(dest.error())});
    else out.push_back({p, each(r, root, p, destination, *dest)});
  }
  return out;
}

}  // namespace

// Paths are copied in turn, so a later one sees the names made before it: "x/a.txt" and "y/a.txt"
// copied into an empty folder become "a.txt" and "a - 복사본.txt".
std::vector<PathResult> copy_paths(const Resolver& r, const fs::path& root, const std::vector<std::string>& paths,
                                   const std::string& destination) {
  return over_paths(r, root, paths, destination, copy_entry_into);
}

// Of two entries with the same name from different folders, the first is moved and the second gets
// the name-taken error.
std::vector<PathResult> move_paths(const Resolver& r, const fs::path& root, const std::vector<std::string>& paths,
                                   const std::string& destination) {
  return over_paths(r, root, paths, destination, move_entry_into);
}

}  // namespace qv::files
