#pragma once
// The one write operation of a connection: a list of buffers written whole, under the stream's time-out.
// Every reply (whole, a streamed reply's head, its chunks) is turned into buffers and written here, so the
// stream's write path is made once, for one buffer type, rather than once per buffer sequence type of
// Beast's serializer. Apart from server_impl.h so that its source (server_write.cc) reads the stream only.

#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace qv::http::server_detail {

boost::asio::awaitable<boost::system::error_code> write_buffers(boost::beast::tcp_stream& stream,
                                                                std::span<const boost::asio::const_buffer> buffers);

}  // namespace qv::http::server_detail
