/*
 * Runs one HTTP exchange through libcurl and hands back the raw status, headers and body, or a
 * ClientError that says how it ended. send_pinned checks the request, builds the header list,
 * configures a fresh handle and blocks in curl_easy_perform. While that runs, libcurl calls the
 * callbacks here, which share one Exchange: they collect the reply, enforce the size cap, refuse
 * unlisted addresses and ask whether to stop. A callback can only abort with a generic code, so it
 * leaves a flag in the Exchange, and send_pinned reads the flags before the result code.
 */
#include "platform/https/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/https/header_value.h"

namespace qv::https {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 0x61. The neighbours
  // stay out, since '@' becomes 0x60 and '[' becomes 0x7B, just outside 'a'..'z'.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the terminating zero of its string, so a zero byte has to be excluded
  // separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

void global_init() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // global setup has finished before any caller goes on to create a handle.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

// State of one exchange, passed to the callbacks as their user pointer. It lives on send_pinned's
// stack and points at the caller's request, which works because the transfer ends before
// send_pinned returns.
struct Exchange {
  const PinnedRequest* request = nullptr;
  RawResponse response;
  bool too_large = false;
  bool refused_address = false;
  bool stopped = false;
  int socket_error = 0;  // why the last socket could not be made (errno), or 0
};

// The HTTP library calls this often while data flows and about once a second while the peer is silent.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (!ex->request->stopped || !ex->request->stopped()) return 0;
  ex->stopped = true;
  return 1;  // aborts the transfer
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const uint64_t limit = ex->request->max_response_bytes;
  // The cap is tested before the chunk is stored. With a limit of 10 and 8 bytes held, a chunk of
  // 2 is kept and a chunk of 3 ends the transfer. A limit of 0 refuses the first body byte.
  if (ex->response.body.size() + n > limit) {
    ex->too_large = true;
    return 0;  // aborts the transfer: nothing past the limit is kept
  }
  ex->response.body.append(data, n);
  return n;
}

// Called once per header line. It returns the full n even for lines it ignores, because libcurl
// takes a different count as an error and aborts. Repeated headers stay separate entries, in
// arrival order and with the name's case as received.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    ex->response.headers.clear();  // a new response head (after 1xx)
    return n;
  }
  if (line.empty()) return n;
  // After "X: a", a folded line "  b" turns the stored value into "a b". A folded line with no
  // header before it is dropped.
  if (line[0] == ' ' || line[0] == '\t') {  // obsolete line folding continues the previous value
    if (!ex->response.headers.empty()) {
      size_t b = line.find_first_not_of(" \t");
      ex->response.headers.back().second += " ";
      ex->response.headers.back().second += line.substr(b);
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  ex->response.headers.emplace_back(std::string(name), std::string(value));
  return n;
}

// Every socket the client opens is checked against the pinned addresses.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* ex = static_cast<Exchange*>(user);
  IpAddress a;
  if (address->family == AF_INET) {
    // Both sides hold the address in network byte order, so the bytes are copied unswapped. The
    // remaining twelve stay zero, as in a parsed IPv4 address, which the comparison below relies
    // on because it covers all sixteen bytes and the v6 flag.
    std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, 4);
  } else if (address->family == AF_INET6) {
    a.v6 = true;
    std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr, 16);
  } else {
    ex->refused_address = true;
    return CURL_SOCKET_BAD;
  }
  bool allowed = false;
  for (const IpAddress& p : ex->request->addresses) allowed = allowed || p == a;
  if (!allowed) {
    // The flag stays set for the rest of the exchange, so send_pinned reports a failure even if
    // libcurl goes on to connect to another address.
    ex->refused_address = true;
    return CURL_SOCKET_BAD;
  }
  const curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  // Overwritten on each attempt: a socket that opens after a failed one resets the error to 0, so
  // only the last attempt counts.
  ex->socket_error = fd == CURL_SOCKET_BAD ? errno : 0;
  return fd;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<void, std::string> check_request_header(std::string_view name, std::string_view value) {
  if (name.empty()) return Err(std::string("invalid HTTP header name: empty"));
  for (char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return Err("invalid HTTP header name: " + std::string(name));
  }
  if (!is_request_header_value(value)) return Err("invalid HTTP header value for " + std::string(name));
  // Header names ignore case, so the refusal compares the lowered name: "HOST" and "Host" are both
  // caught.
  const std::string n = lowered(name);
  if (n == "host" || n == "content-length" || n == "transfer-encoding" || n == "connection") {
    return Err("HTTP header not allowed: " + n);
  }
  return Ok();
}

// Ends in one of two ways: a RawResponse for any completed exchange, or a ClientError. Problems
// found in the request itself use failed, while a handle, list or option that could not be set up
// uses not_made, which also sets not_started.
qv::Result<RawResponse, ClientError> send_pinned(const PinnedRequest& request) {
  global_init();
  auto failed = [](std::string text) { return qv::Err(ClientError{ClientError::Kind::kFailed, std::move(text)}); };
  auto not_made = [](std::string text) {
    ClientError e{ClientError::Kind::kFailed, std::move(text)};
    e.not_started = true;
    return qv::Err(std::move(e));
  };
  if (request.addresses.empty()) return failed("no address to connect to");

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  bool has_user_agent = false, has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (auto checked = check_request_header(name, value); !checked) return failed(std::move(checked.error()));
    if (lowered(name) == "user-agent") has_user_agent = true;
    if (lowered(name) == "content-type") has_content_type = true;
    // "Name;" is how curl sends a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (next == nullptr) return not_made("out of memory");
    // curl_slist_append returns the head of the list, which is the pointer already held once the
    // list is non-empty. Ownership is released first because a plain reset would free the list
    // that was just extended. When the append fails, header_list still owns the old list and frees
    // it on return.
    header_list.release();
    header_list.reset(next);
  }
  // A body goes out with the type the request names, or with none: the library would call it a form.
  if (request.body && !has_content_type) {
    // A name with a colon and nothing after it tells libcurl to leave out its own header, unlike
    // "Name;", which sends an empty one.
    curl_slist* next = curl_slist_append(header_list.get(), "Content-Type:");
    if (next == nullptr) return not_made("out of memory");
    header_list.release();
    header_list.reset(next);
  }
  {
    // Removes the "Expect: 100-continue" libcurl may add for a body, so the body is not held back
    // waiting for an interim reply.
    curl_slist* next = curl_slist_append(header_list.get(), "Expect:");
    if (next == nullptr) return not_made("out of memory");
    header_list.release();
    header_list.reset(next);
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return not_made("failed to create the HTTP client");
  CURL* h = curl.get();
  Exchange ex;
  ex.request = &request;
  char error_buffer[CURL_ERROR_SIZE] = {0};

  std::string pin = request.host + ":" + std::to_string(request.port) + ":";
  for (size_t i = 0; i < request.addresses.size(); ++i) {
    if (i > 0) pin += ",";
    const IpAddress& a = request.addresses[i];
    pin += a.v6 ? "[" + a.text() + "]" : a.text();
  }
  // An IP-literal host has no name to pin: the open-socket check alone holds the connection to it.
  std::unique_ptr<curl_slist, SlistDeleter> resolve(parse_ip(request.host) ? nullptr
                                                                           : curl_slist_append(nullptr, pin.c_str()));

  bool ok = true;
  // After the first option that fails, the remaining ones are skipped and ok stays false, so the
  // single test before the transfer covers them all.
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  // Only the chosen scheme is enabled, so a URL with the other one fails instead of being fetched.
  const char* protocol = request.plain_http ? "http" : "https";
  set(CURLOPT_PROTOCOLS_STR, protocol);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocol);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  if (resolve) set(CURLOPT_RESOLVE, resolve.get());
  set(CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  set(CURLOPT_OPENSOCKETDATA, &ex);
  set(CURLOPT_TIMEOUT_MS, request.timeout_ms);
  if (request.connect_timeout_ms > 0) set(CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) set(CURLOPT_CAINFO, request.ca_file.c_str());
  set(CURLOPT_ERRORBUFFER, error_buffer);
  // A reply that declares a length past the cap ends before its body: waiting for bytes that would be
  // refused anyway (or never come) would only run the exchange into its time limit.
  if (request.max_response_bytes > 0 &&
      request.max_response_bytes <= static_cast<uint64_t>(std::numeric_limits<curl_off_t>::max()))
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &ex);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &ex);
  set(CURLOPT_HTTPHEADER, header_list.get());
  // libcurl leaves progress calls off by default; they are switched on only when there is a
  // function to ask.
  if (request.stopped) {
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &ex);
    set(CURLOPT_NOPROGRESS, 0L);
  }
  set(CURLOPT_ACCEPT_ENCODING, nullptr);
  if (!has_user_agent && !request.user_agent.empty()) set(CURLOPT_USERAGENT, request.user_agent.c_str());
  // Methods are compared exactly as written, so "get" is refused.
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH" ||
             request.method == "DELETE") {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    return failed("unsupported HTTP method: " + request.method);
  }
  // POSTFIELDS is not copied, so the request's body must stay alive through the transfer. The size
  // is set explicitly so that zero bytes in the body do not cut it short. Setting a body turns the
  // request into a POST, and the custom method puts the requested verb back.
  if (request.body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    set(CURLOPT_POSTFIELDS, request.body->data());
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!ok) return not_made("failed to configure the HTTP client");

  CURLcode rc = curl_easy_perform(h);
  // A reply can exceed the cap in two ways: a declared length stops it with
  // CURLE_FILESIZE_EXCEEDED, and a body without one is stopped by on_body, which sets too_large.
  if (ex.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return qv::Err(ClientError{ClientError::Kind::kTooLarge, "response too large"});
  if (ex.refused_address) return failed("connection to an address that was not checked refused");
  if (ex.stopped) {
    ClientError stopped{ClientError::Kind::kFailed, "the exchange was stopped"};
    stopped.stopped = true;
    return qv::Err(std::move(stopped));
  }
  if (rc != CURLE_OK) {
    std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    // The library only says it could not connect; a socket that could not be made says what ran short.
    if (ex.socket_error != 0) text = "could not open a socket: " + std::string(std::strerror(ex.socket_error));
    // The response code stays 0 until a status line has been read, so a non-zero value on failure
    // means the reply had begun. A timeout in mid-body gives both timed_out and head_received.
    long head = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &head);
    ClientError e{ClientError::Kind::kFailed, std::move(text), rc == CURLE_OPERATION_TIMEDOUT, head != 0};
    // Out of descriptors or memory before any connection was made: the machine is short, not the network.
    const int se = ex.socket_error;
    e.not_started = se == EMFILE || se == ENFILE || se == ENOMEM || se == ENOBUFS;
    return qv::Err(std::move(e));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A 404 or 500 also arrives here as a success, since libcurl is not asked to fail on error
  // statuses; judging the status is left to the caller.
  ex.response.status = static_cast<uint16_t>(status);
  return std::move(ex.response);
}

}  // namespace qv::https
