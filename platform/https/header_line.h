#pragma once
// One line of a reply's head as libcurl hands it to a header callback ("Name: value\r\n"): the name in
// lower case, the value without the blanks around it and without the line end. The status line, the
// blank line that ends the head and a line without a colon give nothing; the callbacks that care about
// them (a new head after an interim one, the end of the head) look at the line themselves.

#include <optional>
#include <string>
#include <string_view>

namespace qv::https {

struct HeaderLine {
  std::string name;   // lower case
  std::string value;  // without surrounding spaces or tabs
};

std::optional<HeaderLine> read_header_line(std::string_view line);

// "HTTP/1.1 200 OK": the first line of a head (a new head starts after an interim 1xx one).
inline bool is_status_line(std::string_view line) { return line.starts_with("HTTP/"); }

}  // namespace qv::https
