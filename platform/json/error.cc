/*
 * Builds the wording of JSON reading errors. A ParseError keeps its bare message apart from the
 * full text, which with_position makes again when a position is set, so text() and what() just
 * hand out a stored string. describe picks a phrase by the value's kind: scalars show their
 * content, arrays and objects just their shape. Such a phrase is the `found` part that
 * invalid_type and invalid_value join with what was expected.
 */
#include "platform/json/error.h"

#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace qv::json {

namespace {
std::string with_position(const std::string& message, uint32_t line, uint32_t column) {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}
}  // namespace

ParseError::ParseError(std::string message, ErrorKind kind, uint32_t line, uint32_t column)
    : message_(std::move(message)), kind_(kind), line_(line), column_(column) {
  text_ = with_position(message_, line_, column_);
}

void ParseError::set_position(uint32_t line, uint32_t column) {
  if (line_ != 0 || line == 0) return;
  line_ = line;
  column_ = column;
  text_ = with_position(message_, line_, column_);
}

std::string describe_uint(uint64_t u) { return "integer `" + std::to_string(u) + "`"; }
std::string describe_int(int64_t i) { return "integer `" + std::to_string(i) + "`"; }
std::string describe_double(double d) { return "floating point `" + f64_text(d) + "`"; }

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  out.reserve(s.size() + 10);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        // Bytes from 0x80 up pass through unchanged, which keeps UTF-8 sequences whole.
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >> 4) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return describe_bool(v.as_bool());
    case Kind::Uint: return describe_uint(v.as_uint());
    case Kind::Int: return describe_int(v.as_int());
    case Kind::Double: return describe_double(v.as_double());
    case Kind::String: return describe_string(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "?";
}

std::string invalid_type(std::string_view found, std::string_view expecting) {
  std::string s = "invalid type: ";
  s.append(found).append(", expected ").append(expecting);
  return s;
}

std::string invalid_value(std::string_view found, std::string_view expecting) {
  std::string s = "invalid value: ";
  s.append(found).append(", expected ").append(expecting);
  return s;
}

}  // namespace qv::json
