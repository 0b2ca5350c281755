/*
 * Runs a small HTTP and WebSocket server on a loopback port, plain or over TLS, with behaviour
 * chosen by the request path. One thread accepts connections and starts a thread for each, which
 * reads one request, records it, then stalls, answers with a status or hands the stream to
 * serve_websocket. The recorded requests, open descriptors and connection threads are shared under
 * one mutex. Destruction sets a stop flag, shuts the sockets down to wake blocked threads, and
 * joins them.
 */
#include "core/realtime/tests/ws_test_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/testing/certificates.h"
#include "core/realtime/tests/ws_test_server_connection.h"
#include "platform/testing/temp_dir.h"

namespace qv::realtime::testing {

struct WsTestServer::Impl {
  WsTestServer& owner;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::shared_ptr<TlsServer> tls;
  std::optional<test_support::TempDir> folder;  // the certificates of a TLS server
  std::string dir;
  std::thread accept_thread;
  // Guards threads, fds and seen; stopping is atomic and is read without it.
  mutable std::mutex mu;
  std::vector<std::thread> threads;
  std::set<int> fds;
  std::vector<SeenRequest> seen;
  std::atomic<bool> stopping{false};

  explicit Impl(WsTestServer& o) : owner(o) {}

  // "/api/flood/300": the route "/api/flood" and the number 300.
  static std::pair<std::string, std::string> split_route(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    const auto last = path.rfind('/');
    // The slash must be at index 4 or later and be followed by digits only. "/api/status/429?x=1"
    // gives "/api/status" and "429", while "/api/status" comes back whole with an empty number.
    if (last == std::string::npos || last < 4 || path.find_first_not_of("0123456789", last + 1) != std::string::npos ||
        last + 1 == path.size()) {
      return {path, ""};
    }
    return {path.substr(0, last), path.substr(last + 1)};
  }

  void serve(Connection& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    beast::error_code ec;
    http::read(stream, buffer, req, ec);
    if (ec) return;
    SeenRequest s;
    s.target = std::string(req.target());
    s.authorization = std::string(req[http::field::authorization]);
    s.protocols = std::string(req[http::field::sec_websocket_protocol]);
    {
      // Recorded before the authorization check, so requests refused with 401 appear in seen()
      // too.
      std::lock_guard lock(mu);
      seen.push_back(s);
    }
    const auto [route, number] = split_route(s.target);
    auto answer = [&](unsigned status) {
      http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
      if (status == 429) res.set(http::field::retry_after, "30");
      res.body() = "no";
      res.prepare_payload();
      http::write(stream, res, ec);
    };
    // Tested before authorization: the client gets no reply, with any token, and the connection is
    // held until the server stops.
    if (route == "/api/silent") {
      while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    if (s.authorization != "Bearer good") return answer(401);
    if (route == "/api/status") return answer(static_cast<unsigned>(std::atoi(number.c_str())));
    // Only the first protocol offered is passed on: "a, b" gives "a".
    serve_websocket(stream, req, s.protocols.substr(0, s.protocols.find(',')), route, number,
                    WsCounters{stopping, owner.sink_messages_, owner.sink_bytes_});
  }

  void accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket(ioc);
      acceptor.accept(socket, ec);
      if (ec || stopping.load()) return;
      // Read before the socket is moved into the thread, as the moved-from socket no longer holds
      // the descriptor.
      const int fd = socket.native_handle();
      // Held until the thread is stored, so a descriptor and its thread are registered together.
      std::lock_guard lock(mu);
      fds.insert(fd);
      threads.emplace_back([this, fd, socket = std::move(socket)]() mutable {
        if (tls) {
          serve_tls(*tls, std::move(socket), [this](Connection& c) { serve(c); });
        } else {
          StreamLink<tcp::socket> link(socket);
          Connection c(link);
          serve(c);
        }
        std::lock_guard lock2(mu);
        fds.erase(fd);
      });
    }
  }
};

WsTestServer::WsTestServer(bool tls) : impl_(std::make_unique<Impl>(*this)), tls_(tls) {
  if (tls) {
    impl_->folder.emplace("qv-ws-tls");
    if (impl_->folder->path.empty()) return;
    impl_->dir = impl_->folder->path.string();
    if (!test_support::make_test_certificates(impl_->dir, {"rt.test"})) return;
    impl_->tls = make_tls_server(impl_->dir + "/srv.pem", impl_->dir + "/srv.key");
  }
  // Port 0 lets the system pick a free port, which is read back below for base_url().
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

WsTestServer::~WsTestServer() {
  impl_->stopping.store(true);
  // A constructor that returned early started no accept thread, so there is nothing to join.
  if (port_ != 0) {
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    // Joined before the lists are read, so no connection can be added afterwards.
    impl_->accept_thread.join();
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    for (int fd : impl_->fds) ::shutdown(fd, SHUT_RDWR);
    // Swapped out so the joins run without the mutex, which each connection thread needs to erase
    // its descriptor; joining under it would deadlock.
    threads.swap(impl_->threads);
  }
  for (auto& t : threads) t.join();
}

// Without TLS dir stays empty and the result is just "/ca.pem".
std::string WsTestServer::ca_file() const { return impl_->dir + "/ca.pem"; }

std::string WsTestServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://rt.test:" + std::to_string(port_) + "/api";
}

// Returns a copy, so the caller can walk it while connections still append.
std::vector<SeenRequest> WsTestServer::seen() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

}  // namespace qv::realtime::testing
