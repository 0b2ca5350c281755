// The one write operation of a connection: a list of buffers written whole, under the stream's time-out.
// Every reply (whole, a streamed reply's head, its chunks) is turned into buffers by its caller and written
// here, so the stream's write path is made once, for one buffer type.

#include <boost/asio/write.hpp>

#include "platform/http/server_impl.h"

namespace qv::http::server_detail {

asio::awaitable<error_code> write_buffers(Conn& conn, std::span<const asio::const_buffer> buffers) {
  error_code ec;
  co_await asio::async_write(conn.stream, buffers, asio::redirect_error(use_awaitable, ec));
  co_return ec;
}

}  // namespace qv::http::server_detail
