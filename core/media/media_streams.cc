// Audio and video of granted files and stored client files, streamed through a loopback server:
// "data.media.open" registers a stream under an unguessable address; the server answers only the
// page's origin, checks on every request that the source is still the one opened, and serves byte
// ranges.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "contract/codec/codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/error_reply.h"
#include "contract/error/media.h"
#include "contract/error/path_text.h"
#include "core/files/files_access.h"
#include "core/files/rooted_fs.h"
#include "core/media/media_feature_parts.h"
#include "core/media/media_transform.h"
#include "platform/http/server.h"
#include "platform/text/random.h"

namespace qv::media {

namespace {

// Turns a media reference into inline bytes or a stream address, then answers the HTTP requests
// made to that address. Opening copies the source's owner, path, size and modification time into a
// stream record, starts the server on first use and files the record under a random token. A
// request finds the record by token, compares it with the source as it stands now, works out the
// range and gets a body that reads a fresh descriptor in chunks. The token map is guarded by
// streams_mu, the server and its runtime by server_mu; where the store is read too, streams_mu is
// taken inside the store read. Failures of the source, the range or a read are kept on the stream
// as its last error.
std::string new_handle() {
  std::string h = text::random_hex(16);
  // A version-4 form: the version and variant digits set.
  h[12] = '4';
  // The random digit's character code modulo 4 picks the variant digit: '7' has code 55, 55 % 4 is
  // 3, so it becomes 'b'.
  h[16] = "89ab"[static_cast<unsigned char>(h[16]) % 4];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace

// Returns the port of the one server, starting it on the first call. server_mu is held from the
// check to the assignment, so two windows opening streams at once cannot start two servers.
// Without a configured origin it fails before anything is started, since there would be no page to
// answer.
Result<std::uint16_t, CoreError> MediaFeature::ensure_server() {
  if (!origin) return Err(err_media_stream_origin_not_configured());
  std::lock_guard lock(server_mu);
  if (server) {
    // A server whose serving ended by itself stays stopped until the shell starts again.
    if (auto cause = server->serving_ended())
      return Err(err_media_stream_server_stopped(cause->empty() ? std::string("서버가 종료되었습니다") : *cause));
    return server->port();
  }
  // A runtime or a listener that cannot be made (no descriptor or thread left) leaves the slot empty,
  // so the next stream tries again.
  auto made = http::Runtime::start(1, "media-stream");
  if (!made) return Err(err_media_stream_runtime_start_failed(made.error()));
  std::unique_ptr<http::Runtime> rt = std::move(*made);
  auto router = std::make_shared<http::Router>();
  // The handler lives in the router, which the server keeps and this feature owns, so a strong
  // pointer here would form a cycle and the feature would never be destroyed. Once the feature is
  // gone, a late request gets an empty 404.
  std::weak_ptr<MediaFeature> weak = weak_from_this();
  router->mount("/media", [weak](http::Request& req) -> http::Task<http::Response> {
    auto self = weak.lock();
    if (!self) co_return http::Response::empty(404);
    co_return self->serve(req);
  });
  http::ServerOptions options;
  options.address = "127.0.0.1";
  // Port 0 lets the system choose a free port; the real one is read back from the server for the
  // address.
  options.port = 0;
  auto started = http::Server::start(*rt, router, options);
  if (!started) return Err(err_media_stream_listen_failed(started.error()));
  // The members are set after both starts have succeeded. Until then the runtime is a local,
  // destroyed on an early return.
  runtime = std::move(rt);
  server = std::move(*started);
  return server->port();
}

// Chooses between a stream and inline bytes. Audio and video of a stored client file or of a files
// permission are streamed; any other reference or type goes through load at full size. The stream
// records what the source looked like now, and source_changed later compares against those values,
// so a field added to that check must also be filled in here.
Result<cr::MediaPlayback, CoreError> MediaFeature::open(const std::string& window_id, const def::MediaRef& media) {
  auto inline_reply = [&]() -> Result<cr::MediaPlayback, CoreError> {
    QV_TRY_ASSIGN(cr::MediaData payload, load(window_id, media, std::nullopt));
    return cr::MediaPlayback(cr::MediaInline{std::move(payload)});
  };
  auto playable = [](const std::string& mime) { return mime.rfind("audio/", 0) == 0 || mime.rfind("video/", 0) == 0; };
  if (const auto* blob = std::get_if<def::BlobMediaRef>(&media)) {
    const std::string mime = media_mime_type(blob->blob);
    if (!playable(mime)) return inline_reply();
    QV_TRY_ASSIGN(BlobFile located, locate_blob(window_id, blob->blob));
    {
      // A trial open whose descriptor is closed at the end of the block. It reports a missing or
      // unreadable file to the caller now instead of on the player's first request. O_NOFOLLOW
      // makes the open fail if the last path component is a symbolic link.
      files::UniqueFd fd(::open(located.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (fd.get() < 0) {
        const IoError e = files::last_io_error();
        return Err(io_error_is_not_found(e) ? err_media_blob_open_not_found(blob->blob, e)
                                            : err_media_blob_open_failed(blob->blob, e));
      }
    }
    auto stream = std::make_shared<MediaStream>();
    stream->blob_key = blob->blob;
    stream->blob_folder = located.folder;
    stream->blob_owner = located.owner;
    stream->window_id = window_id;
    stream->path = located.file;
    stream->mime = mime;
    // The link generation, size and modification time form the snapshot that later requests are
    // held to. The size is also the basis of content-length and of range arithmetic.
    stream->generation = core.link_generation();
    stream->size = static_cast<std::uint64_t>(located.metadata.st_size);
    stream->modified = mtime_ns(located.metadata);
    return register_stream(std::move(stream));
  }
  const auto* ref = std::get_if<def::ResourceMediaRef>(&media);
  if (!ref) return inline_reply();
  QV_TRY_ASSIGN(def::PermissionDecl decl, core.store().read([&](const core::CoreState& s) {
    return find_media_permission(s, window_id, ref->permission);
  }));
  const std::string mime = media_mime_type(ref->path);
  // The reference names just a permission, so its declaration decides the route: a permission of
  // another kind is loaded inline even when the path looks like audio or video.
  if (!std::holds_alternative<def::FilesPermission>(decl) ||
      (mime.rfind("audio/", 0) != 0 && mime.rfind("video/", 0) != 0))
    return inline_reply();
  QV_TRY_ASSIGN(FileAccess access, authorize_media_file(core, window_id, *ref));
  if (!access.regular())
    return Err(err_media_stream_file_not_regular(ref->path));
  {
    // The same trial open for a granted file, made from the folder's own descriptor as with_body
    // does it, so a failure shows up before an address is handed out.
    auto held = files::open_root(access.root);
    if (!held) return Err(file_open_error(ref->path, held.error()));
    auto fd = held->open(access.path, O_RDONLY);
    if (!fd) return Err(file_open_error(ref->path, fd.error()));
  }
  auto stream = std::make_shared<MediaStream>();
  stream->ref = *ref;
  stream->grant = access.grant;
  stream->window_id = window_id;
  stream->path = access.path;
  stream->mime = mime;
  stream->generation = core.link_generation();
  stream->size = static_cast<std::uint64_t>(access.metadata.st_size);
  stream->modified = mtime_ns(access.metadata);
  return register_stream(std::move(stream));
}

// Puts a filled-in stream into the map and builds its address. The server comes first, so a failed
// start leaves no entry behind. The token is the map key and part of the address; the handle is a
// separate identifier returned beside it.
Result<cr::MediaPlayback, CoreError> MediaFeature::register_stream(std::shared_ptr<MediaStream> stream) {
  QV_TRY_ASSIGN(std::uint16_t port, ensure_server());
  stream->handle = new_handle();
  const std::string token = text::random_hex(32);
  core.store().read([&](const core::CoreState& s) {
    std::lock_guard lock(streams_mu);
    // Each registration also sweeps out streams whose window no longer exists, which keeps the map
    // from growing with closed windows. A body still being sent holds its own reference to its
    // stream, so erasing the entry does not free it underneath.
    for (auto it = streams.begin(); it != streams.end();) {
      bool present = false;
      for (const auto& w : s.shared.windows) present = present || w.id == it->second->window_id;
      if (!present) it = streams.erase(it);
      else ++it;
    }
    streams[token] = stream;
    return 0;
  });
  return cr::MediaPlayback(
      cr::MediaStream{stream->handle, "http://127.0.0.1:" + std::to_string(port) + "/media/" + token, stream->mime});
}

// Empties the map, then takes the server and runtime out of their slots under server_mu and stops
// them after the lock is released, so nobody waits on that lock for the shutdown. With nothing
// started it does no harm, and a later open can start a new server.
void MediaFeature::clear() {
  {
    std::lock_guard lock(streams_mu);
    streams.clear();
  }
  std::unique_ptr<http::Server> s;
  std::unique_ptr<http::Runtime> rt;
  {
    std::lock_guard lock(server_mu);
    s = std::move(server);
    rt = std::move(runtime);
  }
  // Raised before the server is stopped, so bodies still being read end at their next chunk
  // instead of running to the end of the file.
  stop->store(true);
  if (s) s->stop();
  // The server goes before the runtime it was started on.
  s.reset();
  rt.reset();
  // Bodies made earlier keep the old flag, which stays true. A fresh flag is needed because bodies
  // of a later server would otherwise end before their first byte.
  stop = std::make_shared<std::atomic<bool>>(false);
}

namespace {

// True when the text holds nothing but printable ASCII and spaces, plus tabs if `tabs` is set;
// empty text passes. The loop variable is unsigned so that bytes from 0x80 up compare as large
// values and are refused.
bool visible_ascii(std::string_view s, bool tabs) {
  for (unsigned char c : s)
    if (!((c >= 0x20 && c < 0x7f) || (tabs && c == '\t'))) return false;
  return true;
}

// Put on error, content and preflight replies alike. The answer depends on the Origin header,
// hence the vary entry, and no-store keeps browsers from reusing bytes after the source has
// changed.
void common_headers(http::Headers& h) {
  h.add("cache-control", "no-store");
  h.add("x-content-type-options", "nosniff");
  h.add("vary", "Origin");
}

http::Response error_response(int status, const CoreError& e) {
  http::Response r = error_reply(status, e);
  common_headers(r.headers);
  return r;
}

// The HTTP status for an error passed on from locating, authorizing or opening a source, where the
// code is not known beforehand. A code not listed here becomes 500, so a new refusal code needs
// its own case to be answered as one.
int status_for(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::PermissionDenied:
    case ErrorCode::NotGranted:
    case ErrorCode::PathOutsideRoot: return 403;
    case ErrorCode::Conflict: return 409;
    default: return 500;
  }
}

// Parses plain decimal digits; an empty text, a sign or a blank gives none.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n * 10 + d cannot wrap. With n at 1844674407370955161, a final
    // digit 5 gives exactly the largest 64-bit value and passes, while 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

// For a file of 1000 bytes, "bytes=0-499" gives 0 to 499, "bytes=900-" and "bytes=900-5000" give
// 900 to 999, and "bytes=-200" gives 800 to 999. "bytes=1000-" is unsatisfiable and
// "bytes=500-400" invalid. A missing header or another unit counts as absent, which serve answers
// with the whole file.
RangeRequest parse_media_range(std::optional<std::string_view> header, std::uint64_t size) {
  RangeRequest r;
  if (!header || header->size() < 6 || header->substr(0, 6) != "bytes=") return r;
  std::string_view set = header->substr(6);
  if (set.find(',') != std::string_view::npos) return r;
  const std::size_t dash = set.find('-');
  if (dash == std::string_view::npos) return {RangeRequest::Invalid};
  const std::string_view a = set.substr(0, dash), b = set.substr(dash + 1);
  if (!a.empty()) {
    auto first = number(a);
    if (!first) return {RangeRequest::Invalid};
    // The last byte's position, guarded because size - 1 would wrap for an empty file. The 0 used
    // there is harmless: no first position is below a size of 0, so the result is unsatisfiable.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
      auto l = number(b);
      // Compares the numbers as sent, before clamping. "bytes=2000-1500" is therefore invalid even
      // for a file of 1000 bytes, while "bytes=2000-3000" is unsatisfiable.
      if (!l || *l < *first) return {RangeRequest::Invalid};
      last = std::min(*l, size == 0 ? 0 : size - 1);
    }
    if (*first < size) return {RangeRequest::Satisfiable, *first, last};
    return {RangeRequest::Unsatisfiable};
  }
  if (b.empty()) return {RangeRequest::Invalid};
  auto n = number(b);
  if (!n) return {RangeRequest::Invalid};
  // A suffix of zero bytes, or one of an empty file, selects nothing. Returning here also keeps
  // size - 1 below from wrapping.
  if (size == 0 || *n == 0) return {RangeRequest::Unsatisfiable};
  // A suffix longer than the file means the whole file, so the start is held at 0 instead of
  // wrapping below it.
  return {RangeRequest::Satisfiable, *n >= size ? 0 : size - *n, size - 1};
}

namespace {

// Sends `remaining` bytes from the descriptor's current position, so the caller must have sought
// to the start of the range. It owns the descriptor, and its shared reference keeps the stream
// alive after the map has dropped it.
class FileBody : public http::ChunkStream {
 public:
  FileBody(files::UniqueFd fd, std::uint64_t remaining, std::shared_ptr<std::atomic<bool>> stop,
           std::shared_ptr<MediaStream> stream)
      : fd_(std::move(fd)), remaining_(remaining), stop_(std::move(stop)), stream_(std::move(stream)) {}
  http::Task<std::optional<std::string>> next() override {
    // Both flags are looked at between chunks; a read already under way finishes first. Ending
    // here may leave fewer bytes sent than content-length announced.
    if (remaining_ == 0 || cancelled_.load() || stop_->load()) co_return std::nullopt;
    // At most 64 KiB are held at a time. A range of 150000 bytes goes out as 65536, 65536 and
    // 18928 when the reads are full.
    std::string buf(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, 65536)), '\0');
    ssize_t n;
    do {
      n = ::read(fd_.get(), buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    // Bytes are still owed at this point, so a read of 0 means the file ended early and counts as
    // a failure too. The reply's head has already been built with its status, so the error can
    // just be recorded on the stream and the body cut short.
    if (n <= 0) {
      const IoError e = n == 0 ? IoError::other("파일을 끝까지 읽지 못했습니다") : files::last_io_error();
      stream_->record(stream_->blob_key ? media_blob_read_error(*stream_->blob_key, e) : file_read_error(stream_->ref.path, e));
      remaining_ = 0;
      co_return std::nullopt;
    }
    // A read may return less than asked for. The chunk is cut to what arrived and the count
    // lowered by the same amount, so the next call carries on from there.
    buf.resize(static_cast<std::size_t>(n));
    remaining_ -= static_cast<std::uint64_t>(n);
    co_return buf;
  }
  // Ends this body only; `stop_` (the whole server's) is the feature's to set.
  bool cancel() override {
    cancelled_.store(true);
    return true;
  }

 private:
  files::UniqueFd fd_;
  std::uint64_t remaining_;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<MediaStream> stream_;
};

// The failure recorded on the stream (its status reports it) and answered.
http::Response recorded(MediaStream& stream, int status, const CoreError& e) {
  stream.record(e);
  return error_response(status, e);
}

// The head of a stream's content reply: the whole (200) or the asked range (206) of `length` bytes.
http::Response content_reply(int status, const RangeRequest& range, const MediaStream& stream, const std::string& origin,
                             std::uint64_t length) {
  http::Response r;
  r.status = status;
  r.headers.add("access-control-allow-origin", origin);
  // A script of another origin can read few response headers by default; these are named so that
  // the page can see the range and the length.
  r.headers.add("access-control-expose-headers", "Content-Range, Accept-Ranges, Content-Length");
  r.headers.add("content-type", stream.mime);
  r.headers.add("content-length", std::to_string(length));
  r.headers.add("accept-ranges", "bytes");
  common_headers(r.headers);
  // Both ends are inclusive and the total is that of the whole file: "bytes 900-999/1000" goes
  // with a content-length of 100.
  if (status == 206)
    r.headers.add("content-range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                       std::to_string(stream.size));
  return r;
}

// The answer to a CORS preflight of a stream: GET or HEAD with at most a Range header, from the page's origin.
http::Response preflight_reply(const http::Request& req, const std::string& origin) {
  auto m = req.headers.get("access-control-request-method");
  auto h = req.headers.get("access-control-request-headers");
  if (m && !visible_ascii(*m, false)) m.reset();
  if (h && !visible_ascii(*h, false)) h.reset();
  bool ok = m && (*m == "GET" || *m == "HEAD");
  if (ok && h) {
    std::string_view rest = *h;
    // Walks the comma-separated names, trimmed and in lower case because header names ignore case.
    // Empty items are passed over, and the first name other than "range" ends the loop: "Range,
    // X-Test" is refused at its second item.
    while (ok) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      std::string lower(item);
      for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!lower.empty() && lower != "range") ok = false;
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  if (!ok) {
    return error_response(403, err_media_stream_preflight_rejected(preflight_request_text(
                                   m, h && !h->empty() ? h : std::optional<std::string_view>())));
  }
  http::Response r;
  r.status = 204;
  r.headers.add("access-control-allow-origin", origin);
  r.headers.add("access-control-allow-methods", "GET, HEAD");
  r.headers.add("access-control-allow-headers", "Range");
  common_headers(r.headers);
  return r;
}

}  // namespace

// A reply refusing the request when the stream's source is no longer the one opened (its authority,
// its place, size or modification time changed), else none.
std::optional<http::Response> MediaFeature::source_changed(MediaStream& stream) {
  if (stream.blob_key) {
    const std::string& key = *stream.blob_key;
    if (core.link_generation() != stream.generation) return recorded(stream, 409, err_media_blob_authority_changed());
    auto located = locate_blob(stream.window_id, key);
    if (!located) return recorded(stream, status_for(located.error().code), located.error());
    // The owner includes the app's version and its device-storage declaration, so an app update
    // ends the stream even when the file itself is untouched.
    if (located->owner != stream.blob_owner || located->folder != stream.blob_folder)
      return recorded(stream, 409, err_media_blob_authority_changed());
    if (located->file != stream.path || static_cast<std::uint64_t>(located->metadata.st_size) != stream.size ||
        mtime_ns(located->metadata) != stream.modified)
      return recorded(stream, 409, err_media_stream_file_changed(key));
  } else {
    auto grant = core.store().read([&](const core::CoreState& s) { return media_file_grant(s, stream.window_id, stream.ref.permission); });
    // The grant is compared in full, its time included, so granting the same folder again ends
    // streams opened under the earlier grant.
    if (!grant || *grant != stream.grant || core.link_generation() != stream.generation)
      return recorded(stream, 409, err_media_stream_authority_changed());
    auto access = authorize_media_file(core, stream.window_id, stream.ref);
    if (!access) return recorded(stream, status_for(access.error().code), access.error());
    // Checked once more because the grant may have changed between the store read above and this
    // authorization.
    if (access->grant != stream.grant) return recorded(stream, 409, err_media_stream_authority_changed());
    if (!access->regular())
      return recorded(stream, 400, err_media_stream_file_not_regular(stream.ref.path));
    // A file of another size would no longer fit the lengths and ranges worked out from the stored
    // size, and a new modification time may mean mixed old and new content across requests.
    if (access->path != stream.path || static_cast<std::uint64_t>(access->metadata.st_size) != stream.size ||
        mtime_ns(access->metadata) != stream.modified)
      return recorded(stream, 409, err_media_stream_file_changed(stream.ref.path));
  }
  return std::nullopt;
}

// Runs the checks in a fixed order and stops at the first that fails. The origin comes before the
// token, so a request from another origin gets the same 403 whether or not its token exists. The
// order also decides which error is recorded when several apply.
http::Response MediaFeature::serve(const http::Request& req) {
  const std::string_view prefix = "/media/";
  // The rest of the path must be one non-empty segment; a bare "/media/" or a further slash is an
  // empty 404.
  if (req.path.size() <= prefix.size() || req.path.compare(0, prefix.size(), prefix) != 0 ||
      req.path.find('/', prefix.size()) != std::string::npos)
    return http::Response::empty(404);
  const std::string token = req.path.substr(prefix.size());
  // 1. The page's origin, exactly.
  auto req_origin = req.headers.get("origin");
  if (!req_origin || !visible_ascii(*req_origin, true) || !origin || *req_origin != *origin)
    return error_response(403, err_media_stream_origin_rejected());
  // 3. The token.
  std::shared_ptr<MediaStream> stream;
  {
    // The lock covers the lookup alone. The copied reference keeps the stream alive if another
    // thread erases it meanwhile, and releasing the lock here preserves the order of store first,
    // then streams_mu, used below.
    std::lock_guard lock(streams_mu);
    auto it = streams.find(token);
    if (it != streams.end()) stream = it->second;
  }
  if (!stream) return error_response(404, err_media_stream_handle_invalid());
  // 4. Its window.
  bool gone = core.store().read([&](const core::CoreState& s) {
    for (const auto& w : s.shared.windows)
      if (w.id == stream->window_id) return false;
    std::lock_guard lock(streams_mu);
    streams.erase(token);
    return true;
  });
  if (gone) return error_response(404, err_media_stream_handle_invalid());
  // Hides the function of the same name and fills in the stream for the checks below.
  auto recorded = [&](int status, const CoreError& e) { return media::recorded(*stream, status, e); };
  // 5. The method.
  const std::string& method = req.method;
  if (method != "OPTIONS" && method != "GET" && method != "HEAD")
    return recorded(405, err_media_stream_method_unsupported(method));
  // 6. The source is still the one opened.
  if (auto changed = source_changed(*stream)) return std::move(*changed);
  // 7. A CORS preflight.
  if (method == "OPTIONS") return preflight_reply(req, *origin);
  // 8. The range.
  RangeRequest range;
  // A Range header counts for GET alone. HEAD leaves the kind absent and so reports 200 with the
  // full length.
  if (method == "GET") {
    auto h = req.headers.get("range");
    if (h && !visible_ascii(*h, false)) h.reset();
    range = parse_media_range(h, stream->size);
  }
  int status = 200;
  std::uint64_t first = 0, length = stream->size;
  if (range.kind == RangeRequest::Invalid) return recorded(400, err_media_stream_range_invalid());
  if (range.kind == RangeRequest::Unsatisfiable) {
    auto r = recorded(416, err_media_stream_range_unsatisfiable(stream->label()));
    r.headers.add("content-range", "bytes */" + std::to_string(stream->size));
    return r;
  }
  if (range.kind == RangeRequest::Satisfiable) {
    status = 206;
    first = range.first;
    // Both ends are included, hence the one added: 900 to 999 is 100 bytes.
    length = range.last - range.first + 1;
  }
  http::Response r = content_reply(status, range, *stream, *origin, length);
  // HEAD ends before the file is opened, so an open failure shows up with GET and not here.
  if (method == "HEAD") return r;
  // 11. Open the file (a granted folder's from that folder's descriptor), and 12. seek.
  return with_body(std::move(r), stream, first, length);
}

// `r` with the stream's bytes from `first` on: the file opened again (a granted folder's from that
// folder's descriptor) and sought.
http::Response MediaFeature::with_body(http::Response r, const std::shared_ptr<MediaStream>& stream, std::uint64_t first,
                                       std::uint64_t length) {
  if (stream->blob_key) {
    const std::string& key = *stream->blob_key;
    files::UniqueFd fd(::open(stream->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
      const IoError e = files::last_io_error();
      auto err = io_error_is_not_found(e) ? err_media_blob_open_not_found(key, e) : err_media_blob_open_failed(key, e);
      return recorded(*stream, status_for(err.code), err);
    }
    if (::lseek(fd.get(), static_cast<off_t>(first), SEEK_SET) < 0)
      return recorded(*stream, 500, err_media_blob_seek_failed(key, io_error_text(files::last_io_error())));
    // Reached with an empty file asked for as a whole, since a satisfiable range has at least one
    // byte. The reply then carries no body stream.
    if (length == 0) return r;
    r.stream = std::make_shared<FileBody>(std::move(fd), length, stop, stream);
    return r;
  }
  // Authorized again to get the folder's root for this open. The path opened is the one stored in
  // the stream, which source_changed has just compared.
  auto access = authorize_media_file(core, stream->window_id, stream->ref);
  if (!access) return recorded(*stream, status_for(access.error().code), access.error());
  auto held = files::open_root(access->root);
  if (!held) {
    auto e = file_open_error(stream->ref.path, held.error());
    return recorded(*stream, status_for(e.code), e);
  }
  auto fd = held->open(stream->path, O_RDONLY);
  if (!fd) {
    auto e = file_open_error(stream->ref.path, fd.error());
    return recorded(*stream, status_for(e.code), e);
  }
  if (::lseek(fd->get(), static_cast<off_t>(first), SEEK_SET) < 0)
    return recorded(*stream, 500, err_media_stream_seek_failed(stream->ref.path, io_error_text(files::last_io_error())));
  if (length == 0) return r;
  // The body takes the current stop flag, so clear can end it while it is being sent.
  r.stream = std::make_shared<FileBody>(std::move(*fd), length, stop, stream);
  return r;
}


}  // namespace qv::media
