#include "contract/error/message.h"

namespace qv {

std::string fill_template(std::string_view tmpl, std::span<const std::string_view> values) {
  std::string out;
  std::size_t size = tmpl.size();
  for (auto v : values) size += v.size();
  out.reserve(size);
  std::size_t next = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = tmpl.find("{}", pos);
    if (at == std::string_view::npos) {
      out.append(tmpl.substr(pos));
      return out;
    }
    out.append(tmpl.substr(pos, at - pos));
    if (next < values.size()) out.append(values[next]);
    ++next;
    pos = at + 2;
  }
}

}  // namespace qv
