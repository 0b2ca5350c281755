// JSON text of values ($string, messages): numbers as the language prints them.
#include <cmath>
#include <cstring>

#include "platform/jsonata/eval.h"
#include "platform/jsonata/format/format.h"
#include "platform/jsonata/utf8.h"

namespace qv::jsonata::detail {

// Integers print exactly; other numbers with 15 significant digits.
std::string number_text(double d) {
  if (d == 0) return "0";
  double ad = std::fabs(d);
  char buf[40];
  if (d == std::trunc(d)) {
    if (ad < 9007199254740992.0) {
      snprintf(buf, sizeof buf, "%.0f", d);
      return buf;
    }
    return format::js_number_to_string(d);  // integral values are not rounded
  }
  if (ad >= 1e-4 && ad < 1e15) {
    // A number with few fractional bits can lie exactly halfway at the 16th digit, where the
    // language rounds away from zero and printf to even (562949953421312.5 is ...313): the exact
    // rule decides those.
    double scaled = std::ldexp(ad, 22);
    if (scaled == std::trunc(scaled)) return format::number_to_string(d);
    // 15 significant digits, plain notation: the same text as the general rule, faster
    snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
  }
  // round to 15 significant digits, then the shortest text of that number
  snprintf(buf, sizeof buf, "%.15g", d);
  return format::js_number_to_string(std::strtod(buf, nullptr));
}

namespace {

void write_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
          // a lone surrogate (kept from a \u escape)
          size_t j = i;
          uint32_t cp = decode_at(s, j);
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", cp);
          out += buf;
          i = j - 1;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void write_json(std::string& out, const Value& v, bool pretty, int indent, int position) {
  check_stack(position);
  check_string_size(out.size(), position);
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      out += "null";
      return;
    case Value::Type::Boolean:
      out += v.as_bool() ? "true" : "false";
      return;
    case Value::Type::Number: {
      double d = v.as_number();
      if (!std::isfinite(d)) fail_value("D1001", position, v);
      out += number_text(d);
      return;
    }
    case Value::Type::String:
      write_json_string(out, v.as_string());
      return;
    case Value::Type::Function:
      out += "\"\"";
      return;
    case Value::Type::Array: {
      const auto& items = v.as_array().items;
      if (items.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const Value& x : items) {
        if (!first) out += ',';
        first = false;
        if (pretty) { out += '\n'; out.append((indent + 1) * 2, ' '); }
        if (x.is_undefined()) out += "null";
        else write_json(out, x, pretty, indent + 1, position);
      }
      if (pretty) { out += '\n'; out.append(indent * 2, ' '); }
      out += ']';
      return;
    }
    case Value::Type::Object: {
      const auto& members = v.as_object().members;
      bool any = false;
      out += '{';
      for (auto& [k, x] : members) {
        if (x.is_undefined()) continue;
        if (any) out += ',';
        any = true;
        if (pretty) { out += '\n'; out.append((indent + 1) * 2, ' '); }
        write_json_string(out, k);
        out += pretty ? ": " : ":";
        write_json(out, x, pretty, indent + 1, position);
      }
      if (any && pretty) { out += '\n'; out.append(indent * 2, ' '); }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string stringify(const Value& v, bool pretty, int position) {
  if (v.is_string()) return v.as_string();
  if (v.is_function()) return "";
  if (v.is_number()) {
    if (!std::isfinite(v.as_number())) fail_value("D3001", position, v);
    return number_text(v.as_number());
  }
  std::string out;
  write_json(out, v, pretty, 0, position);
  check_string_size(out.size(), position);
  return out;
}

}  // namespace qv::jsonata::detail
