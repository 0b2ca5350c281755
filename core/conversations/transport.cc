/*
 * Makes authorized HTTP calls to the provider behind an OAuth connection and turns the answers
 * into JSON values or catalogue errors. A ConversationTransport is first resolved from a window or
 * a connection name and then handed to each call. provider_call_value goes through
 * provider_request, which checks path, write access and login, to attempt and HttpDoor::exchange,
 * where libcurl runs the transfer. An answer whose body was cut still comes back as an HttpAnswer,
 * so check_body_read has to run before its body is used. Copies of a transport share one HttpDoor,
 * whose stop flag ends running transfers and pending waits.
 */
#include "core/state/connection_services.h"
#include "core/conversations/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/path_safety.h"
#include "contract/conversations/records.h"
#include "core/state/core.h"
#include "platform/https/header_value.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/https/header_line.h"
#include "platform/https/transfer_pool.h"
#include "platform/text/hex.h"
#include "platform/url/percent.h"
#include "platform/url/url.h"

namespace qv::conv {

namespace {

std::mutex wait_mu;
PendingWait pending_wait;

PendingWait current_pending_wait() {
  std::lock_guard lock(wait_mu);
  return pending_wait;
}

// Handed to libcurl as a raw pointer for one curl_easy_perform. It points to exchange's local
// HttpAnswer, the same one on_header fills, so it must not outlive that call.
struct Sink {
  HttpAnswer* answer;
  std::size_t limit;
  const HttpDoor* door;
};

// Keeps at most `limit` bytes. With a limit of 10, 8 bytes held and 5 arriving, 2 are appended and
// too_long is set; a body of exactly 10 passes. Since the body never grows past the limit, the
// subtraction cannot wrap around.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  std::string& body = s->answer->body;
  if (body.size() + len > s->limit) {
    body.append(data, s->limit - body.size());
    s->answer->too_long = true;
    return 0;  // stop reading: the caller refuses the body
  }
  body.append(data, len);
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* answer = static_cast<HttpAnswer*>(user);
  std::string_view line(data, size * n);
  // One exchange can bring several header blocks, such as an interim 100 before the final answer.
  // Clearing at each status line keeps only the last block.
  if (https::is_status_line(line)) {
    answer->headers.clear();
    return size * n;
  }
  if (auto h = https::read_header_line(line)) answer->headers.emplace_back(std::move(h->name), std::move(h->value));
  return size * n;
}

// libcurl calls this repeatedly during a transfer, and a nonzero result aborts it. This is how
// HttpDoor::stop reaches an exchange already running in another thread.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const HttpDoor*>(user)->stopped() ? 1 : 0;
}

bool is_hex(char c) { return text::hex_digit_value(c) >= 0; }

// The standard text forms of a UUID: 32 digits, hyphenated, braced, or as a URN.
bool reads_as_uuid(std::string_view s) {
  // What follows the prefix is tested like a bare UUID, so 9 + 32 and 9 + 36 characters both pass.
  if (s.size() > 9 && (s.substr(0, 9) == "urn:uuid:" || s.substr(0, 9) == "URN:UUID:")) s.remove_prefix(9);
  else if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() == 32) return std::all_of(s.begin(), s.end(), is_hex);
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

// Lets a "/" be appended without doubling it: "/v1//" gives "/v1", and "/" gives an empty string.
std::string trimmed_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string request_url(const ConversationTransport& t, const std::string& path, const Query& query) {
  std::string url = t.connection.base_url + path;
  if (!query.empty()) {
    url += '?';
    qv::url::append_form_pairs(url, query);
  }
  return url;
}

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// None when the body is not an error envelope, for example an HTML page from a gateway; callers
// then judge by the status alone.
std::optional<ConversationErrorEnvelope> read_envelope(std::string_view body) {
  auto e = codec::from_text<ConversationErrorEnvelope>(body);
  if (!e) return std::nullopt;
  return std::move(*e);
}

// A missing store, a missing token and an empty token give the same error, while the store's own
// errors are passed on. Success implies that t.logins is not null, which the renewal in
// provider_request relies on.
Result<std::string, CoreError> token_or_error(const ConversationTransport& t) {
  if (!t.logins) return Err(err_conv_http_login_info_missing(t.connection.name));
  QV_TRY_ASSIGN(auto token, t.logins->login_access_token(t.connection.name, t.connection.scopes));
  if (!token || token->empty()) return Err(err_conv_http_login_info_missing(t.connection.name));
  return std::move(*token);
}

// Only an exchange that brought no answer becomes an error here; a 401 or 500 is returned as an
// answer for the caller to judge.
Result<HttpAnswer, CoreError> attempt(const ConversationTransport& t, std::string_view method, const std::string& url,
                                      const std::string& token, const std::optional<std::string>& body,
                                      std::size_t body_limit) {
  HttpCall call;
  call.method = std::string(method);
  call.url = url;
  call.headers.emplace_back("Authorization", "Bearer " + token);
  call.body = body;
  call.body_limit = body_limit;
  auto answer = t.http->exchange(call);
  if (!answer) return Err(err_conv_http_request_failed(provider_host_label(t.connection.base_url), answer.error()));
  return std::move(*answer);
}

}  // namespace

void set_pending_wait_for_tests(PendingWait wait) {
  std::lock_guard lock(wait_mu);
  pending_wait = wait;
}

https::TransferPool* HttpDoor::client() {
  // The first caller builds the pool while concurrent callers wait. pool_ and failure_ are written
  // only in this block, so they can be read without a lock once client() has returned.
  std::call_once(built_, [this] {
    auto made = https::TransferPool::create();
    if (made) pool_ = std::move(*made);
    else failure_ = std::move(made.error());
  });
  return pool_.get();
}

std::optional<std::string> HttpDoor::build_failure() {
  if (client()) return std::nullopt;
  return failure_;
}

// The early returns all come before a handle is held, so a taken handle leaves only through
// give_back. A return added in between would lose both the handle and the header list.
Result<HttpAnswer, HttpFailure> HttpDoor::exchange(const HttpCall& call) {
  if (stopped()) return Err(HttpFailure("the core is shutting down"));
  https::TransferPool* pool = client();
  if (!pool) return Err(HttpFailure(failure_));
  // The message gives the header's name but not its value, which may be the bearer token.
  for (const auto& [name, value] : call.headers)
    if (!https::is_request_header_value(value)) return Err(HttpFailure("invalid header value of " + name));
  CURL* curl = static_cast<CURL*>(pool->take());
  if (!curl) return Err(HttpFailure("the HTTP client could not be created"));
  HttpAnswer answer;
  Sink sink{&answer, call.body_limit, this};
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : call.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  if (call.body) headers = curl_slist_append(headers, "Content-Type: application/json");
  // An empty "Expect:" removes the header libcurl may add for larger bodies, so the body is sent
  // without waiting for a 100 answer.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (call.body) {
    // libcurl keeps this pointer and does not copy the bytes, so call.body has to stay alive until
    // the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps libcurl from using signals for its timeouts, which does not work reliably with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  https::set_connection_reuse(curl, call.method);
  // A redirect is returned as its 3xx status, so the bearer token is not carried on to another
  // address.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string turns proxies off, including those named in environment variables.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(call.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(this));
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Has to be read before give_back, after which another thread may take the handle. It stays 0
  // when no answer arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  pool->give_back(curl);
  answer.status = static_cast<std::uint16_t>(status);
  // A cut at the size limit is reported through too_long alone. Otherwise status 0 means that no
  // answer began and the call fails, while a 200 whose connection broke halfway is kept, with the
  // reason in read_error.
  if (rc != CURLE_OK) {
    if (answer.too_long) return answer;
    std::string text = curl_easy_strerror(rc);
    if (status == 0) return Err(HttpFailure(text));
    answer.read_error = text;  // the head came, the body did not
  }
  return answer;
}

// Entries that do not decode as a ConnectionInfo are passed over, and the first one with the name
// wins.
std::optional<registry::ConnectionInfo> find_connection(core::Core& core, std::string_view name) {
  for (const auto& entry : core.connections()) {
    auto info = codec::from_value<registry::ConnectionInfo>(entry);
    if (info && info->name == name) return std::move(*info);
  }
  return std::nullopt;
}

// `permission` is the id of a connection permission in the app definition, not a connection name;
// the permission in turn names the connection. The lookup uses the exact app version the window
// runs.
Result<ConversationTransport, CoreError> open_conversation_transport(core::Core& core, const TransportParts& parts,
                                                                     std::string_view window_id,
                                                                     std::string_view permission,
                                                                     std::string_view base_path) {
  // The window's app must declare the connection permission; its connection must exist and allow the
  // path of the provider's model list.
  struct Found {
    std::string connection;
  };
  // Only a copy of the connection's name leaves the callback, so no pointer into the state is used
  // after the read.
  auto found = core.store().read([&](const core::CoreState& s) -> Result<Found, CoreError> {
    const layout::AppWindow* w = nullptr;
    for (const auto& x : s.shared.windows)
      if (x.id == window_id) w = &x;
    if (!w) return Err(err_conv_context_window_not_found(window_id));
    for (const auto& v : s.shared.app_versions) {
      if (v.app_id != w->app_id || v.version != w->app_version) continue;
      for (const auto& p : v.definition.permissions) {
        const auto* c = std::get_if<def::ConnectionPermission>(&p);
        if (c && c->id == permission) return Found{c->connection};
      }
    }
    return Err(core_error_new("CONN_AUTHORIZE_PERMISSION_MISSING", ErrorCode::PermissionDenied,
                              "연결 권한 " + std::string(permission) +
                                  ": 앱 정의 permissions에 연결 권한으로 선언되지 않았습니다. 앱 정의 permissions에 선언하세요."));
  });
  QV_TRY(found);
  auto info = find_connection(core, found->connection);
  if (!info) return Err(err_conv_http_provider_unavailable(found->connection));
  // Base "/v1/" gives "/v1/models". A connection that does not allow this path is refused before
  // any request, and later paths are still checked one by one.
  const std::string probe = trimmed_base(base_path) + "/models";
  if (!provider_path_allowed(*info, probe)) return Err(err_conv_http_path_invalid(probe));
  if (info->kind != registry::ConnectionKind::Oauth) return Err(err_conv_context_provider_not_oauth());
  ConversationTransport t;
  // The name has to be copied before the next line moves it out of info.
  t.label = info->name;
  t.connection = std::move(*info);
  t.base_path = std::string(base_path);
  t.logins = parts.logins;
  t.profiler = parts.profiler;
  t.http = parts.http;
  return t;
}

// There is no app permission to consult here, so the connection itself has to be writable. This
// refuses early what provider_request would refuse at the first method other than GET.
Result<ConversationTransport, CoreError> restore_conversation_transport(core::Core& core, const TransportParts& parts,
                                                                        std::string_view name,
                                                                        std::string_view base_path) {
  auto info = find_connection(core, name);
  if (!info) return Err(err_conv_http_provider_unavailable(name));
  if (info->kind != registry::ConnectionKind::Oauth) return Err(err_conv_http_restore_connection_not_oauth(name));
  if (!info->writable) return Err(err_conv_http_restore_connection_not_writable(name));
  ConversationTransport t;
  t.connection = std::move(*info);
  t.label = std::string(name);
  t.base_path = std::string(base_path);
  t.logins = parts.logins;
  t.profiler = parts.profiler;
  t.http = parts.http;
  return t;
}

ConversationTransport with_transport_label(ConversationTransport t, std::string label) {
  t.label = std::move(label);
  return t;
}

Result<void, CoreError> ensure_provider_login(const ConversationTransport& t) {
  QV_TRY(token_or_error(t));
  return Ok();
}

std::string encode_segment(std::string_view segment) {
  return url::percent_encoded(segment, url::percent_sets::kFormSegment);
}

bool provider_path_allowed(const registry::ConnectionInfo& c, std::string_view path) {
  if (!validation::is_safe_request_path(path)) return false;
  // No encoded dot, slash or backslash either: a segment that held one stays refused.
  for (std::size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] != '%') continue;
    // Lowering the second digit treats %2F and %2f alike. In "/v1/a%2Fb", a is '2' and b becomes
    // 'f', so the path is refused; %2e, %5c and %00 are refused the same way.
    const char a = path[i + 1], b = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i + 2])));
    if ((a == '2' && (b == 'e' || b == 'f')) || (a == '5' && b == 'c') || (a == '0' && b == '0')) return false;
  }
  if (c.paths.empty()) return true;
  return std::any_of(c.paths.begin(), c.paths.end(), [&](const std::string& p) { return path.starts_with(p); });
}

// Returns a path without host, to which request_url later adds the base URL. A segment "a/b"
// becomes "a%2Fb", which the path check refuses, so a segment cannot add a level to the path.
Result<std::string, CoreError> conversation_request_url(const ConversationTransport& t,
                                                        const std::vector<std::string>& segments) {
  std::string path = trimmed_base(t.base_path);
  for (const auto& s : segments) {
    path += '/';
    path += encode_segment(s);
  }
  if (!provider_path_allowed(t.connection, path)) return Err(err_conv_http_path_invalid(path));
  return path;
}

std::string provider_host_label(std::string_view base_url) {
  auto u = url::parse(base_url);
  if (!u || !u->host) return "대화 제공자";
  std::string label = u->host_text();
  return label.empty() ? std::string("대화 제공자") : label;
}

// With base "/v1", a GET of "/v1/conversations/", a UUID and "/items" gives "GET
// /conversations/{id}/items". Calls that differ only in such ids therefore share one label.
std::string provider_call_label(const ConversationTransport& t, std::string_view method, std::string_view path) {
  const std::string base = trimmed_base(t.base_path);
  if (!base.empty() && path.starts_with(base)) path.remove_prefix(base.size());
  std::string out(method);
  out += ' ';
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    out += reads_as_uuid(piece) ? std::string_view("{id}") : piece;
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// provider_call_value takes `start` before provider_request, so the time includes the token lookup
// and any renewal with its second try. A body of 1536 bytes is shown as 1.5KB.
void record_provider_sample(const ConversationTransport& t, std::string_view label, std::uint16_t status,
                            std::size_t bytes, std::chrono::steady_clock::time_point start) {
  if (!t.profiler) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char kb[64];
  std::snprintf(kb, sizeof kb, "%.1f", static_cast<double>(bytes) / 1024.0);
  t.profiler->record_sample("network", label, "", "", ms, 0, 0,
                            "상태 " + std::to_string(status) + ", 응답 " + kb + "KB");
}

// The path, write access and client checks come first, so a call they refuse never asks for a
// token. A returned answer may have any status but 401, and its body may be incomplete.
Result<HttpAnswer, CoreError> provider_request(const ConversationTransport& t, std::string_view method,
                                               const std::string& path, const Query& query,
                                               const std::optional<json::Value>& body, std::size_t body_limit) {
  if (!provider_path_allowed(t.connection, path)) return Err(err_conv_http_path_invalid(path));
  if (method != "GET" && !t.connection.writable) return Err(err_conv_http_permission_denied(t.connection.name));
  if (!t.http) return Err(err_data_http_client_build_failed("no HTTP client"));
  if (auto failed = t.http->build_failure()) return Err(err_data_http_client_build_failed(*failed));
  QV_TRY_ASSIGN(std::string token, token_or_error(t));
  const std::string url = request_url(t, path, query);
  std::optional<std::string> text;
  // Serialized once, so the try after a renewal sends the same bytes.
  if (body) text = json::to_string(*body);
  QV_TRY_ASSIGN(HttpAnswer first, attempt(t, method, url, token, text, body_limit));
  if (first.status != 401) return first;
  QV_TRY_ASSIGN(auto renewed, t.logins->refresh_login(t.connection.name, token));
  if (!renewed || renewed->empty()) return Err(err_conv_http_login_refresh_failed(t.connection.name));
  QV_TRY_ASSIGN(HttpAnswer second, attempt(t, method, url, *renewed, text, body_limit));
  // A second 401 means the renewed token was refused too. That token is invalidated and the call
  // ends with an error, which limits it to one renewal and two exchanges.
  if (second.status != 401) return second;
  t.logins->logins_invalidate(t.connection.name, *renewed);
  return Err(err_conv_http_login_refresh_rejected(t.connection.name));
}

// exchange returns early for an oversized body and leaves read_error unset, so that case needs its
// own text.
Result<void, CoreError> check_body_read(const ConversationTransport& t, const HttpAnswer& answer) {
  const std::string host = provider_host_label(t.connection.base_url);
  if (answer.read_error) return Err(err_conv_http_response_read_failed(host, *answer.read_error));
  if (answer.too_long) return Err(err_conv_http_response_read_failed(host, "응답이 허용 크기보다 큽니다"));
  return Ok();
}

// The provider's message becomes the cause only when it is not blank, but its code is listed
// either way. Statuses without their own case, such as 429 or 503, end as the server error.
CoreError provider_status_error(const ConversationTransport& t, std::string_view body, std::uint16_t status) {
  auto envelope = read_envelope(body);
  std::string cause = "제공자가 추가 설명을 보내지 않았습니다";
  if (envelope && !blank(envelope->error.message)) cause = envelope->error.message;
  std::vector<std::string> lines = {"HTTP 상태: " + std::to_string(status),
                                    "호스트: " + provider_host_label(t.connection.base_url)};
  if (envelope) lines.push_back("provider_code=" + std::string(error_code_name(envelope->error.code)));
  const std::string& name = t.connection.name;
  switch (status) {
    case 400:
    case 413:
    case 422:
      return err_conv_http_status_invalid_request(name, cause, lines);
    case 401:
      return err_conv_http_status_login_required(name, cause, lines);
    case 403:
      return err_conv_http_status_forbidden(name, cause, lines);
    case 404:
      return err_conv_http_status_not_found(name, cause, lines);
    case 409:
      return err_conv_http_status_conflict(name, cause, lines);
    default:
      return err_conv_http_status_server(name, cause, lines);
  }
}

// A 2xx answer passes without a look at its body, so the caller still has to run check_body_read.
// For other statuses the body is checked first, so a cut error body is reported as a read failure.
Result<HttpAnswer, CoreError> require_provider_success(const ConversationTransport& t, HttpAnswer answer) {
  if (answer.status >= 200 && answer.status <= 299) return answer;
  QV_TRY(check_body_read(t, answer));
  return Err(provider_status_error(t, answer.body, answer.status));
}

// For JSON that does not fit the expected record; provider_call uses it after decoding. Text that
// is not JSON at all gets the same error kind in provider_call_value.
CoreError response_invalid(const ConversationTransport& t, const codec::ReadError& e) {
  return err_conv_http_response_invalid(t.connection.name, e.text());
}

Result<std::optional<json::Value>, CoreError> provider_call_value(const ConversationTransport& t,
                                                                   std::string_view method, const std::string& path,
                                                                   const Query& query,
                                                                   const std::optional<json::Value>& body,
                                                                   bool waiting) {
  const std::string label = provider_call_label(t, method, path);
  const auto first = std::chrono::steady_clock::now();
  // Copied once, so a change made during the loop affects only later calls.
  const PendingWait wait = current_pending_wait();
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    QV_TRY_ASSIGN(HttpAnswer answer, provider_request(t, method, path, query, body));
    if (answer.status == 404) {
      record_provider_sample(t, label, 404, answer.body.size(), start);
      return std::optional<json::Value>();
    }
    if (waiting && answer.status == 504) {
      QV_TRY(check_body_read(t, answer));
      record_provider_sample(t, label, 504, answer.body.size(), start);
      auto envelope = read_envelope(answer.body);
      // A gateway can answer 504 as well, so the status alone is no reason to wait; the envelope
      // must carry the Pending code.
      if (!envelope || envelope->error.code != ConversationErrorCode::Pending)
        return Err(provider_status_error(t, answer.body, 504));
      // The limit runs from the first request and is tested only after an answer. With 120 s and a
      // 1 s pause, a pending answer at 119.5 s leads to one more try, and one at 120.5 s ends the
      // call.
      if (std::chrono::steady_clock::now() - first >= wait.limit) return Err(err_conv_send_pending_timeout(t.label));
      if (t.http->stopped()) return Err(err_conv_send_pending_timeout(t.label));
      // A stop during the pause takes effect in the next round, where exchange refuses the call.
      // Each round sends the whole request again, body included.
      std::this_thread::sleep_for(wait.pause);
      continue;
    }
    QV_TRY_ASSIGN(answer, require_provider_success(t, std::move(answer)));
    QV_TRY(check_body_read(t, answer));
    record_provider_sample(t, label, answer.status, answer.body.size(), start);
    auto value = json::parse(answer.body);
    if (!value) return Err(err_conv_http_response_invalid(t.connection.name, value.error().message()));
    return std::optional<json::Value>(std::move(*value));
  }
}

}  // namespace qv::conv
