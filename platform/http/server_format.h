#pragma once
// The bytes of a reply's head and of a chunk's size line, byte for byte what Beast's serializer and chunk
// encoder write: the status line of the message's version, the fields in their order, a blank line; a
// chunk's size in lowercase hexadecimal and CRLF. Apart from server_impl.h so that its source
// (server_format.cc) reads Beast's message types only.

#include <cstddef>
#include <string>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace qv::http::server_detail {

void format_head(std::string& out, const boost::beast::http::response<boost::beast::http::string_body>& message);
void format_head(std::string& out, const boost::beast::http::response<boost::beast::http::empty_body>& message);
void format_chunk_size(std::string& out, std::size_t size);

}  // namespace qv::http::server_detail
