#include "core/realtime/realtime_stream.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <thread>

#include "contract/error/catalogue_gen.h"
#include "platform/https/ip_address.h"
#include "platform/https/rate_limit.h"
#include "platform/url/url.h"

namespace qv::realtime {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kOpenLimit = std::chrono::seconds(10);
constexpr auto kCloseLimit = std::chrono::seconds(1);
constexpr std::string_view kCauseConnect = "네트워크 연결을 열 수 없음";
constexpr std::string_view kCauseReceive = "수신 연결이 끊김";
constexpr std::string_view kCauseSend = "전송 연결이 끊김";

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A header value the request may carry: no control byte other than the tab, no DEL.
bool header_value_ok(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

// The connection thread's event loop: one io_context, woken from other threads by the connection's
// waker (a posted empty handler), so that a stop, a queued command or room in the buffer is seen at once.
class Loop {
 public:
  explicit Loop(RealtimeConnection& c) : c(c) {
    c.set_waker([this] { net::post(ioc, [] {}); });
  }
  ~Loop() { c.set_waker(nullptr); }

  enum class Wait : std::uint8_t { Done, Stopped, TimedOut };
  // Runs handlers until one sets `done`, the stop comes (when watched) or the deadline passes.
  Wait until(const bool& done, std::optional<Clock::time_point> deadline, bool watch_stop) {
    for (;;) {
      if (done) return Wait::Done;
      if (watch_stop && c.stop_requested()) return Wait::Stopped;
      if (deadline) {
        const auto now = Clock::now();
        if (now >= *deadline) return Wait::TimedOut;
        ioc.run_one_for(*deadline - now);
      } else {
        ioc.run_one();
      }
    }
  }
  // Runs handlers until `done`, whatever else happens (after the socket was closed, to let its
  // operations end before their state goes).
  void drain(const bool& done) {
    while (!done) ioc.run_one();
  }

  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> guard = net::make_work_guard(ioc);
  RealtimeConnection& c;
};

// One blocking call of the stored logins on a thread of its own, so that a stop need not wait for it.
// The thread is joined when the task ends.
struct LoginCall {
  bool done = false;
  runtime::LoginTokenReply reply = std::optional<std::string>();
};

class Task {
 public:
  explicit Task(StreamStart start) : s_(std::move(start)), c_(*s_.connection), loop_(c_) {}
  ~Task() {
    for (auto& t : login_threads_) t.join();
  }

  void run();

 private:
  struct Handshake {
    enum class Kind : std::uint8_t { Opened, Status, Failed } kind = Kind::Failed;
    unsigned status = 0;
    https::HeaderList headers;
  };

  // Runs `call` on a login thread; none when the stop came first.
  template <class F>
  std::optional<runtime::LoginTokenReply> login(F call) {
    auto state = std::make_shared<LoginCall>();
    login_threads_.emplace_back([this, state, call = std::move(call)]() mutable {
      runtime::LoginTokenReply r = call();
      net::post(loop_.ioc, [state, r = std::move(r)]() mutable {
        state->reply = std::move(r);
        state->done = true;
      });
    });
    if (loop_.until(state->done, std::nullopt, true) == Loop::Wait::Stopped) return std::nullopt;
    return std::move(state->reply);
  }

  void answer(OpenResult r) {
    if (answered_) return;
    answered_ = true;
    s_.open_result.set_value(std::move(r));
  }

  Result<std::vector<tcp::endpoint>, CoreError> endpoints(const SocketAddress& a);
  template <class Ws>
  std::optional<Handshake> attempt(Ws& ws, const SocketAddress& a, const std::vector<tcp::endpoint>& eps,
                                   const std::string& auth, const std::string& protocols);
  template <class Ws>
  void relay(Ws& ws);
  template <class Ws>
  std::optional<Handshake> connect_and_relay(const SocketAddress& a, const std::vector<tcp::endpoint>& eps,
                                             const std::string& auth, const std::string& protocols);

  StreamStart s_;
  RealtimeConnection& c_;
  Loop loop_;
  std::vector<std::thread> login_threads_;
  bool answered_ = false;
  std::unique_ptr<ssl::context> tls_;
};

Result<std::vector<tcp::endpoint>, CoreError> Task::endpoints(const SocketAddress& a) {
  const std::string& name = c_.connection.name;
  std::vector<https::IpAddress> addresses;
  if (auto ip = https::parse_ip(a.host)) {
    addresses.push_back(*ip);
  } else {
    auto resolved = s_.seam && s_.seam->resolver ? s_.seam->resolver(a.host, a.port) : https::system_resolve(a.host, a.port);
    if (!resolved) return Err(err_conn_realtime_open_unreachable(name, kCauseConnect));
    addresses = std::move(resolved).value();
  }
  auto is_public = [&](const https::IpAddress& ip) {
    return s_.seam && s_.seam->is_public ? s_.seam->is_public(ip) : https::is_public_ip(ip);
  };
  https::PublicHttpError refused{https::PublicHttpError::Kind::kNonPublicAddress, {}};
  if (addresses.empty()) return Err(err_conn_realtime_open_rejected(name, refused.message()));
  std::vector<tcp::endpoint> out;
  for (const https::IpAddress& ip : addresses) {
    if (!is_public(ip)) return Err(err_conn_realtime_open_rejected(name, refused.message()));
    boost::system::error_code ec;
    auto address = net::ip::make_address(ip.text(), ec);
    if (ec) return Err(err_conn_realtime_open_unreachable(name, kCauseConnect));
    out.emplace_back(address, a.port);
  }
  return out;
}

template <class Ws>
std::optional<Task::Handshake> Task::attempt(Ws& ws, const SocketAddress& a, const std::vector<tcp::endpoint>& eps,
                                             const std::string& auth, const std::string& protocols) {
  const auto deadline = Clock::now() + kOpenLimit;
  auto& tcp_layer = beast::get_lowest_layer(ws);
  bool done = false;
  beast::error_code ec;
  auto give_up = [&](Loop::Wait w) -> std::optional<Handshake> {
    tcp_layer.close();
    loop_.drain(done);
    if (w == Loop::Wait::Stopped) {
      answer(Err(err_conn_realtime_session_stale()));
    } else {
      answer(Err(err_conn_realtime_open_timeout(c_.connection.name)));
    }
    return std::nullopt;
  };
  tcp_layer.async_connect(eps, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  if (auto w = loop_.until(done, deadline, true); w != Loop::Wait::Done) return give_up(w);
  if (ec) return Handshake{};
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto& tls = ws.next_layer();
    if (!https::parse_ip(a.host)) SSL_set_tlsext_host_name(tls.native_handle(), a.host.c_str());
    tls.set_verify_callback(ssl::host_name_verification(a.host));
    done = false;
    tls.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    if (auto w = loop_.until(done, deadline, true); w != Loop::Wait::Done) return give_up(w);
    if (ec) return Handshake{};
  }
  ws.set_option(websocket::stream_base::decorator([auth, protocols](websocket::request_type& req) {
    req.set(http::field::user_agent, https::kUserAgent);
    req.set(http::field::authorization, auth);
    if (!protocols.empty()) req.set(http::field::sec_websocket_protocol, protocols);
  }));
  ws.read_message_max(kByteLimit);
  ws.auto_fragment(false);
  websocket::response_type res;
  done = false;
  ws.async_handshake(res, a.host_header, a.target, [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  if (auto w = loop_.until(done, deadline, true); w != Loop::Wait::Done) return give_up(w);
  Handshake out;
  if (ec == websocket::error::upgrade_declined) {
    out.kind = Handshake::Kind::Status;
    out.status = res.result_int();
    for (const auto& field : res) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return out;
  }
  if (ec) return out;
  out.kind = Handshake::Kind::Opened;
  for (const auto& field : res) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return out;
}

template <class Ws>
std::optional<Task::Handshake> Task::connect_and_relay(const SocketAddress& a, const std::vector<tcp::endpoint>& eps,
                                                       const std::string& auth, const std::string& protocols) {
  auto make = [&]() -> std::unique_ptr<Ws> {
    if constexpr (std::is_same_v<Ws, TlsWs>) {
      if (!tls_) {
        tls_ = std::make_unique<ssl::context>(ssl::context::tls_client);
        tls_->set_verify_mode(ssl::verify_peer);
        boost::system::error_code ec;
        if (s_.seam && !s_.seam->ca_file.empty()) tls_->load_verify_file(s_.seam->ca_file, ec);
        else tls_->set_default_verify_paths(ec);
      }
      return std::make_unique<Ws>(loop_.ioc, *tls_);
    } else {
      return std::make_unique<Ws>(loop_.ioc);
    }
  };
  auto ws = make();
  auto h = attempt(*ws, a, eps, auth, protocols);
  if (!h || h->kind != Handshake::Kind::Opened) return h;
  // The accepted subprotocol, when it is visible text.
  std::optional<std::string> protocol;
  if (const std::string* p = https::find_header(h->headers, "sec-websocket-protocol"); p && https::is_visible_header_value(*p)) {
    protocol = *p;
  }
  if (s_.gates) s_.gates->record_success(c_.connection.name);
  answer(std::move(protocol));
  relay(*ws);
  return h;
}

template <class Ws>
void Task::relay(Ws& ws) {
  RealtimeConnection& c = c_;
  const std::string& name = c.connection.name;
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = kCloseLimit;  // the closing handshake
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws.set_option(limits);
  ws.write_buffer_bytes(64 * 1024);

  beast::flat_buffer buffer;
  bool reading = false, read_done = false, read_text = false;
  beast::error_code read_ec;
  bool writing = false, write_done = false;
  beast::error_code write_ec;
  std::string out;
  std::optional<RealtimeItem> waiting;

  // Closes the socket and lets the operations still running end before their state goes.
  auto finish = [&] {
    beast::get_lowest_layer(ws).close();
    if (reading) loop_.drain(read_done);
    if (writing) loop_.drain(write_done);
  };
  // The closing handshake of this side, within a second and not watching for the stop: was it clean,
  // and the code and reason the server answered with, if it gave a code.
  auto close_socket = [&](const websocket::close_reason& frame) {
    bool done = false;
    beast::error_code ec;
    ws.async_close(frame, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    const bool in_time = loop_.until(done, Clock::now() + kCloseLimit, false) == Loop::Wait::Done;
    const bool clean = in_time && (!ec || ec == websocket::error::closed || ec == net::error::eof);
    std::optional<websocket::close_reason> answered;
    if (clean && ws.reason().code != websocket::close_code::none) answered = ws.reason();
    finish();
    if (!done) loop_.drain(done);
    return std::make_pair(clean, answered);
  };

  for (;;) {
    if (c.stop_requested()) {
      close_socket(websocket::close_reason{});
      return;
    }
    if (read_done) {
      read_done = false;
      reading = false;
      if (!read_ec) {
        RealtimeItem m;
        m.kind = read_text ? RealtimeItem::Kind::Text : RealtimeItem::Kind::Binary;
        m.data = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        waiting = std::move(m);
      } else if (read_ec == websocket::error::closed) {
        // The server's Close: the client answered it and the connection is down.
        const auto& r = ws.reason();
        RealtimeTerminal t;
        t.code = r.code == websocket::close_code::none ? 1000 : static_cast<std::uint16_t>(r.code);
        t.reason = std::string(r.reason.data(), r.reason.size());
        t.was_clean = true;
        finish();
        c.push_terminal(std::move(t));
        return;
      } else {
        RealtimeTerminal t;
        t.was_clean = false;
        if (read_ec == websocket::error::message_too_big) {
          t.code = 1009;
          t.error = err_conn_realtime_message_too_large(name);
        } else {
          t.code = 1006;
          t.error = err_conn_realtime_stream_failed(name, kCauseReceive);
        }
        finish();
        c.push_terminal(std::move(t));
        return;
      }
    }
    if (write_done) {
      write_done = false;
      writing = false;
      c.message_written(out.size());
      if (write_ec) {
        RealtimeTerminal t;
        t.code = 1006;
        t.error = err_conn_realtime_stream_failed(name, kCauseSend);
        finish();
        c.push_terminal(std::move(t));
        return;
      }
    }
    if (waiting && c.admit(*waiting)) waiting.reset();
    if (!reading && !waiting && c.has_room()) {
      reading = true;
      ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
        read_ec = e;
        read_text = ws.got_text();
        read_done = true;
      });
    }
    if (!writing) {
      if (auto cmd = c.next_command()) {
        if (cmd->kind == RealtimeCommand::Kind::Close) {
          websocket::close_reason frame;
          if (cmd->code) {
            frame.code = *cmd->code;
            frame.reason = cmd->reason;
          }
          auto [clean, answered] = close_socket(frame);
          RealtimeTerminal t;
          t.was_clean = clean;
          if (answered) {
            t.code = static_cast<std::uint16_t>(answered->code);
            t.reason = std::string(answered->reason.data(), answered->reason.size());
          } else {
            t.code = cmd->code.value_or(1000);
            t.reason = cmd->reason;
          }
          c.push_terminal(std::move(t));
          return;
        }
        writing = true;
        out = std::move(cmd->data);
        ws.text(cmd->kind == RealtimeCommand::Kind::Text);
        ws.async_write(net::buffer(out), [&](beast::error_code e, std::size_t) {
          write_ec = e;
          write_done = true;
        });
      }
    }
    loop_.ioc.run_one();
  }
}

void Task::run() {
  const std::string& name = c_.connection.name;
  const std::optional<std::string> scopes = c_.connection.scopes;
  auto logins = s_.logins;
  if (!logins) return answer(Err(err_conn_realtime_login_required(name)));
  // 1. The token, for the scopes the connection asks for.
  auto token_reply = login([logins, name, scopes] { return logins->login_access_token(name, scopes); });
  if (!token_reply) return answer(Err(err_conn_realtime_session_stale()));
  if (!*token_reply) return answer(Err(std::move(token_reply)->error()));
  if (!**token_reply || (**token_reply)->empty()) return answer(Err(err_conn_realtime_login_required(name)));
  std::string token = ***token_reply;
  // 2. The address.
  auto address = socket_address(c_.connection.base_url, s_.path);
  if (!address) return answer(Err(err_conn_realtime_open_rejected(name, std::nullopt)));
  std::string protocols;
  for (const auto& p : s_.protocols) {
    if (!protocols.empty()) protocols += ", ";
    protocols += p;
  }
  if (!header_value_ok(protocols)) return answer(Err(err_conn_realtime_open_rejected(name, std::nullopt)));
  auto eps = endpoints(*address);
  if (!eps) return answer(Err(std::move(eps).error()));
  for (int attempt_no = 0; attempt_no < 2; ++attempt_no) {
    // 3. The request's token.
    const std::string auth = "Bearer " + token;
    if (!header_value_ok(auth)) return answer(Err(err_conn_realtime_login_required(name)));
    // 4. The handshake (and, once open, the whole connection).
    auto h = address->tls ? connect_and_relay<TlsWs>(*address, *eps, auth, protocols)
                          : connect_and_relay<PlainWs>(*address, *eps, auth, protocols);
    if (!h || h->kind == Handshake::Kind::Opened) return;  // answered already
    if (h->kind == Handshake::Kind::Failed) return answer(Err(err_conn_realtime_open_unreachable(name, kCauseConnect)));
    // 5. An HTTP status instead of the switch.
    if (auto hint = https::read_rate_limit_headers(static_cast<std::uint16_t>(h->status), h->headers)) {
      std::uint64_t secs = 1;
      if (s_.gates) {
        const auto until = s_.gates->record_failure(name, hint->retry_after_secs);
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - s_.gates->now()).count();
        secs = static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0)) + 1;
      }
      return answer(Err(err_conn_realtime_open_rate_limited(name, secs)));
    }
    if (h->status != 401) return answer(Err(err_conn_realtime_open_rejected(name, "HTTP " + std::to_string(h->status))));
    if (attempt_no == 0) {
      // 6. One refresh after the first refusal.
      auto refreshed = login([logins, name, token] { return logins->refresh_login(name, token); });
      if (!refreshed) return answer(Err(err_conn_realtime_session_stale()));
      if (!*refreshed) return answer(Err(std::move(refreshed)->error()));
      if (!**refreshed || (**refreshed)->empty()) return answer(Err(err_conn_realtime_login_required(name)));
      token = ***refreshed;
      continue;
    }
    // 7. The refreshed token was refused too: the stored tokens go.
    auto dropped = login([logins, name, token]() -> runtime::LoginTokenReply {
      logins->logins_invalidate(name, token);
      return std::optional<std::string>();
    });
    if (!dropped) return answer(Err(err_conn_realtime_session_stale()));
    return answer(Err(err_conn_realtime_login_required(name)));
  }
}

}  // namespace

std::optional<SocketAddress> socket_address(std::string_view base_url, std::string_view path) {
  std::string text(base_url);
  text += path;
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  const url::Url& u = *parsed;
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  if (!u.host || u.host->kind == url::HostKind::kEmpty || u.host->kind == url::HostKind::kOpaque) return std::nullopt;
  SocketAddress a;
  a.tls = u.scheme == "https";
  a.host = u.hostname();
  if (!a.host.empty() && a.host.front() == '[') a.host = a.host.substr(1, a.host.size() - 2);
  a.port = u.port ? *u.port : static_cast<std::uint16_t>(a.tls ? 443 : 80);
  a.host_header = u.host_text();
  a.target = u.pathname() + u.search();
  if (a.target.empty()) a.target = "/";
  return a;
}

void realtime_stream_task(StreamStart start) {
  auto connection = start.connection;
  {
    Task task(std::move(start));
    task.run();
  }
  // Later sends and closes of the page find the connection gone.
  connection->commands_closed();
}

}  // namespace qv::realtime
