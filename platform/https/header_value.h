#pragma once
// The one rule for a header value that a request carries, whatever text it was built from (a stored
// token, a setting, a received id): any byte but a control character, where a tab is allowed and DEL
// is not. A line feed or carriage return would end the header early and start another one, so a value
// that breaks the rule is never sent: the request is refused before anything is written.

#include <string_view>

namespace qv::https {

inline bool is_request_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace qv::https
