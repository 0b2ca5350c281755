/*
 * Receives the browser's redirect at the end of a login over a small HTTP server on the loopback
 * address. A bound listener is handed to wait_for_callback, which collects request bytes from
 * several connections at once and passes each finished request to read_callback_request. That
 * function decides on the page and the outcome from the bytes alone, without touching a socket.
 * The wait ends with the first request that yields an outcome, at the deadline, when stopped, or
 * on a listener or poll failure.
 */
#include "core/connections/login_callback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "contract/error/catalogue_gen.h"
#include "platform/text/utf8.h"
#include "platform/url/percent.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

// Gives the system's text with its number, on Linux for example "Address already in use (os error
// 98)".
std::string sys_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Texts of equal length are compared to the last byte, gathering differences in diff, so the time
// taken does not tell where the first mismatch lies. Returning from inside the loop would lose
// that.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// UTF-8 is repaired after decoding, because the percent escapes themselves can bring in invalid
// bytes.
std::string form_decode(std::string_view s) { return text::to_valid_utf8(url::percent_decode(s, true)); }

// Splits on & and = before decoding, so an escaped separator stays part of its value. Empty pieces
// are skipped, a name without = gets an empty value and the last duplicate wins: "a=1&&b&a=2"
// gives a as "2" and b as "".
std::map<std::string, std::string> form_pairs(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    out.insert_or_assign(std::move(name), std::move(value));
  }
  return out;
}

void write_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a browser that has already gone into an error return; otherwise SIGPIPE
    // could end the process.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    // An error or the send timeout gives up on the page only; the outcome was settled before
    // writing began.
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

CallbackListener& CallbackListener::operator=(CallbackListener&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak when overwritten. The other
    // listener is then set to -1 so that its destructor does not close the one taken over.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void CallbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<CallbackListener, std::string> CallbackListener::bind(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Err(sys_text(errno));
  // From here the listener owns the descriptor, so the error returns below close it. Their text is
  // built from errno before that close can change it.
  CallbackListener listener(fd);
  // A port of an earlier login still in TIME_WAIT can be bound again; two listeners never share one.
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Err(sys_text(errno));
  if (::listen(fd, 16) != 0) return Err(sys_text(errno));
  return listener;
}

// Tells the port actually bound, which is the only way to learn it after binding port 0.
Result<std::uint16_t, std::string> CallbackListener::port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (fd_ < 0) return Err(std::string("listener closed"));
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return Err(sys_text(errno));
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

// The message is placed in the page unchanged, so it must already be fit for HTML.
std::string callback_reply_text(int status, std::string_view message) {
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
  std::string body = "<!doctype html><html><meta charset=\"utf-8\"><body>";
  body += message;
  body += "</body></html>";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  // The length counts bytes, not characters: three Hangul syllables in UTF-8 count as 9.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

// Only the request line matters. "GET /callback?code=abc&state=xyz HTTP/1.1" with state "xyz"
// gives status 200 and the code "abc". The method is skipped without being checked, and a line
// without a target gets no answer.
CallbackAnswer read_callback_request(std::string_view raw, const std::string& state) {
  const std::string text = text::to_valid_utf8(raw);
  std::string_view line = text;
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  if (text.empty()) return {};
  // The method, then the target.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  while (i < line.size() && space(line[i])) ++i;
  while (i < line.size() && !space(line[i])) ++i;
  while (i < line.size() && space(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !space(line[i])) ++i;
  if (i == start) return {};
  // The parser is given an absolute address, so the loopback origin is put before the target.
  auto target = url::parse("http://127.0.0.1" + std::string(line.substr(start, i - start)));
  if (!target) return {};
  // Browsers also ask for things like an icon; those requests get a 404 and no outcome, so the
  // login goes on.
  if (target->pathname() != "/callback") return {404, "요청을 찾을 수 없습니다.", std::nullopt};
  const auto pairs = form_pairs(target->query ? *target->query : std::string());
  auto got_state = pairs.find("state");
  // The state is checked before error and code are read, so a request that does not carry this
  // login's state can neither finish nor fail it.
  if (got_state == pairs.end() || !same_text(got_state->second, state))
    return {400, "로그인을 확인할 수 없습니다.", std::nullopt};
  if (auto error = pairs.find("error"); error != pairs.end()) {
    // Only these two errors produce an outcome. Another error, such as "access_denied", gets its
    // page but leaves the wait running.
    if (error->second == "unauthorized_client" || error->second == "invalid_client")
      return {400, "로그인에 실패했습니다.", CallbackOutcome(CallbackClientRejected{})};
    return {400, "로그인에 실패했습니다.", std::nullopt};
  }
  auto code = pairs.find("code");
  if (code == pairs.end() || code->second.empty()) return {400, "로그인을 마치지 않았습니다.", std::nullopt};
  return {200, "로그인했습니다. 이 창을 닫아도 됩니다.", CallbackOutcome(CallbackCode{code->second})};
}

namespace {

// Answers one request to the loopback address: the login's outcome when it is the redirect that ends it;
// otherwise the request gets its page (or none) and the wait goes on.
std::optional<CallbackOutcome> answer_request(int fd, const std::string& raw, const std::string& state) {
  CallbackAnswer answer = read_callback_request(raw, state);
  if (answer.status != 0) write_all(fd, callback_reply_text(answer.status, answer.message));
  return std::move(answer.outcome);
}

// An accepted connection whose request line has not fully come yet.
struct Incoming {
  // Held by pointer because Socket closes in its destructor: moving an Incoming within the vector
  // must pass the descriptor on without closing it.
  std::unique_ptr<Socket> socket;
  std::string data;
};

constexpr std::size_t kRequestHead = 8192;  // what is read of a request: its first line is what counts
constexpr std::size_t kMostIncoming = 32;   // connections waited on at once; the oldest goes first

}  // namespace

Result<CallbackOutcome, CoreError> wait_for_callback(const CallbackListener& listener, const std::string& state,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const std::string& connection,
                                                      const std::function<bool()>& stopped) {
  using clock = std::chrono::steady_clock;
  // The accept loop below drains the listener until it would block. With a blocking listener, the
  // accept after the last connection would hang past the deadline.
  const int flags = ::fcntl(listener.fd(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
    return Err(err_conn_login_callback_invalid(connection));
  // Every accepted connection is waited on together with the listener until its request line has come
  // (or the deadline): one that is slow to send neither loses its request nor holds up the others.
  std::vector<Incoming> incoming;
  for (;;) {
    const auto now = clock::now();
    if (now >= deadline || (stopped && stopped())) return Err(err_conn_login_callback_timeout(connection));
    // Rounded up, so a remaining half millisecond waits 1 ms rather than spinning with a timeout
    // of 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    std::vector<pollfd> fds;
    fds.push_back(pollfd{listener.fd(), POLLIN, 0});
    for (const auto& in : incoming) fds.push_back(pollfd{in.socket->fd, POLLIN, 0});
    // Capped at one second so that stopped and the deadline are looked at again even when nothing
    // arrives.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Err(err_conn_login_callback_invalid(connection));
    }
    // Entry k belongs to fds[k + 1], as the listener holds slot 0. Going backwards keeps that
    // match when an entry is erased, because only entries already handled shift.
    for (std::size_t k = incoming.size(); k-- > 0;) {
      if ((fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Incoming& in = incoming[k];
      char buf[kRequestHead];
      const ssize_t n = ::recv(in.socket->fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      // The other side has sent all it will: what came is the whole request, line feed or not.
      const bool ended = n == 0;
      if (n < 0 || (ended && in.data.empty())) {
        incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      // No more than the head limit is kept: with 8000 bytes held and 500 arriving, 192 are added,
      // and the full buffer then counts as a finished request.
      if (n > 0)
        in.data.append(buf, static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(n),
                                                                            kRequestHead - in.data.size())));
      if (!ended && in.data.find('\n') == std::string::npos && in.data.size() < kRequestHead) continue;
      auto outcome = answer_request(in.socket->fd, in.data, state);
      incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(k));
      // Returning destroys the remaining entries, which closes their connections unanswered.
      if (outcome) return std::move(*outcome);
    }
    // New connections are taken only after the waiting ones are served, since adding or evicting
    // entries earlier would break their match with fds.
    if ((fds[0].revents & POLLIN) == 0) continue;
    for (;;) {
      const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
        return Err(err_conn_login_callback_invalid(connection));
      }
      std::unique_ptr<Socket> socket(new Socket{fd});
      // A page written back never waits long on a reader that does not read.
      timeval tv{2, 0};
      (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // Evicting the oldest closes its socket and makes room, so idle connections cannot keep the
      // browser's redirect out.
      if (incoming.size() >= kMostIncoming) incoming.erase(incoming.begin());
      incoming.push_back(Incoming{std::move(socket), {}});
    }
  }
}

}  // namespace qv::connections
