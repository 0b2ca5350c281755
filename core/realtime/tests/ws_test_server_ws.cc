// The WebSocket side of the test server: the upgrade answered and what each route does after it.
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/realtime/tests/ws_test_server_connection.h"

namespace qv::realtime::testing {

namespace {

void serve_messages(websocket::stream<Connection&, false>& ws, const std::string& route, const std::string& number,
                    const WsCounters& counters) {
  beast::error_code ec;
  ws.read_message_max(64ull * 1024 * 1024);
  if (route == "/api/bye") {
    websocket::close_reason bye;
    bye.code = 4000;
    bye.reason = "bye";
    ws.close(bye, ec);
  } else if (route == "/api/bare") {
    ws.close(websocket::close_reason{}, ec);
  } else if (route == "/api/drop") {
    beast::get_lowest_layer(ws).close(ec);
    return;
  } else if (route == "/api/linger" || route == "/api/badtext" || route == "/api/cuttext" || route == "/api/vast") {
    // Raw frames the WebSocket code would not write, and then nothing: no answer to a Close, and the
    // TCP connection stays open until the server stops.
    std::string frame;
    if (route == "/api/linger") frame = std::string("\x88\x08\x0f\xa0linger", 10);    // Close 4000 "linger"
    else if (route == "/api/badtext") frame = std::string("\x81\x02\xc3\x28", 4);   // text, not UTF-8
    else if (route == "/api/cuttext") frame = std::string("\x01\x02\xea\xb0\x80\x00", 6);  // "가" cut, then an empty end
    else frame = std::string("\x82\x7f\x00\x00\x00\x00\x00\x80\x00\x01", 10);  // 8 MiB + 1 announced
    net::write(ws.next_layer(), net::buffer(frame), ec);
    while (!counters.stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  } else if (route == "/api/deaf") {
    while (!counters.stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  } else if (route == "/api/flood") {
    const int n = std::atoi(number.c_str());
    ws.text(true);
    for (int i = 1; i <= n && !ec; ++i) ws.write(net::buffer("m" + std::to_string(i)), ec);
  } else if (route == "/api/big") {
    const std::size_t n = std::strtoull(number.c_str(), nullptr, 10);
    ws.binary(true);
    ws.write(net::buffer(std::string(n, 'b')), ec);
  }
  const bool echo = route == "/api/echo";
  beast::flat_buffer buffer;
  while (!ec) {
    ws.read(buffer, ec);
    if (ec) break;
    if (echo) {
      ws.text(ws.got_text());
      ws.write(buffer.data(), ec);
    } else {
      counters.messages.fetch_add(1);
      counters.bytes.fetch_add(buffer.size());
    }
    buffer.consume(buffer.size());
  }
}

}  // namespace

void serve_websocket(Connection& stream, const http::request<http::string_body>& req, const std::string& protocol,
                     const std::string& route, const std::string& number, const WsCounters& counters) {
  beast::error_code ec;
  websocket::stream<Connection&, false> ws(stream);
  ws.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
    if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
  }));
  ws.accept(req, ec);
  if (ec) return;
  serve_messages(ws, route, number, counters);
}

}  // namespace qv::realtime::testing
