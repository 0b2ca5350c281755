// Writing a whole reply to a connection.

#include <boost/beast/http/write.hpp>

#include "platform/http/server_impl.h"

namespace qv::http::server_detail {

asio::awaitable<error_code> write_reply(Conn& conn, bhttp::response<bhttp::string_body>& reply) {
  error_code ec;
  co_await bhttp::async_write(conn.stream, reply, asio::redirect_error(use_awaitable, ec));
  co_return ec;
}

}  // namespace qv::http::server_detail
