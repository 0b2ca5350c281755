// Writing the head of a streamed reply, announcing a chunked body.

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

}  // namespace qv::http::server_detail
