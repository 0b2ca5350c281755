// Writing replies: a whole reply, the head of a streamed one (announcing a chunked body) and its chunks.
// Each is turned into buffers here, byte for byte what Beast's serializer and chunk encoder write (a status
// line, the fields in their order, a blank line; chunks as a hexadecimal size line, the bytes and CRLF),
// and written by the connection's one write operation (server_write.cc). Beast's serializer is not used:
// its buffer sequences would make the stream's write path again for each of their types.

#include <array>
#include <string>

#include <boost/asio/buffer.hpp>

#include "platform/http/server_impl.h"

namespace qv::http::server_detail {

namespace {

template <class Body>
void write_head_text(std::string& out, const bhttp::response<Body>& message) {
  unsigned version = message.version();
  unsigned code = message.result_int();
  out.assign("HTTP/");
  out.push_back(static_cast<char>('0' + version / 10));
  out.push_back('.');
  out.push_back(static_cast<char>('0' + version % 10));
  out.push_back(' ');
  out.push_back(static_cast<char>('0' + code / 100));
  out.push_back(static_cast<char>('0' + (code / 10) % 10));
  out.push_back(static_cast<char>('0' + code % 10));
  out.push_back(' ');
  out.append(message.reason());
  out.append("\r\n");
  for (const auto& field : message) {
    out.append(field.name_string());
    out.append(": ");
    out.append(field.value());
    out.append("\r\n");
  }
  out.append("\r\n");
}

}  // namespace

asio::awaitable<error_code> write_reply(Conn& conn, bhttp::response<bhttp::string_body>& reply) {
  write_head_text(conn.head_text, reply);
  const std::string& body = reply.body();
  std::array<asio::const_buffer, 2> buffers{asio::buffer(conn.head_text), asio::buffer(body)};
  co_return co_await write_buffers(conn, std::span<const asio::const_buffer>(buffers.data(), body.empty() ? 1 : 2));
}

asio::awaitable<error_code> write_chunked_head(Conn& conn, bhttp::response<bhttp::empty_body>& head) {
  write_head_text(conn.head_text, head);
  std::array<asio::const_buffer, 1> buffers{asio::buffer(conn.head_text)};
  co_return co_await write_buffers(conn, buffers);
}

asio::awaitable<error_code> write_chunk(Conn& conn, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char size[2 * sizeof(std::size_t) + 2];
  char* end = size + sizeof(size) - 2;
  char* begin = end;
  std::size_t n = bytes.size();
  do {
    *--begin = kDigits[n % 16];
    n /= 16;
  } while (n != 0);
  end[0] = '\r';
  end[1] = '\n';
  conn.head_text.assign(begin, end + 2);
  std::array<asio::const_buffer, 3> buffers{asio::buffer(conn.head_text), asio::buffer(bytes.data(), bytes.size()),
                                            asio::buffer("\r\n", 2)};
  co_return co_await write_buffers(conn, buffers);
}

asio::awaitable<error_code> write_last_chunk(Conn& conn) {
  std::array<asio::const_buffer, 1> buffers{asio::buffer("0\r\n\r\n", 5)};
  co_return co_await write_buffers(conn, buffers);
}

}  // namespace qv::http::server_detail
