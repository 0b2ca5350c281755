// The query-string form: "a=1&b=x+y" read as an object whose values are all texts.

#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "contract/codec/tree_source.h"
#include "platform/text/utf8.h"
#include "platform/url/percent.h"

namespace qv::codec {

using detail::TreeSource;
using json::Value;

namespace {
// "+" as a blank, %XX decoded (a malformed escape stays as written), then invalid UTF-8 replaced.
std::string form_decode(std::string_view s) { return text::to_valid_utf8(url::percent_decode(s, true)); }
}  // namespace

ReadResult read_query_with(std::string_view query, ReadFn fn, void* out) {
  Value pairs = Value::object();
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view name = eq == std::string_view::npos ? piece : piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.append_member(form_decode(name), Value(form_decode(value)));
    }
    start = amp + 1;
  }
  ReadError err;
  TreeSource src(Flavor::Query, pairs, err);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

}  // namespace qv::codec
