/*
 * Maps a window and a key to a file below the server state folder, then stores, opens, lists,
 * removes or addresses that file. The keyed operations first pass through one resolver, which
 * finds the window's app definition, checks the key against the declared storage and picks the
 * folder, so the file calls work on paths that have passed those checks. No index is kept: the
 * folder tree itself is the record of which keys exist. Cleanup of a deleted window skips the
 * resolver and works from the ids alone.
 */
#include "core/data_runtime/client_blobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "contract/error/catalogue_gen.h"
#include "contract/error/data_client.h"
#include "contract/error/source_error.h"
#include "platform/digest/sha256.h"
#include "platform/text/utf8.h"
#include "platform/text/uuid.h"
#include "platform/url/percent.h"

namespace qv::runtime {

namespace fs = std::filesystem;

namespace {

// Call this straight after the failed system call, before anything else can overwrite errno.
IoError errno_error() { return IoError::from_errno(errno); }

struct Definition {
  std::string app_id;
  std::uint32_t app_version = 0;
  std::shared_ptr<const def::AppDefinition> definition;
};

// The returned shared pointer keeps the definition alive while callers hold references into it,
// even if the host lets go of its own.
Result<Definition, CoreError> window_definition(RuntimeHost& host, std::string_view window_id) {
  auto window = host.find_window(window_id);
  if (!window) return Err(err_data_client_blob_window_not_found(window_id));
  auto definition = host.find_definition(window->app_id, window->app_version);
  if (!definition) return Err(err_data_client_blob_app_not_found(window->app_id));
  return Definition{window->app_id, window->app_version, std::move(definition)};
}

// A write may take fewer bytes than asked, so the loop advances by what was taken and goes on. A
// signal's EINTR is retried; on another error errno is left for the caller to report.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Syncing the folder makes a rename in it durable. It is best effort: the new file is already in
// place by then, so a failure here does not turn the store into an error.
void flush_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// `folder` stays the root through the recursion, so keys come out relative to it, while
// `directory` is the level being read. Keys are appended, and those found before an error stay in
// `keys`.
Result<void, CoreError> list_keys(const fs::path& folder, const fs::path& directory, std::string_view prefix,
                                  std::vector<std::string>& keys) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) {
    // The folder is created by the first store, so a missing one means an empty list.
    if (ec == std::errc::no_such_file_or_directory) return Ok();
    return Err(err_data_client_blob_list_read_failed(prefix, IoError::from_errno(ec.value())));
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop with `ec`
  // set; the check after the loop is what reports it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    if (sec) {
      IoError e = IoError::from_errno(sec.value());
      return Err(io_error_is_not_found(e) ? err_data_client_blob_list_entry_not_found(prefix, e)
                                          : err_data_client_blob_list_entry_read_failed(prefix, e));
    }
    // Links are neither listed nor followed, so the walk cannot leave the folder or go round in a
    // circle.
    if (fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      auto r = list_keys(folder, it->path(), prefix, keys);
      if (!r) return r;
      continue;
    }
    std::string key = text::to_valid_utf8(it->path().lexically_relative(folder).generic_string());
    std::replace(key.begin(), key.end(), '\\', '/');
    // The prefix is compared with the whole key rather than a folder name: "notes/a" matches
    // "notes/a.txt" and "notes/ab/c". This is why subfolders are walked without filtering them
    // first.
    if (key.compare(0, prefix.size(), prefix) == 0) keys.push_back(std::move(key));
  }
  if (ec) {
    IoError e = IoError::from_errno(ec.value());
    return Err(io_error_is_not_found(e) ? err_data_client_blob_list_entry_not_found(prefix, e)
                                        : err_data_client_blob_list_entry_read_failed(prefix, e));
  }
  return Ok();
}

}  // namespace

// Storing and deleting a window's blobs both take the folder from here, so they must keep agreeing
// on it. Hashing turns ids of whatever length or characters into fixed-length hex names that hold
// no separators.
fs::path client_blobs_dir(const fs::path& base, std::string_view app_id, std::string_view window_id) {
  return base / "client-blobs" / ".windows" / digest::sha256_hex(app_id) / digest::sha256_hex(window_id);
}

bool is_valid_blob_key(std::string_view key) {
  // A NUL would end the name the system reads, so that the key would name another blob.
  if (key.empty() || key.find('\\') != std::string_view::npos || key.find('\0') != std::string_view::npos ||
      key.front() == '/')
    return false;
  // Refuses "C:" and "c:/x", while "ab:c" passes because its colon is not the second character.
  if (key.size() >= 2 && key[1] == ':' && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z'))) {
    return false;
  }
  // Segments are compared whole, so "a/../b" is refused but "a/..b" passes. Empty segments pass
  // too: "a//b" and "a/" are accepted here, and a store refuses the latter later for its empty
  // file name.
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = key.find('/', start);
    std::string_view segment = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<BlobTarget, CoreError> resolve_blob_target(RuntimeHost& host, std::string_view window_id, std::string_view key) {
  QV_TRY_ASSIGN(auto found, window_definition(host, window_id));
  const auto& client = found.definition->client;
  if (!client || !client->device_storage) return Err(err_data_client_blob_storage_not_declared(found.app_id));
  // This must come before the path is joined: an absolute right-hand side would replace the
  // folder, and ".." segments could climb out of it.
  if (!is_valid_blob_key(key)) return Err(err_data_client_blob_key_invalid(key));
  const def::DeviceStorage& storage = *client->device_storage;
  // Prefixes are compared as plain text, not by segment: a declared "doc" also admits "docs/x".
  // With no prefixes declared, no key is allowed.
  bool allowed = std::any_of(storage.prefixes.begin(), storage.prefixes.end(),
                             [&](const std::string& p) { return key.compare(0, p.size(), p) == 0; });
  if (!allowed) return Err(err_data_client_blob_prefix_denied(key, found.app_id));
  fs::path base = host.server_state_dir();
  BlobTarget target;
  target.app_id = found.app_id;
  target.device_storage = storage;
  target.app_version = found.app_version;
  target.required_blocks = found.definition->requires_.blocks;
  // With window scope each window has its own folder; otherwise the windows of an app share one
  // and see the same keys.
  target.folder = storage.scope == def::DeviceStorageScope::Window ? client_blobs_dir(base, found.app_id, window_id)
                                                                   : base / "client-blobs" / found.app_id;
  target.path = target.folder / std::string(key);
  return target;
}

Result<void, CoreError> client_blob_put(RuntimeHost& host, std::string_view window_id, std::string_view key,
                                        std::optional<std::string_view> file_id, std::optional<std::string_view> bytes,
                                        std::uint64_t limit) {
  QV_TRY_ASSIGN(BlobTarget target, resolve_blob_target(host, window_id, key));
  // Equal flags mean that both inputs or neither were given.
  if (file_id.has_value() == bytes.has_value()) return Err(err_data_client_blob_input_invalid());
  int input = -1;
  if (file_id) {
    QV_TRY_ASSIGN(fs::path source, host.client_file_path(window_id, *file_id));
    input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return Err(client_blob_io_error(ClientBlobStep::InputOpen, key, errno_error()));
  }
  // Closes the input on every return below; for a store from bytes the descriptor stays -1 and
  // nothing is closed.
  struct CloseInput {
    int fd;
    ~CloseInput() {
      if (fd >= 0) ::close(fd);
    }
  } close_input{input};

  fs::path parent = target.path.parent_path();
  if (parent.empty() || target.path.filename().empty()) return Err(err_data_client_blob_parent_invalid(key));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    IoError e = IoError::from_errno(ec.value());
    return Err(io_error_is_not_found(e) ? err_data_client_blob_dir_not_found(key, e)
                                        : err_data_client_blob_dir_create_failed(key, e));
  }
  // The temporary file sits beside its target because a rename is atomic only within one file
  // system. O_EXCL makes a name that already exists an error instead of overwriting that file.
  fs::path temp = parent / (".quorvellanta-" + text::uuid_v4() + ".tmp");
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return Err(client_blob_io_error(ClientBlobStep::TempCreate, key, errno_error()));
  // The error argument is built before this body runs, so the close and unlink here cannot change
  // the errno it reports.
  auto fail = [&](CoreError error) -> Result<void, CoreError> {
    if (out >= 0) ::close(out);
    ::unlink(temp.c_str());
    return Err(std::move(error));
  };

  std::uint64_t copied = 0;
  if (bytes) {
    // One byte past the limit is enough to prove the input too large: with a limit of 10, 25 bytes
    // give n = 11, which the check after the copy refuses.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes->size(), limit + 1));
    if (!write_all(out, bytes->data(), n)) return fail(client_blob_io_error(ClientBlobStep::Copy, key, errno_error()));
    copied = n;
  } else {
    std::vector<char> buffer(1 << 16);
    while (copied <= limit) {
      // With a limit of 100000 the reads ask for 65536 and then at most 34465 bytes, so `copied`
      // stops at 100001 however long the file is. Counting while reading also covers a file that
      // grows during the copy.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit + 1 - copied));
      ssize_t n = ::read(input, buffer.data(), want);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(client_blob_io_error(ClientBlobStep::Copy, key, errno_error()));
      }
      if (n == 0) break;
      if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) {
        return fail(client_blob_io_error(ClientBlobStep::Copy, key, errno_error()));
      }
      copied += static_cast<std::uint64_t>(n);
    }
  }
  if (copied > limit) return fail(err_data_client_blob_too_large(key));
  // The content must reach the disk before the rename; otherwise a crash could leave the key
  // naming an incomplete file.
  if (::fsync(out) != 0) return fail(client_blob_io_error(ClientBlobStep::Copy, key, errno_error()));
  if (::close(out) != 0) {
    // The descriptor is given up even when close fails. Closing the number again could hit a file
    // another thread has just opened.
    out = -1;
    return fail(client_blob_io_error(ClientBlobStep::Copy, key, errno_error()));
  }
  out = -1;
  // Replaces an existing blob in one step, so a reader opening the key gets the old content or the
  // new, not a mixture.
  if (::rename(temp.c_str(), target.path.c_str()) != 0) {
    return fail(client_blob_io_error(ClientBlobStep::Rename, key, errno_error()));
  }
  flush_folder(parent);
  return Ok();
}

Result<std::optional<core_request::ClientFile>, CoreError> client_blob_open(RuntimeHost& host, std::string_view window_id,
                                                               std::string_view key) {
  QV_TRY_ASSIGN(BlobTarget target, resolve_blob_target(host, window_id, key));
  struct stat st {};
  // A path that stat cannot reach gives an empty optional, which is a success and not an error.
  if (::stat(target.path.c_str(), &st) != 0) return std::optional<core_request::ClientFile>();
  QV_TRY_ASSIGN(core_request::ClientFile record, host.register_client_file(window_id, target.path));
  return std::optional<core_request::ClientFile>(std::move(record));
}

Result<void, CoreError> client_blob_remove(RuntimeHost& host, std::string_view window_id, std::string_view key) {
  QV_TRY_ASSIGN(BlobTarget target, resolve_blob_target(host, window_id, key));
  // A missing file counts as removed, so removing a key twice succeeds.
  if (::unlink(target.path.c_str()) != 0 && errno != ENOENT) {
    return Err(err_data_client_blob_remove_failed(key, errno_error()));
  }
  return Ok();
}

Result<std::vector<std::string>, CoreError> client_blob_list(RuntimeHost& host, std::string_view window_id,
                                                             std::string_view prefix) {
  // The prefix is resolved as if it were a key and has to pass the same checks. If "notes/" is
  // declared, "notes/a" can be listed, but "no" and the empty prefix are refused.
  QV_TRY_ASSIGN(BlobTarget target, resolve_blob_target(host, window_id, prefix));
  std::vector<std::string> keys;
  QV_TRY(list_keys(target.folder, target.folder, prefix, keys));
  // Directory iteration has no defined order, so the sort is what makes the result stable.
  std::sort(keys.begin(), keys.end());
  return keys;
}

Result<std::string, CoreError> blob_file_uri(RuntimeHost& host, std::string_view window_id, std::string_view key) {
  QV_TRY_ASSIGN(auto found, window_definition(host, window_id));
  const auto& client = found.definition->client;
  // Checked ahead of the key, so an app that declares no process permissions gets that error
  // whatever key it asks for.
  if (!client || !client->process_permissions || client->process_permissions->empty()) {
    return Err(err_process_file_uri_client_permission_undeclared(found.app_id));
  }
  if (!client->device_storage || client->device_storage->scope != def::DeviceStorageScope::Window) {
    return Err(err_process_file_uri_window_storage_required(found.app_id));
  }
  QV_TRY_ASSIGN(BlobTarget target, resolve_blob_target(host, window_id, key));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link or a folder under this key is reported as
  // not found.
  if (::lstat(target.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Err(err_process_file_uri_blob_not_found(key));
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(target.path, ec);
  if (ec) return Err(err_process_file_uri_path_invalid());
  std::string uri = "file://";
  url::percent_encode(uri, absolute.generic_string(), url::percent_sets::kFilePath);
  return uri;
}

void remove_window_blobs(const fs::path& base, std::string_view app_id, std::string_view window_id) {
  std::error_code ec;
  // Runs without the host, so it does not need the window to be findable any more. An app-scoped
  // folder is left alone, as other windows may use it.
  fs::remove_all(client_blobs_dir(base, app_id, window_id), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::cerr << "삭제된 창 저장소를 지우지 못했습니다: " << ec.message() << "\n";
  }
}

}  // namespace qv::runtime
