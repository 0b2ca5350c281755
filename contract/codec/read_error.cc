// Read errors: their texts, their paths, and the helpers that record them on a source.

#include <string>

#include "contract/codec/describe.h"
#include "contract/codec/error.h"
#include "platform/json/error.h"

namespace qv::codec {

std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Joins segments outermost first. A key gets a dot before it unless it opens the text, an index
// never does: keys `storage` and `entries` with index 0 give `storage.entries[0]`. An unknown
// segment shows as `?`.
std::string ReadError::path_text() const {
  std::string out;
  bool any_known = false;
  for (const auto& seg : path) {
    switch (seg.kind) {
      case PathSegment::Kind::Key:
        if (!out.empty()) out += '.';
        out += seg.key;
        any_known = true;
        break;
      case PathSegment::Kind::Index:
        out += '[';
        out += std::to_string(seg.index);
        out += ']';
        any_known = true;
        break;
      case PathSegment::Kind::Unknown:
        if (!out.empty()) out += '.';
        out += '?';
        break;
    }
  }
  // A path of unknown segments alone would read `?` or `?.?`, which helps nobody, so it counts as
  // empty and rendered() falls back to text().
  return any_known ? out : std::string();
}

std::string ReadError::rendered() const {
  std::string p = path_text();
  if (p.empty()) return text();
  return p + ": " + text();
}

// Inserted at the front because the path is built while a failure travels outwards: the innermost
// reader notes its segment first, and each enclosing one must note its own afterwards. In quiet
// mode the error is left untouched.
void note_index(Source& src, std::uint64_t index) {
  if (src.quiet()) return;
  PathSegment s;
  s.kind = PathSegment::Kind::Index;
  s.index = index;
  auto& p = src.error().path;
  p.insert(p.begin(), std::move(s));
}

void note_key(Source& src, std::string_view key) {
  if (src.quiet()) return;
  PathSegment s;
  s.kind = PathSegment::Kind::Key;
  s.key = std::string(key);
  auto& p = src.error().path;
  p.insert(p.begin(), std::move(s));
}

// Scalars are described with their value, sequences and maps by their kind alone.
std::string describe_found(const Token& t) {
  switch (t.kind) {
    case Next::Null:
      return "null";
    case Next::Bool:
      return json::describe_bool(t.b);
    case Next::U64:
      return json::describe_uint(t.u);
    case Next::I64:
      return json::describe_int(t.i);
    case Next::F64:
      return json::describe_double(t.f);
    case Next::String:
      return json::describe_string(t.s);
    case Next::Seq:
      return "sequence";
    case Next::Map:
      return "map";
    default:
      return "value";
  }
}

// In quiet mode this returns false before any message is built, so trying several shapes costs no
// string work.
bool fail_invalid_type(Source& src, const Token& found, std::string_view expected) {
  if (src.quiet()) return false;
  return src.fail(json::invalid_type(describe_found(found), expected));
}

bool fail_invalid_value(Source& src, const Token& found, std::string_view expected) {
  if (src.quiet()) return false;
  return src.fail(json::invalid_value(describe_found(found), expected));
}

bool fail_invalid_length(Source& src, std::uint64_t n, std::string_view expected) {
  if (src.quiet()) return false;
  return src.fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

// For callers that have only peeked: the offending value is taken as a token so the message can
// describe it. If taking it fails, that failure stands instead.
bool fail_invalid_type_next(Source& src, std::string_view expected) {
  Token t;
  if (!src.scalar(t)) return false;
  return fail_invalid_type(src, t, expected);
}

// No names give an empty text, two give `a` or `b`, and three or more give a comma-separated list
// after "one of".
std::string name_list(const std::vector<std::string_view>& names) {
  std::string out;
  if (names.size() == 1) {
    out = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else if (names.size() > 2) {
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += '`';
      out += names[i];
      out += '`';
    }
  }
  return out;
}

}  // namespace qv::codec
