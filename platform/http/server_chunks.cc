// Writing the body of a streamed reply: each chunk, then the last one.

#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>

#include "platform/http/server_impl.h"

namespace qv::http::server_detail {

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
