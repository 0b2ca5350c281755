/*
 * Runs single blocking HTTP exchanges for tests in two ways. Both fetch and fetch_until go through
 * perform, which sets up one curl handle, has on_header and on_body fill a Reply while
 * curl_easy_perform runs, and frees the handle before returning. By contrast, raw_exchange
 * bypasses curl and puts the given bytes on a socket unchanged, so malformed or unfinished
 * requests can be sent and the reply keeps its framing.
 */
#include "platform/http/tests/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::http::testing {

namespace {
struct Collect {
  Reply* reply;
  const std::function<bool(const std::string&)>* enough;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collect*>(user);
  c->reply->body.append(data, size * n);
  // Taking fewer bytes than offered makes curl stop with CURLE_WRITE_ERROR, which perform does not
  // report when enough was given. The piece is already appended, so the reply keeps it.
  if (c->enough && *c->enough && (*c->enough)(c->reply->body)) return 0;  // stop reading
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::string line(data, size * n);
  // A status line opens a new header block, so after an interim 100 Continue only the final
  // response's fields remain.
  if (line.rfind("HTTP/", 0) == 0) {
    reply->headers.clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    reply->headers.emplace_back(name, value);
  }
  return size * n;
}

Reply perform(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
              const std::optional<std::string>& body, const std::function<bool(const std::string&)>* enough) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Otherwise curl would wait for the body that Content-Length announces but a HEAD reply never
  // carries.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (body) {
    // Only the pointer is kept, so body must outlive the transfer; the explicit size lets it
    // contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  Collect collect{&reply, enough};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collect);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  // Tests fetch from several threads, so curl must not use signals for time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && enough)) reply.error = curl_easy_strerror(rc);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}
}  // namespace

// Expects a lower-case name and gives the first match when a field repeats.
std::optional<std::string> Reply::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return std::nullopt;
}

Reply fetch(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
            const std::optional<std::string>& body) {
  return perform(method, url, headers, body, nullptr);
}

Reply fetch_until(const std::string& url, const std::vector<std::string>& headers,
                  const std::function<bool(const std::string&)>& enough) {
  return perform("GET", url, headers, std::nullopt, &enough);
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "<connect failed>";
  }
  // Bounds each recv separately, not the whole exchange.
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // The server may refuse and close before taking everything; MSG_NOSIGNAL makes that an error
    // instead of a SIGPIPE, and any answer is still read below.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      out += "<no close>";
      break;
    }
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace qv::http::testing
