#include "core/realtime/realtime_stream.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "contract/error/catalogue_gen.h"
#include "core/realtime/realtime_socket.h"
#include "platform/https/header_value.h"
#include "platform/https/ip_address.h"
#include "platform/https/rate_limit.h"
#include "platform/url/url.h"

namespace qv::realtime {

namespace {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr auto kOpenLimit = std::chrono::seconds(10);
constexpr std::string_view kCauseConnect = "네트워크 연결을 열 수 없음";
constexpr std::string_view kCauseReceive = "수신 연결이 끊김";
constexpr std::string_view kCauseSend = "전송 연결이 끊김";

// The connection thread's event loop: one io_context, woken from other threads by the connection's
// waker (a posted empty handler), so that a stop, a queued command or room in the buffer is seen at once.
class Loop {
 public:
  explicit Loop(RealtimeConnection& c) : c(c) {
    c.set_waker([this] { net::post(ioc, [] {}); });
  }
  ~Loop() { c.set_waker(nullptr); }

  enum class Wait : std::uint8_t { Done, Stopped, TimedOut };
  // Runs handlers until `done` holds (set by one of them, or by another thread that then wakes the
  // loop), the stop comes (when watched) or the deadline passes.
  template <class Done>
  Wait until(const Done& done, std::optional<Clock::time_point> deadline, bool watch_stop) {
    for (;;) {
      if (static_cast<bool>(done)) return Wait::Done;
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

// One blocking call of the stored logins on a thread of its own, so that a stop need not wait for it:
// the thread is let go, and an answer that comes after the task ended is dropped.
struct LoginCall {
  std::atomic<bool> done{false};
  std::mutex mu;
  runtime::LoginTokenReply reply = std::optional<std::string>();
};

// A name resolution on a thread of its own, for the same reason: a stop or the handshake's time limit
// need not wait for a slow resolver.
struct Resolution {
  std::atomic<bool> done{false};
  std::mutex mu;
  Result<std::vector<https::IpAddress>, std::string> addresses = std::vector<https::IpAddress>();
};

class Task {
 public:
  explicit Task(StreamStart start) : s_(std::move(start)), c_(*s_.connection) {}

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
    try {
      std::thread([state, connection = s_.connection, call = std::move(call)]() mutable {
        runtime::LoginTokenReply r = call();
        {
          std::lock_guard lock(state->mu);
          state->reply = std::move(r);
        }
        state->done.store(true);
        connection->wake();  // a no-op once the task is gone
      }).detach();
    } catch (const std::system_error& e) {
      answer(Err(err_conn_realtime_open_unreachable(c_.connection.name, e.what())));  // no thread to ask on
      return std::nullopt;
    }
    if (loop_->until(state->done, std::nullopt, true) == Loop::Wait::Stopped) return std::nullopt;
    std::lock_guard lock(state->mu);
    return std::move(state->reply);
  }

  void answer(OpenResult r) {
    if (answered_) return;
    answered_ = true;
    s_.open_result.set_value(std::move(r));
  }

  // The addresses of the connection's host, found before `deadline` and while no stop came: none when
  // either came first (the open result is given then), an empty list when the name was not found.
  std::optional<std::vector<https::IpAddress>> addresses(const SocketAddress& a, Clock::time_point deadline);
  std::optional<Handshake> attempt(RealtimeSocket& ws, const SocketAddress& a, const std::string& auth,
                                   const std::string& protocols);
  void relay(RealtimeSocket& ws);
  std::optional<Handshake> connect_and_relay(const SocketAddress& a, const std::string& auth,
                                             const std::string& protocols);

  StreamStart s_;
  RealtimeConnection& c_;
  std::unique_ptr<Loop> loop_;  // made first thing on the thread (it needs descriptors of its own)
  bool answered_ = false;
  std::shared_ptr<TlsClient> tls_;
};

// The addresses of the connection's host. The connection was registered by the user (or an agent
// acting for them), so its address is reached as it is, on this machine or the local network too.
std::optional<std::vector<https::IpAddress>> Task::addresses(const SocketAddress& a, Clock::time_point deadline) {
  if (auto ip = https::parse_ip(a.host)) return std::vector<https::IpAddress>{*ip};
  auto state = std::make_shared<Resolution>();
  https::Resolver resolver;
  if (s_.seam && s_.seam->resolver) resolver = s_.seam->resolver;
  try {
    std::thread([state, connection = s_.connection, resolver = std::move(resolver), host = a.host, port = a.port] {
      auto found = resolver ? resolver(host, port) : https::system_resolve(host, port);
      {
        std::lock_guard lock(state->mu);
        state->addresses = std::move(found);
      }
      state->done.store(true);
      connection->wake();  // a no-op once the task is gone
    }).detach();
  } catch (const std::system_error& e) {
    answer(Err(err_conn_realtime_open_unreachable(c_.connection.name, e.what())));  // no thread to resolve on
    return std::nullopt;
  }
  const Loop::Wait w = loop_->until(state->done, deadline, true);
  if (w == Loop::Wait::Stopped) {
    answer(Err(err_conn_realtime_session_stale()));
    return std::nullopt;
  }
  if (w == Loop::Wait::TimedOut) {
    answer(Err(err_conn_realtime_open_timeout(c_.connection.name)));
    return std::nullopt;
  }
  std::lock_guard lock(state->mu);
  if (!state->addresses) return std::vector<https::IpAddress>();
  return std::move(state->addresses).value();
}

std::optional<Task::Handshake> Task::attempt(RealtimeSocket& ws, const SocketAddress& a, const std::string& auth,
                                             const std::string& protocols) {
  const auto deadline = Clock::now() + kOpenLimit;
  // The name is resolved within the handshake's time and under its stop, like the rest of it.
  auto ips = addresses(a, deadline);
  if (!ips) return std::nullopt;
  if (ips->empty()) return Handshake{};
  Op op;
  const bool* done = &op.done;
  auto give_up = [&](Loop::Wait w) -> std::optional<Handshake> {
    ws.shut();
    loop_->drain(*done);
    if (w == Loop::Wait::Stopped) {
      answer(Err(err_conn_realtime_session_stale()));
    } else {
      answer(Err(err_conn_realtime_open_timeout(c_.connection.name)));
    }
    return std::nullopt;
  };
  ws.connect(*ips, a.port, op);
  if (auto w = loop_->until(op.done, deadline, true); w != Loop::Wait::Done) return give_up(w);
  if (op.status != SocketStatus::Ok) return Handshake{};
  if (ws.tls()) {
    op = Op{};
    ws.secure(a.host, op);
    if (auto w = loop_->until(op.done, deadline, true); w != Loop::Wait::Done) return give_up(w);
    if (op.status != SocketStatus::Ok) return Handshake{};
  }
  OpenOp open;
  done = &open.done;
  ws.open(a.host_header, a.target, auth, protocols, open);
  if (auto w = loop_->until(open.done, deadline, true); w != Loop::Wait::Done) return give_up(w);
  Handshake out;
  if (open.status == SocketStatus::Declined) {
    out.kind = Handshake::Kind::Status;
    out.status = open.http_status;
    out.headers = std::move(open.headers);
    return out;
  }
  if (open.status != SocketStatus::Ok) return out;
  out.kind = Handshake::Kind::Opened;
  out.headers = std::move(open.headers);
  return out;
}

std::optional<Task::Handshake> Task::connect_and_relay(const SocketAddress& a, const std::string& auth,
                                                       const std::string& protocols) {
  std::unique_ptr<RealtimeSocket> ws;
  try {
    if (a.tls) {
      if (!tls_) tls_ = make_tls_client(s_.seam ? s_.seam->ca_file : std::string());
      ws = make_tls_socket(loop_->ioc, tls_);
    } else {
      ws = make_plain_socket(loop_->ioc);
    }
  } catch (const std::exception& e) {  // the loop's first socket makes its poller: no descriptor for it
    answer(Err(err_conn_realtime_open_unreachable(c_.connection.name, e.what())));
    return std::nullopt;
  }
  auto h = attempt(*ws, a, auth, protocols);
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

void Task::relay(RealtimeSocket& ws) {
  RealtimeConnection& c = c_;
  const std::string& name = c.connection.name;
  ws.start_relay();

  bool reading = false, writing = false;
  ReadOp read;
  Op write;
  std::string out;
  std::optional<RealtimeItem> waiting;

  // Closes the socket and lets the operations still running end before their state goes.
  auto finish = [&] {
    ws.shut();
    if (reading) loop_->drain(read.done);
    if (writing) loop_->drain(write.done);
  };
  // The closing handshake of this side, within a second and not watching for the stop: was it clean,
  // and the code and reason the server answered with, if it gave a code.
  auto close_socket = [&](const CloseFrame& frame) {
    Op op;
    ws.close(frame, op);
    const bool in_time = loop_->until(op.done, Clock::now() + kCloseLimit, false) == Loop::Wait::Done;
    const bool clean = in_time && (op.status == SocketStatus::Ok || op.status == SocketStatus::Closed ||
                                   op.status == SocketStatus::Eof);
    std::optional<CloseFrame> answered;
    if (clean) {
      if (CloseFrame r = ws.peer_close(); r.code != 0) answered = std::move(r);
    }
    finish();
    if (!op.done) loop_->drain(op.done);
    return std::make_pair(clean, answered);
  };

  // A read that met the server's Close (or a failure) answers it and waits for the server to end the
  // connection: that gets a second, after which the socket is closed under it.
  std::optional<Clock::time_point> ending_deadline;

  for (;;) {
    if (c.stop_requested()) {
      // During the server's closing handshake the Close was answered already: the socket just goes.
      if (reading && ws.ending()) finish();
      else close_socket(CloseFrame{});
      return;
    }
    if (reading && !read.done && ws.ending()) {
      if (!ending_deadline) ending_deadline = Clock::now() + kCloseLimit;
      if (Clock::now() >= *ending_deadline) {
        ws.shut();
        loop_->drain(read.done);
      }
    }
    if (reading && read.done) {
      reading = false;
      if (read.status == SocketStatus::Ok) {
        RealtimeItem m;
        m.kind = read.text ? RealtimeItem::Kind::Text : RealtimeItem::Kind::Binary;
        m.data = std::move(read.data);
        waiting = std::move(m);
      } else if (read.status == SocketStatus::Closed || ws.peer_closed()) {
        // The server's Close: the client answered it; clean when the server then ended the connection
        // within the second.
        CloseFrame r = ws.peer_close();
        RealtimeTerminal t;
        t.code = r.code == 0 ? 1000 : r.code;
        t.reason = std::move(r.reason);
        t.was_clean = read.status == SocketStatus::Closed;
        finish();
        c.push_terminal(std::move(t));
        return;
      } else {
        RealtimeTerminal t;
        t.was_clean = false;
        if (read.status == SocketStatus::TooBig) {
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
    if (writing && write.done) {
      writing = false;
      c.message_written(out.size());
      if (write.status != SocketStatus::Ok) {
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
      read = ReadOp{};
      ws.read(read);
    }
    if (!writing) {
      if (auto cmd = c.next_command()) {
        if (cmd->kind == RealtimeCommand::Kind::Close) {
          CloseFrame frame;
          if (cmd->code) frame = CloseFrame{*cmd->code, cmd->reason};
          auto [clean, answered] = close_socket(frame);
          RealtimeTerminal t;
          t.was_clean = clean;
          if (answered) {
            t.code = answered->code;
            t.reason = std::move(answered->reason);
          } else {
            t.code = cmd->code.value_or(1000);
            t.reason = cmd->reason;
          }
          c.push_terminal(std::move(t));
          return;
        }
        writing = true;
        out = std::move(cmd->data);
        write = Op{};
        ws.write(cmd->kind == RealtimeCommand::Kind::Text, out, write);
      }
    }
    if (reading && ending_deadline) {
      const auto now = Clock::now();
      if (now < *ending_deadline) loop_->ioc.run_one_for(*ending_deadline - now);
    } else {
      loop_->ioc.run_one();
    }
  }
}

void Task::run() {
  const std::string& name = c_.connection.name;
  try {
    loop_ = std::make_unique<Loop>(c_);
  } catch (const std::exception& e) {
    return answer(Err(err_conn_realtime_open_unreachable(name, e.what())));
  }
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
  for (int attempt_no = 0; attempt_no < 2; ++attempt_no) {
    // 3. The request's token, then its subprotocols.
    const std::string auth = "Bearer " + token;
    if (!https::is_request_header_value(auth)) return answer(Err(err_conn_realtime_login_required(name)));
    if (!https::is_request_header_value(protocols)) return answer(Err(err_conn_realtime_open_rejected(name, std::nullopt)));
    // 4. The handshake (and, once open, the whole connection).
    auto h = connect_and_relay(*address, auth, protocols);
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
