// Writing a streamed reply: its head, announcing a chunked body, then each chunk and the last one.

#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/http/server_impl.h"

namespace qv::http::server_detail {

asio::awaitable<error_code> write_chunked_head(Conn& conn, bhttp::response<bhttp::empty_body>& head) {
  bhttp::response_serializer<bhttp::empty_body> serializer{head};
  error_code ec;
  co_await bhttp::async_write_header(conn.stream, serializer, asio::redirect_error(use_awaitable, ec));
  co_return ec;
}

asio::awaitable<error_code> write_chunk(Conn& conn, std::string_view bytes) {
  error_code ec;
  co_await asio::async_write(conn.stream, bhttp::make_chunk(asio::buffer(bytes.data(), bytes.size())),
                             asio::redirect_error(use_awaitable, ec));
  co_return ec;
}

asio::awaitable<error_code> write_last_chunk(Conn& conn) {
  error_code ec;
  co_await asio::async_write(conn.stream, bhttp::make_chunk_last(), asio::redirect_error(use_awaitable, ec));
  co_return ec;
}

}  // namespace qv::http::server_detail
