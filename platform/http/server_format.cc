/*
 * Formats reply heads and chunk size lines into the caller's string, replacing what it held. Both
 * head overloads share one template that never looks at the body, so length or chunking fields
 * must already be set.
 */
#include "platform/http/server_format.h"

namespace qv::http::server_detail {

namespace {

template <class Body>
void format_any_head(std::string& out, const boost::beast::http::response<Body>& message) {
  unsigned version = message.version();
  unsigned code = message.result_int();
  out.assign("HTTP/");
  // Beast keeps the version as major times ten plus minor: 11 gives "1.1".
  out.push_back(static_cast<char>('0' + version / 10));
  out.push_back('.');
  out.push_back(static_cast<char>('0' + version % 10));
  out.push_back(' ');
  // Exactly three digits, so the code must stay below 1000.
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

void format_head(std::string& out, const boost::beast::http::response<boost::beast::http::string_body>& message) {
  format_any_head(out, message);
}

void format_head(std::string& out, const boost::beast::http::response<boost::beast::http::empty_body>& message) {
  format_any_head(out, message);
}

void format_chunk_size(std::string& out, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[2 * sizeof(std::size_t)];
  char* end = text + sizeof(text);
  char* begin = end;
  // Fills the buffer backwards, lowest digit first: 300 yields c, 2, 1 and reads "12c". Testing
  // after the step lets zero give "0".
  do {
    *--begin = kDigits[size % 16];
    size /= 16;
  } while (size != 0);
  out.assign(begin, end);
  out.append("\r\n");
}

}  // namespace qv::http::server_detail
