/*
 * Gives windows random ids for files they may read and for exports they are writing, and carries
 * out the reads and writes made with those ids. An id is tied to the window it was made for, and
 * each use compares the two. An export collects its content in a temporary file that takes the
 * target's name on close or is deleted on cancel. Readable files live in one map under `files_mu_`
 * and open exports in another under `exports_mu_`; no method here holds both locks at once. The
 * functions at the end turn core requests into these calls.
 */
#include "core/files/client_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "contract/codec/codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/file.h"
#include "contract/error/path_text.h"
#include "core/files/files_access.h"
#include "platform/text/uuid.h"
#include "core/state/state_commands.h"
#include "platform/text/utf8.h"

namespace qv::files {

namespace fs = std::filesystem;
namespace cr = core_request;

namespace {

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters stay as
// they are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

// The file name's extension without its dot ("" without one).
std::string extension_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot at the start belongs to the name: ".profile" has no extension, while "a.tar.gz" gives
  // "gz". A name ending in a dot gives "" as well.
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}


// Names for error messages: a file name that is empty or not valid UTF-8 is replaced by the
// fallback text.
std::string shown_name(const fs::path& p, std::string_view fallback) {
  std::string n = p.filename().native();
  if (n.empty() || !text::is_valid_utf8(n)) return std::string(fallback);
  return n;
}

}  // namespace

// Expects the extension without its dot and ignores ASCII case: "JPG" gives image/jpeg, but ".jpg"
// finds nothing. None means the type is unknown, and callers choose their own default.
std::optional<std::string> mime_for_extension(std::string_view extension) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"txt", "text/plain"},        {"md", "text/markdown"},     {"csv", "text/csv"},
      {"html", "text/html"},        {"htm", "text/html"},        {"css", "text/css"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},  {"json", "application/json"},
      {"xml", "application/xml"},   {"pdf", "application/pdf"},  {"zip", "application/zip"},
      {"gz", "application/gzip"},   {"tar", "application/x-tar"}, {"wasm", "application/wasm"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},         {"ico", "image/vnd.microsoft.icon"}, {"avif", "image/avif"},
      {"tif", "image/tiff"},        {"tiff", "image/tiff"},      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},
      {"flac", "audio/flac"},       {"m4a", "audio/mp4"},        {"opus", "audio/opus"},
      {"mp4", "video/mp4"},         {"m4v", "video/mp4"},        {"webm", "video/webm"},
      {"ogv", "video/ogg"},         {"mov", "video/quicktime"},  {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},   {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"yaml", "application/yaml"}, {"yml", "application/yaml"},
  };
  if (extension.empty() || !text::is_valid_utf8(extension)) return std::nullopt;
  const std::string ext = lower_ascii(extension);
  for (const auto& [e, m] : kTable)
    if (ext == e) return std::string(m);
  return std::nullopt;
}

// Records the path, not an open file. The size and type checked here are a snapshot, and
// `read_bytes` opens the path afresh and checks again. A file of exactly the size cap is accepted.
Result<core_request::ClientFile, CoreError> ClientFiles::register_file(const std::string& window_id, const fs::path& path) {
  const std::string shown = path_text(path);
  auto st = stat_path(path);
  if (!st) {
    if (io_error_is_not_found(st.error())) return Err(err_file_client_register_not_found(shown, st.error()));
    return Err(err_file_client_register_io(shown, st.error()));
  }
  if (!S_ISREG(st->st_mode)) return Err(err_file_client_register_not_file(shown));
  const auto size = static_cast<std::uint64_t>(st->st_size);
  if (size > kClientFileSizeCap) return Err(err_file_client_register_too_large(shown, format_byte_size(kClientFileSizeCap)));
  const std::string name = path.filename().native();
  // File names on disk can be arbitrary bytes. The name goes back in the reply, so one that is not
  // UTF-8 is refused rather than altered.
  if (name.empty() || !text::is_valid_utf8(name)) return Err(err_file_client_register_name_invalid(shown));
  const std::string mime = mime_for_extension(extension_of(name)).value_or("application/octet-stream");
  const std::string id = text::uuid_v4();
  {
    // Taken only for the insert, so a slow file system under `stat_path` does not hold up other
    // windows.
    std::lock_guard lock(files_mu_);
    files_[id] = Entry{window_id, path};
  }
  return core_request::ClientFile{id, name, size, mime};
}

// An unknown id and an id of another window give the same error. The path is returned by value, so
// it stays usable after a release drops the entry.
Result<fs::path, CoreError> ClientFiles::lookup_path(const std::string& window_id, const std::string& id) {
  std::lock_guard lock(files_mu_);
  auto it = files_.find(id);
  if (it == files_.end() || it->second.window_id != window_id) return Err(err_file_client_input_not_owned(id));
  return it->second.path;
}

// Holds `files_mu_` until the whole file is read. That keeps `it` valid against a release at the
// same time, but other calls that need the map wait for the read to end.
Result<std::string, CoreError> ClientFiles::read_bytes(const std::string& window_id, const std::string& id) {
  std::lock_guard lock(files_mu_);
  auto it = files_.find(id);
  if (it == files_.end() || it->second.window_id != window_id) return Err(err_file_client_input_not_owned(id));
  const std::string name = shown_name(it->second.path, "선택한 파일");
  // The path may by now name something other than the file that was registered. Without
  // O_NONBLOCK, opening a FIFO that has no writer would hang here with the lock held; the
  // regular-file check below then turns such things away.
  int fd = ::open(it->second.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    IoError e = last_io_error();
    if (io_error_is_not_found(e)) return Err(err_file_client_read_not_found(name, e));
    return Err(err_file_client_read_io(name, e));
  }
  UniqueFd hold(fd);
  if (auto regular = expect_regular_file(fd); !regular) return Err(err_file_client_read_io(name, regular.error()));
  auto bytes = read_all(fd, kClientFileSizeCap);
  if (!bytes) {
    if (io_error_is_not_found(bytes.error())) return Err(err_file_client_read_not_found(name, bytes.error()));
    return Err(err_file_client_read_io(name, bytes.error()));
  }
  // The file may have grown since its size was checked at registration, so the cap is applied
  // again to what was actually read.
  if (bytes->size() > kClientFileSizeCap)
    return Err(err_file_client_read_too_large(name, format_byte_size(kClientFileSizeCap)));
  return std::move(*bytes);
}

// Forgets the window's readable files and cancels its open exports, deleting their temporary
// files. Calling it for a window that holds nothing has no effect.
void ClientFiles::release(const std::string& window_id) {
  {
    std::lock_guard lock(files_mu_);
    for (auto it = files_.begin(); it != files_.end();) {
      if (it->second.window_id == window_id) it = files_.erase(it);
      else ++it;
    }
  }
  // The ids are collected first because `finish_export` takes `exports_mu_` itself and erases from
  // the map. Calling it inside the loop would lock the mutex twice and invalidate the iterator.
  std::vector<std::string> sinks;
  {
    std::lock_guard lock(exports_mu_);
    for (const auto& [id, e] : exports_)
      if (e.window_id == window_id) sinks.push_back(id);
  }
  // The result is dropped on purpose: an export that another call finished in the meantime only
  // answers that the id is not owned.
  for (const auto& s : sinks) (void)finish_export(window_id, s, false);
}

// A window with two open exports is listed twice, and its second release finds nothing left.
// Windows that hold only readable files are not in the list; the final clear covers them.
void ClientFiles::release_all() {
  std::vector<std::string> windows;
  {
    std::lock_guard lock(exports_mu_);
    for (const auto& [id, e] : exports_) windows.push_back(e.window_id);
  }
  for (const auto& w : windows) release(w);
  std::lock_guard lock(files_mu_);
  files_.clear();
}

Result<core::CoreResponse, CoreError> ClientFiles::pick(const cr::FilesPick& q) {
  QV_TRY(check_client_window(core_, q.window_id));
  std::vector<core::ShellHost::FileFilter> filters;
  for (const auto& a : q.accept) {
    core::ShellHost::FileFilter f;
    f.name = a.mime;
    for (const auto& e : a.extensions) {
      // Extensions are accepted with or without leading dots: ".png" and "png" both reach the
      // dialog as "png".
      std::string_view x = e;
      while (!x.empty() && x.front() == '.') x.remove_prefix(1);
      f.extensions.emplace_back(x);
    }
    filters.push_back(std::move(f));
  }
  auto chosen = core_.host().pick_files(filters, q.multiple);  // no lock while the dialog is open
  cr::reply::FilesPick reply;
  if (!chosen) {
    reply.cancelled = true;
    return cr::CoreResponse(std::move(reply));
  }
  std::lock_guard lock(files_mu_);
  // Entries are gathered here and moved into `files_` after the loop. If the third of three chosen
  // files fails a check, the request fails and the first two leave no ids behind.
  std::vector<std::pair<std::string, Entry>> made;
  for (const auto& path : *chosen) {
    const std::string shown = path_text(path);
    auto st = stat_path(path);
    if (!st) {
      if (io_error_is_not_found(st.error())) return Err(err_file_client_pick_not_found(shown, st.error()));
      return Err(err_file_client_pick_io(shown, st.error()));
    }
    if (!S_ISREG(st->st_mode)) return Err(err_file_client_pick_not_file(shown));
    const auto size = static_cast<std::uint64_t>(st->st_size);
    if (size > kClientFileSizeCap) return Err(err_file_client_pick_too_large(shown, format_byte_size(kClientFileSizeCap)));
    const std::string name = path.filename().native();
    if (name.empty() || !text::is_valid_utf8(name)) return Err(err_file_client_pick_name_invalid(shown));
    const std::string ext = extension_of(name);
    std::optional<std::string> mime = mime_for_extension(ext);
    for (const auto& a : q.accept) {
      if (mime) break;
      for (const auto& e : a.extensions) {
        std::string_view x = e;
        while (!x.empty() && x.front() == '.') x.remove_prefix(1);
        if (lower_ascii(x) != lower_ascii(ext)) continue;
        mime = a.mime.find('*') != std::string::npos ? std::string("application/octet-stream") : a.mime;
        break;
      }
    }
    const std::string id = text::uuid_v4();
    reply.files.push_back(core_request::ClientFile{id, name, size, mime.value_or("application/octet-stream")});
    made.emplace_back(id, Entry{q.window_id, path});
  }
  for (auto& [id, e] : made) files_[id] = std::move(e);
  // A dialog that returns an empty selection is answered the same way as one that was dismissed.
  reply.cancelled = reply.files.empty();
  return cr::CoreResponse(std::move(reply));
}

Result<core::CoreResponse, CoreError> ClientFiles::open(const cr::ClientFileOpen& q) {
  Resolver r;
  if (core_.data_dir()) r.data_folder = *core_.data_dir();
  // Window, app version, client declaration and permission folder are all looked up in one read,
  // so they belong to the same state. The pointers into `s` do not leave the callback; only the
  // resolved path does, and the file itself is examined afterwards, outside the read.
  QV_TRY_ASSIGN(fs::path resolved, core_.store().read([&](const core::CoreState& s) -> Result<fs::path, CoreError> {
    const core::AppWindow* window = nullptr;
    for (const auto& w : s.shared.windows)
      if (w.id == q.window_id) {
        window = &w;
        break;
      }
    if (!window) return Err(err_file_client_window_not_found(q.window_id));
    // Uses the version this window runs, so the checks below follow that definition even if the
    // app has other versions.
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (!version) return Err(err_file_client_app_version_not_found(q.window_id, window->app_id, std::nullopt));
    if (!version->definition.client) return Err(err_file_client_not_declared(q.window_id, window->app_id));
    const auto& modules = version->definition.requires_.modules;
    auto m = modules.find("client");
    if (m == modules.end() || m->second < catalogue_fixed::file_client_open_version_low_version) return Err(err_file_client_open_version_low());
    QV_TRY_ASSIGN(fs::path root, resolve_files_root(s, q.window_id, q.permission, false));
    return r.under_root(root, q.path, false, false);
  }));
  QV_TRY_ASSIGN(core_request::ClientFile file, register_file(q.window_id, resolved));
  cr::reply::ClientFileOpen reply;
  reply.file = std::move(file);
  return cr::CoreResponse(std::move(reply));
}

// Exports still open at this point count as cancelled: their temporary files are deleted and the
// targets are left as they were.
ClientFiles::~ClientFiles() {
  std::lock_guard lock(exports_mu_);
  for (auto& [sink, e] : exports_) {
    e.fd = UniqueFd();  // closed before the file goes
    ::unlink(e.temp.c_str());
  }
  exports_.clear();
}

// An empty optional means the user dismissed the dialog, which is not an error. With
// `register_on_close`, a successful close makes the finished file readable under the same id.
Result<std::optional<std::string>, CoreError> ClientFiles::begin_export(const std::string& window_id,
                                                                        const std::string& suggested,
                                                                        const std::string& mime,
                                                                        bool register_on_close) {
  QV_TRY(check_client_window(core_, window_id));
  auto chosen = core_.host().host_pick_save_path(suggested, mime);
  if (!chosen) return std::optional<std::string>();
  const fs::path parent = chosen->parent_path();
  if (parent.empty() || !chosen->has_filename()) return Err(err_file_client_export_target_invalid(suggested));
  const std::string sink = text::uuid_v4();
  // Placed in the target's own folder because rename works only within one file system. The random
  // id in the name keeps exports to the same folder apart.
  const fs::path temp = parent / (".quorvellanta-" + sink + ".tmp");
  // O_EXCL makes the open fail rather than reuse an existing file. Mode 0666 is reduced by the
  // umask, so the exported file ends up with the permissions of any newly created file.
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Err(err_file_client_export_temp_create_from_io(suggested, last_io_error()));
  std::lock_guard lock(exports_mu_);
  exports_[sink] = Export{window_id, *chosen, temp, UniqueFd(fd), register_on_close};
  return std::optional<std::string>(sink);
}

Result<void, CoreError> ClientFiles::write_export(const std::string& window_id, const std::string& sink,
                                                  std::uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(exports_mu_);
  auto it = exports_.find(sink);
  if (it == exports_.end() || it->second.window_id != window_id) return Err(err_file_client_export_id_not_owned(sink));
  const std::string name = file_export_name(it->second.target);
  // The end of the write has to fit a signed 64-bit file offset. Subtracting, instead of adding
  // the two, keeps the test itself from wrapping: for 10 bytes the largest offset allowed is
  // INT64_MAX - 10.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - bytes.size())
    return Err(err_file_client_export_content_write_from_io(name, IoError::from_errno(EFBIG)));
  if (auto w = pwrite_all(it->second.fd.get(), bytes, offset); !w)
    return Err(err_file_client_export_content_write_from_io(name, w.error()));
  return Ok();
}

Result<void, CoreError> ClientFiles::truncate_export(const std::string& window_id, const std::string& sink,
                                                     std::uint64_t size) {
  std::lock_guard lock(exports_mu_);
  auto it = exports_.find(sink);
  if (it == exports_.end() || it->second.window_id != window_id) return Err(err_file_client_export_id_not_owned(sink));
  const std::string name = file_export_name(it->second.target);
  // Checked before the cast to `off_t`, where a larger value would turn negative.
  if (size > static_cast<std::uint64_t>(INT64_MAX))
    return Err(err_file_client_export_truncate_from_io(name, IoError::from_errno(EFBIG)));
  const int fd = it->second.fd.get();
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return Err(err_file_client_export_truncate_from_io(name, last_io_error()));
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return Err(err_file_client_export_truncate_from_io(name, last_io_error()));
  // Shrinking pulls the file position back to the new end, and growing leaves it alone: at
  // position 100, a size of 40 moves it to 40, while a size of 200 keeps 100.
  const off_t next = std::min<off_t>(pos, static_cast<off_t>(size));
  if (::lseek(fd, next, SEEK_SET) < 0) return Err(err_file_client_export_truncate_from_io(name, last_io_error()));
  return Ok();
}

// With `close` the temporary file becomes the target; without it the file is deleted and an
// existing target stays untouched. The work on the file runs under `exports_mu_`, so a write
// cannot slip in between.
Result<void, CoreError> ClientFiles::finish_export(const std::string& window_id, const std::string& sink, bool close) {
  std::optional<Entry> registered;
  {
    std::lock_guard lock(exports_mu_);
    auto it = exports_.find(sink);
    if (it == exports_.end() || it->second.window_id != window_id) return Err(err_file_client_export_id_not_owned(sink));
    // The entry leaves the map before anything can fail, so the id is used up either way. After an
    // error the caller has to begin a new export.
    Export e = std::move(it->second);
    exports_.erase(it);
    const std::string name = file_export_name(e.target);
    if (e.register_on_close) registered = Entry{e.window_id, e.target};
    if (close) {
      // The content reaches the disk before the name moves, so an interruption never leaves a half-written target.
      if (::fsync(e.fd.get()) != 0) {
        // Saved first, because closing and unlinking can overwrite errno.
        IoError err = last_io_error();
        e.fd = UniqueFd();
        ::unlink(e.temp.c_str());
        return Err(err_file_client_export_rename_from_io(name, err));
      }
    }
    e.fd = UniqueFd();
    if (!close) {
      if (::unlink(e.temp.c_str()) != 0) return Err(err_file_client_export_cancel_from_io(name, last_io_error()));
      return Ok();
    }
    // Rename replaces an existing target in one step, so readers see either the old file or the
    // complete new one.
    if (::rename(e.temp.c_str(), e.target.c_str()) != 0) {
      IoError err = last_io_error();
      ::unlink(e.temp.c_str());
      return Err(err_file_client_export_rename_from_io(name, err));
    }
  }
  // Reached only after a successful rename, as cancels and failures have returned above. The block
  // holding `exports_mu_` has ended, which keeps the two locks from nesting.
  if (registered) {
    std::lock_guard lock(files_mu_);
    files_[sink] = std::move(*registered);
  }
  return Ok();
}

Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::FilesPick& q) { return c.pick(q); }

Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::ClientFileOpen& q) { return c.open(q); }

Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::ClientRelease& q) {
  c.release(q.window_id);
  return cr::CoreResponse(cr::reply::ClientRelease{});
}

// Hands out the export's id as the file id: the window writes through it now and, once the export
// is closed, can read the saved file with it.
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::FilesSavePrompt& q) {
  QV_TRY_ASSIGN(auto sink, c.begin_export(q.window_id, q.suggested_name, q.mime, true));
  cr::reply::FilesSavePrompt reply;
  reply.file_id = std::move(sink);
  return cr::CoreResponse(std::move(reply));
}

// Unlike the save prompt, the finished file is not registered, so the id stops working once the
// export is closed or aborted.
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::ExportBegin& q) {
  QV_TRY_ASSIGN(auto sink, c.begin_export(q.window_id, q.suggested_name, q.mime, false));
  cr::reply::ExportBegin reply;
  reply.cancelled = !sink;
  reply.sink_id = std::move(sink);
  return cr::CoreResponse(std::move(reply));
}

Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::ExportTruncate& q) {
  QV_TRY(c.truncate_export(q.window_id, q.sink_id, q.size));
  return cr::CoreResponse(cr::reply::ExportTruncate{});
}

Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::ExportClose& q) {
  QV_TRY(c.finish_export(q.window_id, q.sink_id, true));
  return cr::CoreResponse(cr::reply::ExportClose{});
}

Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const cr::ExportAbort& q) {
  QV_TRY(c.finish_export(q.window_id, q.sink_id, false));
  return cr::CoreResponse(cr::reply::ExportAbort{});
}

// Carries the operations whose payload is raw bytes. `handle` is a file id for reading and an
// export id for writing; a successful write answers with an empty string, and any other operation
// name is an error.
Result<std::string, CoreError> handle_client_bytes(ClientFiles& c, const core::BinaryRequest& r) {
  if (r.operation == "files.read_bytes") return c.read_bytes(r.window_id, r.handle);
  if (r.operation == "export.write") {
    QV_TRY(c.write_export(r.window_id, r.handle, r.offset, r.body));
    return std::string();
  }
  return Err(err_file_write_request_invalid());
}

}  // namespace qv::files
