// The source base: what every source does unless it knows better.

#include <string>

#include "contract/codec/source.h"

namespace qv::codec {

bool Source::text_enum_open(std::string_view&) { return fail("internal: not a text source"); }
bool Source::text_enum_close() { return fail("internal: not a text source"); }
bool Source::fail_at_next(std::string_view message) { return fail(std::string(message)); }
bool Source::locate() { return false; }
void Source::position(std::uint32_t& line, std::uint32_t& column) const {
  line = 0;
  column = 0;
}

bool Source::fail(std::string message) {
  // A quiet source leaves the error object untouched; the false return is the whole report.
  if (quiet_) return false;
  ReadError& e = *error_;
  e.message = std::move(message);
  e.kind = ErrorKind::Data;
  e.path.clear();
  position(e.line, e.column);
  return false;
}

int Source::string_or_token(std::string& out, Token& t) {
  if (!scalar(t)) return -1;
  if (t.kind != Next::String) return 0;
  take_string(out);
  return 1;
}

}  // namespace qv::codec
