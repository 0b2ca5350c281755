/*
 * Sends a list of buffers as one composed write and hands any failure back as a value, not an
 * exception.
 */
#include "platform/http/server_write.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace qv::http::server_detail {

// The span is only a view: its array and the bytes must outlive the await.
boost::asio::awaitable<boost::system::error_code> write_buffers(boost::beast::tcp_stream& stream,
                                                                std::span<const boost::asio::const_buffer> buffers) {
  boost::system::error_code ec;
  co_await boost::asio::async_write(stream, buffers, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  co_return ec;
}

}  // namespace qv::http::server_detail
