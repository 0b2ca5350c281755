/*
 * Turns calls on the registry server into HTTP exchanges over pooled libcurl handles, and the
 * replies into records, raw text or a RegistryError. A call builds its URL and passes through
 * send_text, which adds the token, checks the header values and runs exchange(); a reading
 * function chosen by the call then interprets a refusing status. A request that got no whole head
 * fails outright, while a body that broke off stays marked on the reply, so the status can still
 * be judged first. Device events are read through a separate long-lived stream, after the built-in
 * specs have been posted.
 */
#include "core/registry/registry_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "contract/error/server_rules.h"
#include "contract/storage/storage_records.h"
#include "core/registry/registry_reply_filters.h"
#include "platform/digest/sha256.h"
#include "platform/https/header_line.h"
#include "platform/https/header_value.h"
#include "platform/https/transfer_pool.h"
#include "platform/json/writer.h"
#include "platform/url/percent.h"
#include "platform/url/url.h"

namespace qv::core {

namespace {

// `kind` says how far the call got: Request when it was not sent or brought no reply, Status for a
// refusing status, Read for a reply that could not be used.
RegistryError failure(FailureKind kind, std::string message) {
  RegistryError e;
  e.variant = RegistryError::Variant::Failure;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

// Also carries catalogue errors made on this side, so the Server variant does not prove that the
// server wrote the text.
RegistryError server_error(CoreError error) {
  RegistryError e;
  e.variant = RegistryError::Variant::Server;
  e.server = std::move(error);
  return e;
}

RegistryError simple(RegistryError::Variant v) {
  RegistryError e;
  e.variant = v;
  return e;
}

// Nothing when the body is not a CoreError, which callers take as the sign to fall back on the
// status alone.
std::optional<CoreError> core_error_body(const std::string& body) {
  auto e = codec::from_text<CoreError>(body);
  if (!e) return std::nullopt;
  return std::move(*e);
}

std::string trimmed(std::string_view server) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  return std::string(server);
}

// One path segment (or query part). A segment of only "." or ".." is written with "%2E", so no
// client or server along the way reads it as a step up.
std::string encode(std::string_view segment) {
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  std::string out;
  url::percent_encode(out, segment, url::percent_sets::kComponent);
  return out;
}

// One query pair, form-encoded (a space as "+").
void add_query(std::string& url, std::string_view name, std::string_view value) {
  // The first pair opens the query and later ones extend it: prefix "a b" and then workspace "w"
  // give "?prefix=a+b&workspace_id=w".
  url += url.find('?') == std::string::npos ? '?' : '&';
  url::percent_encode(url, name, url::percent_sets::kForm);
  url += '=';
  url::percent_encode(url, value, url::percent_sets::kForm);
}

// The server address as a base for path segments: parsed, hierarchical. Nothing when it is not.
enum class BaseFault : std::uint8_t { None, Parse, Segments };
// `parse_error` is set only for Parse; the callers word a Segments fault themselves.
BaseFault check_base(std::string_view server, std::string& parse_error) {
  auto u = url::parse(server);
  if (!u) {
    parse_error = std::string(u.error().reason);
    return BaseFault::Parse;
  }
  // An address such as "mailto:x" parses, but has no host and no path to which segments could be
  // added.
  if (u->opaque_path || !u->host) return BaseFault::Segments;
  return BaseFault::None;
}

// Collects the body for write_body. `body` points into the reply that exchange() builds, and `cut`
// tells a stop at the limit from a real write failure.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool cut = false;
};

// Keeps at most the limit; the rest of the transfer is refused.
std::size_t write_body(char* data, std::size_t size, std::size_t n, void* out) {
  auto* sink = static_cast<BodySink*>(out);
  // Cannot wrap around, since the body never grows past the limit.
  const std::size_t room = sink->limit - sink->body->size();
  // With a limit of 10 and 8 bytes held, a piece of 5 adds 2, sets `cut` and returns 0, which
  // libcurl reports as a write error. A piece of exactly 2 fits and is not a cut.
  if (size * n > room) {
    sink->body->append(data, room);
    sink->cut = true;
    return 0;
  }
  sink->body->append(data, size * n);
  return size * n;
}

// The exchange's waits: each ends once nothing has moved, in either direction, for the time-out; an
// owner's cancel ends the exchange at once.
struct Waits {
  // Borrowed from the exchange's shared_ptr, which outlives the transfer.
  const StreamCancel* cancel = nullptr;
  std::chrono::steady_clock::duration limit;
  std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
  curl_off_t received = 0, sent = 0;
  // Tells a time-out from a cancel, since both stop the transfer with the same libcurl code.
  bool ran_out = false;
  void moved() { last_moved = std::chrono::steady_clock::now(); }
};

// libcurl calls this during the transfer, also while nothing moves, so cancels and time-outs are
// noticed with a short delay, not at the instant. A result other than 0 aborts the transfer.
int watch_transfer(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* w = static_cast<Waits*>(data);
  if (w->cancel && w->cancel->cancelled()) return 1;
  // The totals only need to differ from the last call's: a long upload keeps the exchange alive
  // just as a long download does.
  if (received != w->received || sent != w->sent) {
    w->received = received;
    w->sent = sent;
    w->moved();
    return 0;
  }
  // With a limit of 30 s and the last movement at second 100, a call at second 129 goes on and one
  // at second 130 gives up.
  if (std::chrono::steady_clock::now() - w->last_moved < w->limit) return 0;
  w->ran_out = true;
  return 1;
}

// Lets write_header fill the reply and restart the wait. `head_done` decides in exchange() whether
// a failure means no reply or only a lost body.
struct HeaderSink {
  HttpReply* reply;
  Waits* waits;
  bool head_done = false;  // the blank line that ends a head has come
};

std::size_t write_header(char* data, std::size_t size, std::size_t n, void* out) {
  auto* sink = static_cast<HeaderSink*>(out);
  // A header line restarts the wait by itself, without relying on the progress totals.
  sink->waits->moved();
  const std::string_view line(data, size * n);
  // After 100 Continue the blank line sets the flag and the next status line clears it, so a
  // connection lost inside the second head is not taken for a whole reply.
  if (line == "\r\n" || line == "\n") sink->head_done = true;
  else if (https::is_status_line(line)) sink->head_done = false;  // another head follows (after 100 Continue)
  else if (auto h = https::read_header_line(line))
    sink->reply->headers.emplace_back(std::move(h->name), std::move(h->value));
  return size * n;
}

// The reply-read failure of a body that broke off, or nothing.
std::optional<RegistryError> broken_body(const HttpReply& reply, const std::string& host) {
  if (!reply.body_failure) return std::nullopt;
  return failure(FailureKind::Read, read_failure_text(*reply.body_failure, host));
}

// HTTP 413, the request too large for the server: the server's own error with the status line added,
// or the size of what was sent.
RegistryError too_large_error(const HttpReply& reply, std::uint64_t request_bytes, const std::string& host) {
  // The order sets what the caller learns: a broken body first, since it cannot be read for an
  // error; then the server's own error; and only then the size of what was sent.
  if (auto broken = broken_body(reply, host)) return std::move(*broken);
  if (auto e = core_error_body(reply.body)) {
    e->details.push_back(status_failure_text(413, host));
    return server_error(std::move(*e));
  }
  RegistryError f = failure(FailureKind::Status, request_too_large_text(format_byte_size(request_bytes), host));
  // Gives the caller the host, size and status as values, so that it need not take them out of the
  // text. The size is 0 when the request had no body.
  f.limit = RegistryLimit{host, request_bytes, 413};
  return f;
}

// The whole body of a streamed reply, up to `limit` bytes (what lies beyond is not read).
HttpReply read_streamed(StreamedReply& streamed, std::size_t limit) {
  HttpReply out;
  out.status = streamed.status;
  out.headers = streamed.headers;
  while (out.body.size() < limit) {
    // Each read is capped by what is left, so the body ends at the limit exactly: 1 MiB takes at
    // least 128 reads of 8192 bytes. Reaching the limit is not marked as a cut.
    auto got = streamed.body->read(out.body, std::min<std::size_t>(8192, limit - out.body.size()));
    if (!got) {
      // What came before the failure is dropped, so half a body is not parsed as a whole one.
      out.body.clear();
      out.body_failure = got.error();
      break;
    }
    if (*got == 0) break;
  }
  return out;
}

// Makes the exchange's socket and keeps why one could not be made: the HTTP library only says it could not
// connect, which hides a process out of descriptors.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  // errno is kept right after the call, before anything else can change it. Success writes 0,
  // which clears the failure of an address tried earlier in the same exchange.
  const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  *static_cast<int*>(user) = fd == CURL_SOCKET_BAD ? errno : 0;
  return fd;
}

}  // namespace

// Names the server in error texts, so it has an answer for any input: an address that does not
// parse, or has no host or an empty one, gives kUnknownServer.
std::string registry_host(std::string_view u) {
  auto parsed = url::parse(u);
  if (!parsed || !parsed->host) return std::string(kUnknownServer);
  std::string h = parsed->hostname();
  return h.empty() ? std::string(kUnknownServer) : h;
}

std::string registry_error_text(const RegistryError& e, std::string_view token) {
  std::string text;
  switch (e.variant) {
    case RegistryError::Variant::Unauthorized: text = "HTTP 401"; break;
    case RegistryError::Variant::NotFound: text = "HTTP 404"; break;
    case RegistryError::Variant::Server: text = e.server.message; break;
    case RegistryError::Variant::Failure: text = e.message; break;
  }
  // Masking comes last, over whichever text was chosen, so a server message that repeats the token
  // is covered as well. For a Server error only the message is given, not its details.
  return mask_token(text, token);
}

// Idle transfer handles, each keeping the connections it opened, so that the next call to the same
// server reuses one (a handle serves one exchange at a time; libcurl's connection cache is not safe to
// share between threads at once). Name look-ups and TLS sessions are shared by all handles.
struct RegistryClient::Pool {
  // Limits the handles kept, not the exchanges running: if ten end together with none idle, eight
  // handles stay and two are freed.
  static constexpr std::size_t kIdleLimit = 8;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by libcurl's own number for it, so a name
  // look-up does not wait for a TLS session.
  std::mutex locks[CURL_LOCK_DATA_LAST];
  std::mutex mu;
  std::vector<CURL*> idle;

  Pool() {
    share = curl_share_init();
    // Without a share the client still works: exchange() then leaves the option out and each
    // handle keeps its own caches.
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
      curl_share_setopt(share, CURLSHOPT_SHARE, data);
  }
  ~Pool() {
    // The handles go first: curl_easy_reset leaves a handle attached to the share, and libcurl
    // refuses to free a share still in use. Exchanges must have ended by now, since a handle out
    // on loan is not in this list.
    for (CURL* c : idle) curl_easy_cleanup(c);
    if (share) curl_share_cleanup(share);
  }
  // A handle with no options set (its connections kept), or none when libcurl gives none.
  CURL* take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        // Taken from the back, so the handle returned last, with the freshest connections, is used
        // first.
        CURL* c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    return curl_easy_init();
  }
  // Its options are cleared at once, so an idle handle points at nothing of the exchange it served.
  void give_back(CURL* c) {
    // Done before the handle is listed, because another thread may take it at once. The reset
    // keeps open connections but drops the pointers to the exchange's locals.
    curl_easy_reset(c);
    {
      std::lock_guard lock(mu);
      if (idle.size() < kIdleLimit) {
        idle.push_back(c);
        return;
      }
    }
    // Reached when the list is full; the handle's connections close with it, outside the lock.
    curl_easy_cleanup(c);
  }
  // The kind of access is ignored: readers take the mutex exclusively too, which is stricter than
  // libcurl asks for.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
    static_cast<Pool*>(pool)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* pool) { static_cast<Pool*>(pool)->locks[data].unlock(); }
};

RegistryClient::RegistryClient() {
  // Has to come before Pool, whose constructor already uses libcurl. libcurl counts repeated
  // calls, so a second client or an open stream does no harm here.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  pool_ = std::make_unique<Pool>();
}
// Defined here because unique_ptr needs the whole Pool type to destroy it.
RegistryClient::~RegistryClient() = default;

// Runs one exchange and separates two kinds of failure. An error result means no whole final head
// came; a reply with `body_failure` means the head came and the body was lost. A body stopped at
// the limit is returned with `cut` set and its first bytes kept, for send_text to judge. The error
// texts name no host, since send_text adds it.
Result<HttpReply, std::string> RegistryClient::exchange(const HttpExchange& r) {
  CURL* curl = pool_->take();
  if (!curl) return Err(std::string("the HTTP client could not be created"));
  HttpReply reply;
  struct curl_slist* headers = nullptr;
  // libcurl copies the joined text, so the temporary string may go away. The list itself must last
  // until the transfer is over.
  for (const auto& [k, v] : r.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  if (r.body) headers = curl_slist_append(headers, "content-type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  if (r.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (r.body) {
    // libcurl does not copy this body, so `r` has to stay unchanged during the transfer. The
    // option would make the request a POST, but the custom method set above still names PUT or
    // DELETE.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body->data());
    // The explicit size keeps libcurl from looking for a terminating zero, so a body may contain
    // zero bytes or be empty.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Exchanges run on several threads, where libcurl's time-outs by signal must stay off.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  https::set_connection_reuse(curl, r.method);
  if (pool_->share) curl_easy_setopt(curl, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // The time-out bounds each wait (for the reply's head, for the next piece of its body), not the
  // whole exchange: a large body that keeps coming is read to its end.
  Waits waits;
  // Plain pointers suffice: `waits`, `sink` and `head` live on this stack until the transfer has
  // returned and the handle has been reset.
  waits.cancel = r.cancel.get();
  waits.limit = r.timeout;
  BodySink sink{&reply.body, r.body_limit};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  HeaderSink head{&reply, &waits};
  // An owner that cancelled earlier gets its answer without a connection being opened. This way
  // out must free the list and return the handle itself.
  if (r.cancel && r.cancel->cancelled()) {
    curl_slist_free_all(headers);
    pool_->give_back(curl);
    return Err(std::string("the request was cancelled"));
  }
  // libcurl calls watch_transfer only while its progress reports are on; without this line neither
  // the time-out nor a cancel would end the exchange.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watch_transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &waits);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
  int socket_error = 0;
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &socket_error);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Read before the handle goes back, since after that it is reset and may be serving another
  // thread. It stays 0 when no status line came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  pool_->give_back(curl);
  reply.status = static_cast<std::uint16_t>(status);
  reply.cut = sink.cut;
  // Both a cancel and a time-out end in this code, so `ran_out` decides which one it was.
  if (rc == CURLE_ABORTED_BY_CALLBACK && !waits.ran_out) return Err(std::string("the request was cancelled"));
  if (waits.ran_out) {
    const std::string text = "nothing came for " + std::to_string(r.timeout.count()) + " s";
    // Silence after a lone 100 Continue still counts as no reply, because the status is below 200.
    // Silence after a whole 200 head gives a reply whose body failed.
    if (!head.head_done || status < 200) return Err(text);
    reply.body.clear();
    reply.body_failure = text;
    return reply;
  }
  // The HTTP layer takes a connection closed inside the head for the head's end: no reply came.
  if (rc == CURLE_OK && !head.head_done) return Err(std::string("the reply's head broke off"));
  // A write error with `cut` set is the stop at the limit asked for by write_body, so it is not a
  // failure here.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.cut)) {
    // Without a whole head the request may never have reached the server; after one it did, and
    // only its body failed.
    if (!head.head_done || status < 200) {
      // The system's reason, such as too many open files, replaces libcurl's general text about
      // not connecting.
      if (socket_error != 0) return Err("could not open a socket: " + std::string(std::strerror(socket_error)));
      return Err(std::string(curl_easy_strerror(rc)));
    }
    // The bytes that did arrive are dropped, so no reader can take a partial body for the whole
    // answer.
    reply.body.clear();
    reply.body_failure = curl_easy_strerror(rc);
  }
  return reply;
}

Result<HttpReply, RegistryError> RegistryClient::send(std::string_view method, std::string url, std::string_view token,
                                                      const std::optional<json::Value>& body,
                                                      std::vector<std::pair<std::string, std::string>> extra) {
  std::optional<std::string> text;
  // Without a value `text` stays empty and exchange() sends neither a body nor a content type. A
  // JSON null is a value and is sent as "null".
  if (body) text = json::to_string(*body);
  return send_text(method, std::move(url), token, std::move(text), std::move(extra));
}

// The way of every pooled request: it builds the headers, runs the exchange and turns its plain
// texts into errors that name the host. Other refusing statuses come back as ordinary replies,
// since their meaning depends on the call; only 413 is settled here.
Result<HttpReply, RegistryError> RegistryClient::send_text(std::string_view method, std::string url,
                                                           std::string_view token, std::optional<std::string> body,
                                                           std::vector<std::pair<std::string, std::string>> extra,
                                                           std::chrono::seconds timeout, std::size_t body_limit,
                                                           std::shared_ptr<StreamCancel> cancel) {
  HttpExchange x;
  x.cancel = std::move(cancel);
  x.timeout = timeout;
  x.body_limit = body_limit;
  x.method = std::string(method);
  x.url = std::move(url);
  // The pairing calls pass an empty token, as they have none yet, and so send no authorization
  // header.
  if (!token.empty()) x.headers.emplace_back("authorization", "Bearer " + std::string(token));
  for (auto& h : extra) x.headers.push_back(std::move(h));
  x.body = std::move(body);
  // Taken from the stored URL, as the parameter has been moved from.
  const std::string host = registry_host(x.url);
  // A value with a line break or another control character would end its header early and start
  // another one; such a request is not built.
  for (const auto& [name, value] : x.headers)
    if (!https::is_request_header_value(value))
      return Err(failure(FailureKind::Request, send_failure_text("invalid header value of " + name, host)));
  auto reply = exchange(x);
  if (!reply) return Err(failure(FailureKind::Request, send_failure_text(reply.error(), host)));
  // A body past the limit is not kept: the reply reads as one whose body broke off.
  if (reply->cut && !reply->body_failure) {
    // `cut` stays set, so download_asset can still tell a body that was too long from one that
    // broke off. The memory is freed at once, as it may hold as much as the limit allows.
    reply->body.clear();
    reply->body.shrink_to_fit();
    reply->body_failure = "the reply is longer than " + format_byte_size(x.body_limit);
  }
  // Handled here because the size sent is known here; the reading functions after this point do
  // not meet a 413.
  if (reply->status == 413) return Err(too_large_error(*reply, x.body ? x.body->size() : 0, host));
  return std::move(*reply);
}

namespace {

// The ordinary reading of a refusal: the server's error on 400, 401 as a refused device, 404 as an
// absent record, every other status as a status failure.
RegistryError status_error(const HttpReply& reply, const std::string& host) {
  const std::uint16_t status = reply.status;
  if (status == 400) {
    if (auto e = core_error_body(reply.body)) {
      e->details.push_back(status_failure_text(status, host));
      return server_error(std::move(*e));
    }
    // A 400 should explain itself, so one without a readable CoreError counts as an unreadable
    // reply, not as a plain status failure.
    return failure(FailureKind::Read, unreadable_check_error_text(status, host));
  }
  if (status == 401) return simple(RegistryError::Variant::Unauthorized);
  if (status == 404) return simple(RegistryError::Variant::NotFound);
  return failure(FailureKind::Status, status_failure_text(status, host));
}

// The server's own error whatever the status, with the status line added; other bodies are read the
// ordinary way.
RegistryError server_error_with_status_line(const HttpReply& reply, const std::string& host) {
  // The body wins over the status: a 401 that carries a CoreError comes out as Server, not as
  // Unauthorized. Without one, a 401 is Unauthorized and a 500 a status failure.
  if (auto e = core_error_body(reply.body)) {
    e->details.push_back(status_failure_text(reply.status, host));
    return server_error(std::move(*e));
  }
  return status_error(reply, host);
}

// The server's own error whatever the status, exactly as sent; other bodies are read the ordinary way.
RegistryError server_error_as_sent(const HttpReply& reply, const std::string& host) {
  // Differs from server_error_with_status_line only in adding no detail, for callers that want the
  // server's details unchanged.
  if (auto e = core_error_body(reply.body)) return server_error(std::move(*e));
  return status_error(reply, host);
}

// App storage: a 404 carries the server's storage error, a 409 is a revision conflict whose current
// revision travels back as the last detail line.
RegistryError storage_error(const HttpReply& reply, const std::string& host) {
  const std::uint16_t status = reply.status;
  if (status == 404) {
    if (auto e = core_error_body(reply.body)) {
      e->details.push_back(status_failure_text(status, host));
      return server_error(std::move(*e));
    }
    // A storage 404 without a readable error becomes a catalogue error rather than NotFound, so it
    // cannot be mistaken for a value that is merely absent.
    return server_error(conn_registry_storage_response_invalid(status, host));
  }
  if (status == 409) {
    // The reader's own text: the conflict's caller shows it as the detail of its read failure.
    auto body = codec::from_text<storage::StorageConflictBody>(reply.body);
    if (!body) return failure(FailureKind::Read, body.error().text());
    std::optional<CoreError> error = std::move(body->error);
    // The server may give no revision; the text "null" then stands in its place, in the detail
    // line and in the catalogue error alike.
    const std::string revision = body->current_revision.value_or("null");
    if (!error) return server_error(err_storage_server_write_conflict(revision));
    // The lines the error already has are removed first, so the one added below is the one that
    // counts: revision "7" ends the details with "current_revision=7".
    remove_current_revision_details(error->details);
    error->details.push_back("current_revision=" + revision);
    return server_error(std::move(*error));
  }
  return status_error(reply, host);
}

// App values addressed by key: a 404 is an absent value, whatever the body says; the rest as storage.
RegistryError app_value_error(const HttpReply& reply, const std::string& host) {
  // Checked before storage_error, which would turn the same status into a server error.
  if (reply.status == 404) return simple(RegistryError::Variant::NotFound);
  return storage_error(reply, host);
}

// Layout changes: a 404 is a status failure like any other, never an absent record.
RegistryError layout_changes_error(const HttpReply& reply, const std::string& host) {
  if (reply.status == 404) return failure(FailureKind::Status, status_failure_text(reply.status, host));
  return status_error(reply, host);
}

}  // namespace

Result<void, RegistryError> RegistryClient::handle(const HttpReply& reply, const std::string& host,
                                                   Handling handling) {
  // The range leaves out 300: a 204 passes, while a 304 or a redirect goes to `handling` as a
  // refusal.
  if (reply.status >= 200 && reply.status < 300) return Ok();
  return Err(handling(reply, host));
}

Result<std::string, RegistryError> RegistryClient::call_body(std::string_view method, std::string url,
                                                             std::string_view token, std::optional<std::string> body,
                                                             Handling handling, std::chrono::seconds timeout,
                                                             std::shared_ptr<StreamCancel> cancel) {
  // Taken before the URL is moved into the request; the error texts below still need it.
  const std::string host = registry_host(url);
  QV_TRY_ASSIGN(auto reply,
                send_text(method, std::move(url), token, std::move(body), {}, timeout, kReplyBodyLimit, std::move(cancel)));
  // The status is judged before the body: a 401 whose body broke off is still Unauthorized, while
  // a 200 whose body broke off is a read failure.
  QV_TRY(handle(reply, host, handling));
  if (auto broken = broken_body(reply, host)) return Err(std::move(*broken));
  return std::move(reply.body);
}

namespace {
// A whole answer body read as its record: one JSON document, repeated members and trailing text refused.
template <class T>
Result<T, RegistryError> read_reply(const std::string& body, const std::string& host) {
  auto read = codec::from_text<T>(body);
  // The reader's own text is kept and the host added, so the message says both what was wrong and
  // which server sent it.
  if (!read) return Err(failure(FailureKind::Read, read_failure_text(read.error().text(), host)));
  return std::move(*read);
}
}  // namespace

// For calls whose answer carries nothing to read. The body gets no limit and its failure is not
// looked at after a 2xx: the server has accepted the request, and losing the rest of the answer
// does not undo that.
Result<void, RegistryError> RegistryClient::call_void(std::string_view method, std::string url, std::string_view token,
                                                      const std::optional<json::Value>& body, Handling handling,
                                                      std::shared_ptr<StreamCancel> cancel) {
  const std::string host = registry_host(url);
  std::optional<std::string> text;
  if (body) text = json::to_string(*body);
  QV_TRY_ASSIGN(auto reply,
                send_text(method, std::move(url), token, std::move(text), {}, kRegistryWait, SIZE_MAX, std::move(cancel)));
  QV_TRY(handle(reply, host, handling));
  return Ok();
}

Result<std::string, RegistryError> RegistryClient::app_comment_request(std::string_view server, std::string_view token,
                                                                       const AppCommentRequest& r) {
  // Trimmed before the check, so the address that is checked is the one the path is joined to.
  std::string base = trimmed(server), parse_error;
  switch (check_base(base, parse_error)) {
    case BaseFault::Parse: return Err(failure(FailureKind::Request, parse_error));
    case BaseFault::Segments: return Err(failure(FailureKind::Request, "커멘트 서버 주소를 만들 수 없습니다"));
    case BaseFault::None: break;
  }
  std::string url = base + "/api/device/app-comments/" + encode(r.app_id);
  // For app "a", comment "7" and action "b" the path ends in "/a/7/b". An action without a comment
  // id would land in the id's place, so callers give both.
  if (r.comment_id) url += "/" + encode(*r.comment_id);
  if (r.action) url += "/" + encode(*r.action);
  if (r.cursor) add_query(url, "cursor", *r.cursor);
  const std::string host = registry_host(url);
  QV_TRY_ASSIGN(auto reply, send(r.method, std::move(url), token, r.body));
  // A refusal whose body broke off is read as one with an empty body (a 401 is still a refused
  // device); an answer whose body broke off is a read failure.
  QV_TRY(handle(reply, host, &server_error_as_sent));
  if (auto broken = broken_body(reply, host)) return Err(std::move(*broken));
  return std::move(reply.body);
}

Result<registry::DeviceInstallReply, RegistryError> RegistryClient::install_app(std::string_view server,
                                                                                std::string_view token,
                                                                                const json::Value& request) {
  // The address is joined as it stands, without trimmed(), so it has to come without a slash at
  // its end.
  std::string url = std::string(server) + "/api/device/app-installs";
  const std::string host = registry_host(url);
  QV_TRY_ASSIGN(auto body, call_body("POST", std::move(url), token, json::to_string(request), &server_error_with_status_line));
  return read_reply<registry::DeviceInstallReply>(body, host);
}

Result<void, RegistryError> RegistryClient::remove_app(std::string_view server, std::string_view token,
                                                       std::string_view app_id, const json::Value& request) {
  std::string parse_error;
  // An unusable address is reported here, before anything is sent, with the parser's reason or a
  // text of this call's own.
  switch (check_base(server, parse_error)) {
    case BaseFault::Parse: return Err(failure(FailureKind::Request, parse_error));
    case BaseFault::Segments: return Err(failure(FailureKind::Request, "앱 삭제 주소를 만들 수 없습니다"));
    case BaseFault::None: break;
  }
  return call_void("DELETE", std::string(server) + "/api/device/apps/" + encode(app_id), token, request,
                   &server_error_with_status_line);
}

Result<storage::AccountPreferences, RegistryError> RegistryClient::post_preferences(std::string_view server,
                                                                                   std::string_view token,
                                                                                   std::string_view action,
                                                                                   const json::Value& body) {
  // `action` is not encoded, unlike the ids in other paths, so callers must pass a plain path
  // piece.
  std::string url = trimmed(server) + "/api/device/preferences/" + std::string(action);
  const std::string host = registry_host(url);
  QV_TRY_ASSIGN(auto answer, call_body("POST", std::move(url), token, json::to_string(body), &server_error_as_sent));
  return read_reply<storage::AccountPreferences>(answer, host);
}

namespace {
std::string request_id_of(const json::Value& v) {
  const json::Value* id = v.find("request_id");
  // A missing or non-string id gives an empty string, and the callers' URL then ends in an empty
  // segment instead of failing here.
  return id && id->is_string() ? std::string(id->as_string()) : std::string();
}
}  // namespace

Result<void, RegistryError> RegistryClient::send_window_control_response(std::string_view server, std::string_view token,
                                                                         const json::Value& response,
                                                                         std::shared_ptr<StreamCancel> cancel) {
  // The id is taken from the response itself, so the path and the body cannot name different
  // requests.
  return call_void("POST", std::string(server) + "/api/device/window-control/" + encode(request_id_of(response)), token,
                   response, &status_error, std::move(cancel));
}

Result<void, RegistryError> RegistryClient::send_store_update_response(std::string_view server, std::string_view token,
                                                                       const json::Value& response,
                                                                       std::shared_ptr<StreamCancel> cancel) {
  // As with window control, the id comes from the response, and `cancel` lets the owner end a send
  // that is still waiting.
  return call_void("POST", std::string(server) + "/api/device/store-updates/" + encode(request_id_of(response)), token,
                   response, &status_error, std::move(cancel));
}

Result<registry::WorkerInvokeReply, RegistryError> RegistryClient::invoke_worker(std::string_view server,
                                                                                std::string_view token,
                                                                                std::string_view app_id,
                                                                                const json::Value& request) {
  std::string url = std::string(server) + "/api/device/apps/" + encode(app_id) + "/worker";
  const std::string host = registry_host(url);
  // The 65 s bound each silence, not the whole call: a reply that keeps coming is read to its end.
  // A 404 keeps the server's own error through storage_error.
  QV_TRY_ASSIGN(auto body, call_body("POST", std::move(url), token, json::to_string(request), &storage_error,
                                     std::chrono::seconds(65)));
  return read_reply<registry::WorkerInvokeReply>(body, host);
}

namespace {
// The app-value route with the key split into percent-encoded segments.
Result<std::string, RegistryError> app_value_url(std::string_view server, std::string_view app_id, std::string_view key) {
  std::string base = trimmed(server), parse_error;
  switch (check_base(base, parse_error)) {
    case BaseFault::Parse: return Err(failure(FailureKind::Request, "앱 저장소 서버 주소가 올바르지 않습니다"));
    case BaseFault::Segments: return Err(failure(FailureKind::Request, "앱 저장소 주소를 만들 수 없습니다."));
    case BaseFault::None: break;
  }
  std::string url = base + "/api/device/app-values/" + encode(app_id);
  std::size_t start = 0;
  for (;;) {
    auto slash = key.find('/', start);
    // Key "a/b" gives "/a/b", and "a//b" keeps its empty middle segment. A ".." in the key is
    // written "%2E%2E", so the path stays below the app's own. An empty key still adds one "/".
    url += "/" + encode(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return url;
}
void add_workspace(std::string& url, const std::optional<std::string>& workspace) {
  // Only a missing workspace leaves the parameter out; an empty string is sent as "workspace_id=".
  if (workspace) add_query(url, "workspace_id", *workspace);
}
}  // namespace

Result<std::string, RegistryError> RegistryClient::list_app_values(std::string_view server, std::string_view token,
                                                                   std::string_view app_id) {
  // The answer goes back as raw text; its record is not checked here.
  return call_body("GET", trimmed(server) + "/api/device/app-values/" + encode(app_id), token, std::nullopt,
                   &app_value_error);
}

Result<std::string, RegistryError> RegistryClient::get_app_value(std::string_view server, std::string_view token,
                                                                 std::string_view app_id, std::string_view key,
                                                                 const std::optional<std::string>& workspace) {
  // An address fault ends the call before a request is made.
  QV_TRY_ASSIGN(auto url, app_value_url(server, app_id, key));
  add_workspace(url, workspace);
  return call_body("GET", std::move(url), token, std::nullopt, &app_value_error);
}

Result<std::string, RegistryError> RegistryClient::put_app_value(std::string_view server, std::string_view token,
                                                                 std::string_view app_id, std::string_view key,
                                                                 const json::Value& write) {
  // Takes no workspace for the query, unlike reading and deleting; whatever the server needs must
  // be in `write`.
  QV_TRY_ASSIGN(auto url, app_value_url(server, app_id, key));
  return call_body("PUT", std::move(url), token, json::to_string(write), &app_value_error);
}

Result<std::string, RegistryError> RegistryClient::delete_app_value(std::string_view server, std::string_view token,
                                                                    std::string_view app_id, std::string_view key,
                                                                    const std::optional<std::string>& workspace,
                                                                    const json::Value& reset) {
  QV_TRY_ASSIGN(auto url, app_value_url(server, app_id, key));
  add_workspace(url, workspace);
  // This DELETE carries a JSON body, which exchange() sends under the custom method name.
  return call_body("DELETE", std::move(url), token, json::to_string(reset), &app_value_error);
}

Result<std::string, RegistryError> RegistryClient::list_app_values_by_prefix(std::string_view server, std::string_view token,
                                                                             std::string_view app_id, std::string_view prefix,
                                                                             const std::optional<std::string>& workspace) {
  std::string url = trimmed(server) + "/api/device/app-values/" + encode(app_id);
  // The prefix makes the difference from list_app_values, which uses the same path. It is sent
  // even when empty and travels as one query value, so its slashes need no splitting.
  add_query(url, "prefix", prefix);
  add_workspace(url, workspace);
  return call_body("GET", std::move(url), token, std::nullopt, &app_value_error);
}

Result<std::string, RegistryError> RegistryClient::move_app_value(std::string_view server, std::string_view token,
                                                                  std::string_view app_id, const json::Value& move,
                                                                  const std::optional<std::string>& workspace) {
  std::string url = trimmed(server) + "/api/device/app-values/" + encode(app_id);
  add_workspace(url, workspace);
  // Uses storage_error, not app_value_error: a 404 on a move keeps the server's explanation
  // instead of becoming a plain NotFound.
  return call_body("POST", std::move(url), token, json::to_string(move), &storage_error);
}

namespace {
// Accepts the tab and 0x20 to 0x7e, so a value with UTF-8 text or a control character is refused.
// An empty value passes.
bool printable_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}
// Gives the first match, compared byte for byte, so callers pass the name in lower case. The
// pointer goes into the reply and lasts as long as its headers are unchanged.
const std::string* header_of(const HttpReply& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return &v;
  return nullptr;
}
}  // namespace

Result<AssetDownload, RegistryError> RegistryClient::download_asset(std::string_view server, std::string_view token,
                                                                    std::string_view asset_id, std::uint64_t version) {
  std::string url = trimmed(server) + "/api/device/assets/" + encode(asset_id) + "/" + std::to_string(version);
  const std::string host = registry_host(url);
  // One byte above the limit lets an asset of exactly the limit arrive without question. One byte
  // more arrives whole and fails the size check below; anything longer is cut. Both end in the
  // same message.
  QV_TRY_ASSIGN(auto reply, send_text("GET", std::move(url), token, std::nullopt, {}, kRegistryWait,
                                      kAssetDownloadLimit + 1));
  // Does not go through handle(): a 401 or 404 is a status failure here too, not Unauthorized or
  // NotFound.
  if (reply.status < 200 || reply.status >= 300) return Err(failure(FailureKind::Status, status_failure_text(reply.status, host)));
  const std::string* etag = header_of(reply, "etag");
  std::string_view tag = etag ? std::string_view(*etag) : std::string_view();
  while (!tag.empty() && tag.front() == '"') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == '"') tag.remove_suffix(1);
  // The tag must be a SHA-256 in hex, 64 digits once its quotes are gone. A weak tag fails:
  // W/"..." loses only its last quote and is left with 67 characters.
  const bool etag_ok = etag && printable_ascii(*etag) && tag.size() == 64 &&
                       std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (!etag_ok) return Err(failure(FailureKind::Read, "자산 해시가 없습니다"));
  // Has to come before the next check, because send_text also sets body_failure on a cut reply and
  // the size message would be lost.
  if (reply.cut) return Err(failure(FailureKind::Read, "자산 크기 또는 해시가 올바르지 않습니다"));
  if (reply.body_failure)
    return Err(failure(FailureKind::Read, "자산 응답을 읽지 못했습니다: " + *reply.body_failure + "; host=" + host));
  AssetDownload out;
  // A missing or unprintable type is no failure; the field keeps its default.
  if (const std::string* ct = header_of(reply, "content-type"); ct && printable_ascii(*ct)) out.content_type = *ct;
  bool length_ok = true;
  if (const std::string* cl = header_of(reply, "content-length"))
    length_ok = *cl == std::to_string(reply.body.size());
  // The hash comes last in the condition, so it is not computed for a body whose size is already
  // wrong.
  if (reply.body.size() > kAssetDownloadLimit || !length_ok || digest::sha256_hex(reply.body) != tag)
    return Err(failure(FailureKind::Read, "자산 크기 또는 해시가 올바르지 않습니다"));
  out.sha256 = std::string(tag);
  out.bytes = std::move(reply.body);
  return out;
}

Result<decl::AssetMeta, RegistryError> RegistryClient::upload_asset(std::string_view server, std::string_view token,
                                                                    const decl::AssetUpload& upload) {
  std::string url = trimmed(server) + "/api/device/assets";
  const std::string host = registry_host(url);
  // Allows 120 s of silence, as the server may answer only after it has taken in the whole asset.
  QV_TRY_ASSIGN(auto body, call_body("POST", std::move(url), token, codec::to_text(upload), &status_error,
                                     std::chrono::seconds(120)));
  QV_TRY_ASSIGN(auto reply, read_reply<decl::AssetUploadReply>(body, host));
  return std::move(reply.meta);
}

Result<std::string, RegistryError> RegistryClient::storage_request(std::string_view server, std::string_view token,
                                                                   std::string_view method, std::string_view app_id,
                                                                   std::string_view route,
                                                                   const std::optional<std::string>& workspace,
                                                                   const std::optional<std::string>& doc,
                                                                   const std::optional<json::Value>& body) {
  // Every "/"-separated piece of the route (entry ids among them) travels as one encoded segment.
  std::string url = std::string(server) + "/api/device/app-storage/" + encode(app_id);
  // Route "x/7" gives slash 1, then start 2 and slash 3, the route's size; start 4 ends the loop.
  // Since `start` may equal the size, an empty route adds one "/" and a route ending in "/" keeps
  // its empty last piece.
  for (std::size_t start = 0; start <= route.size();) {
    const auto slash = std::min(route.find('/', start), route.size());
    url += "/" + encode(route.substr(start, slash - start));
    start = slash + 1;
  }
  // Follows the path, since the first pair starts the query and segments added later would end up
  // inside it.
  add_workspace(url, workspace);
  if (doc) add_query(url, "doc", *doc);
  std::optional<std::string> text;
  if (body) text = json::to_string(*body);
  return call_body(method, std::move(url), token, std::move(text), &storage_error);
}

Result<std::string, RegistryError> RegistryClient::connection_request(std::string_view server, std::string_view token,
                                                                      std::string_view name, const json::Value& request) {
  // The name is encoded first, so the path is built around a single finished segment.
  std::string url = std::string(server) + connection_request_path(encode(name));
  return call_body("POST", std::move(url), token, json::to_string(request), &status_error, std::chrono::seconds(60));
}

Result<registry::PairStartReply, RegistryError> RegistryClient::pair_start(std::string_view server,
                                                                          const registry::PairStartRequest& request,
                                                                          std::shared_ptr<StreamCancel> cancel) {
  std::string url = std::string(server) + "/api/pair/start";
  const std::string host = registry_host(url);
  // The empty token leaves out the authorization header, since a device that is pairing has none
  // to show.
  QV_TRY_ASSIGN(auto body, call_body("POST", std::move(url), "", codec::to_text(request), &status_error, kRegistryWait,
                                     std::move(cancel)));
  return read_reply<registry::PairStartReply>(body, host);
}

Result<registry::PairPollReply, RegistryError> RegistryClient::pair_poll(std::string_view server,
                                                                        const registry::PairPollRequest& request,
                                                                        std::shared_ptr<StreamCancel> cancel) {
  std::string url = std::string(server) + "/api/pair/poll";
  const std::string host = registry_host(url);
  // One poll is one exchange; repeating it, and ending a waiting one through `cancel`, is up to
  // the caller.
  QV_TRY_ASSIGN(auto body, call_body("POST", std::move(url), "", codec::to_text(request), &status_error, kRegistryWait,
                                     std::move(cancel)));
  // The reply is a variant. Only an approval is looked at further below; the other answers go back
  // unchanged.
  QV_TRY_ASSIGN(auto reply, read_reply<registry::PairPollReply>(body, host));
  // The token goes back in the header of every later request: one that cannot (empty, or with a line
  // break or another control character) would leave a link that can never be used.
  if (const auto* approved = std::get_if<registry::PairApproved>(&reply);
      approved && (approved->token.empty() || !https::is_request_header_value("Bearer " + approved->token)))
    return Err(failure(FailureKind::Read, read_failure_text("the device token cannot be sent as a header", host)));
  return reply;
}

Result<registry::RegistryApp, RegistryError> RegistryClient::upload_app(std::string_view server, std::string_view token,
                                                                        const registry::DeviceUploadRequest& request) {
  std::string url = std::string(server) + "/api/device/apps";
  const std::string host = registry_host(url);
  // A refusal is read by status_error, so an explanation in the body is kept for a 400 only; a 409
  // or 500 gives just its status.
  QV_TRY_ASSIGN(auto body, call_body("POST", std::move(url), token, codec::to_text(request), &status_error));
  return read_reply<registry::RegistryApp>(body, host);
}

Result<void, RegistryError> RegistryClient::put_layout(std::string_view server, std::string_view token,
                                                       const json::Value& layout) {
  return call_void("PUT", std::string(server) + "/api/device/layout", token, layout, &status_error);
}

Result<void, RegistryError> RegistryClient::put_share(std::string_view server, std::string_view token,
                                                      std::string_view window_id, const json::Value& share) {
  return call_void("PUT", std::string(server) + "/api/device/shares/" + encode(window_id), token, share,
                   &status_error);
}

Result<void, RegistryError> RegistryClient::delete_share(std::string_view server, std::string_view token,
                                                         std::string_view window_id) {
  // Sends no body, and therefore no content type.
  return call_void("DELETE", std::string(server) + "/api/device/shares/" + encode(window_id), token, std::nullopt,
                   &status_error);
}

// Takes no handle from the pool: the stream has its own handle and thread for as long as it lives,
// so long-lived streams do not use up the idle ones.
Result<StreamedReply, std::string> RegistryClient::open_stream(const StreamRequest& request) {
  return open_http_stream(request);
}

namespace {
// The registration's failures become the catalogue error of their kind, the failure's text its detail.
RegistryError registration_error(RegistryError e) {
  // Unauthorized, NotFound and the server's own errors keep their meaning, so callers can still
  // react to a refused device during registration.
  if (e.variant != RegistryError::Variant::Failure) return e;
  switch (e.kind) {
    case FailureKind::Request: return server_error(err_conn_builtin_register_send_failed(e.message));
    case FailureKind::Status: return server_error(err_conn_builtin_register_status_failed(e.message));
    case FailureKind::Read: return server_error(err_conn_builtin_register_read_failed(e.message));
  }
  return e;
}
}  // namespace

// Works in two steps that must stay in this order: the built-in specs are posted first, and only
// if that did not fail is the event stream opened. Registration failures come back as catalogue
// errors of their own, while those of the stream stay plain failures, so the caller can tell which
// step went wrong.
Result<std::unique_ptr<LineReader>, RegistryError> RegistryClient::open_device_events(
    std::string_view server, std::string_view token, const json::Value& builtin_specs,
    const validation::Supported& supported, std::shared_ptr<StreamCancel> cancel) {
  {
    std::string url = std::string(server) + "/api/device/builtin-specs";
    const std::string host = registry_host(url);
    // `cancel` is copied here, not moved, because the stream below needs it too; a cancel thus
    // ends whichever step is running.
    auto reply = send_text("POST", std::move(url), token, json::to_string(builtin_specs), {}, kRegistryWait, kReplyBodyLimit,
                           cancel);
    if (!reply) return Err(registration_error(std::move(reply.error())));
    const std::uint16_t status = reply->status;
    if (status == 403) {
      std::cerr << "기본 앱 실행 선언은 서버의 주 계정 기기에서만 등록할 수 있습니다.\n";
    } else if (status != 404 && (status < 200 || status >= 300)) {
      auto handled = handle(*reply, host, &status_error);
      if (!handled) return Err(registration_error(std::move(handled.error())));
    }
  }
  StreamRequest request;
  request.method = "GET";
  request.url = std::string(server) + "/api/device/events";
  // Bounds the wait for the head and for each later read, so a quiet stream lasts only if
  // something arrives within every 45 s.
  request.read_wait = std::chrono::seconds(45);  // longer than the server's keep-alive period
  const std::string host = registry_host(request.url);
  request.headers.emplace_back("x-quorvellanta-registry", std::string(kRegistryProtocolRevision));
  request.headers.emplace_back("x-quorvellanta-supported", codec::to_text(supported));
  request.headers.emplace_back("authorization", "Bearer " + std::string(token));
  request.cancel = std::move(cancel);
  auto opened = open_stream(request);
  if (!opened) return Err(failure(FailureKind::Request, send_failure_text(opened.error(), host)));
  // A stream refused as too large is read like any other 413 (its body is small, and bounded here).
  if (opened->status == 413) return Err(too_large_error(read_streamed(*opened, 1024 * 1024), 0, host));
  if (opened->status < 200 || opened->status >= 300) {
    // The body of a refused stream is not read, so the verdict rests on the status alone: 401 is
    // Unauthorized, 404 NotFound and 503 a status failure.
    HttpReply empty;
    empty.status = opened->status;
    QV_TRY(handle(empty, host, &status_error));
  }
  // The reader takes over the stream; dropping the reader ends the exchange and joins its thread.
  return std::make_unique<LineReader>(std::move(opened->body));
}

Result<layout::LayoutChanges, RegistryError> RegistryClient::post_layout_changes(std::string_view server,
                                                                                 std::string_view token,
                                                                                 const layout::LayoutChanges& changes) {
  std::string url = std::string(server) + "/api/device/layout/changes";
  const std::string host = registry_host(url);
  // Calls send_text directly because call_body has no place for the extra header with the protocol
  // revision.
  QV_TRY_ASSIGN(auto reply, send_text("POST", std::move(url), token, codec::to_text(changes),
                                      {{"x-quorvellanta-registry", std::string(kRegistryProtocolRevision)}}));
  // Refusals come before a broken body, as in call_body, so a lost body does not hide the status.
  QV_TRY(handle(reply, host, &layout_changes_error));
  if (auto broken = broken_body(reply, host)) return Err(std::move(*broken));
  return read_reply<layout::LayoutChanges>(reply.body, host);
}

}  // namespace qv::core
