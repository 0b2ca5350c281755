/*
 * Builds error records and writes them in two text forms. The JSON form goes through the JSON
 * writer, while the diagnostic form is put together by hand with its own escaping. Both forms look
 * up the kind's name in one table indexed by the number of the ErrorCode, so the table's order has
 * to match the enum.
 */
#include "contract/error/core_error.h"

#include <cstdio>
#include <iterator>

#include "contract/error/error_kinds.h"
#include "platform/json/writer.h"

namespace qv {

// Works byte by byte on the raw text. Bytes of other multi-byte UTF-8 characters reach the default
// case and are copied unchanged, so Korean text stays readable.
void append_quoted_text(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        // Control characters: C0, DEL and C1 (U+0080 to U+009F, two bytes in UTF-8).
        unsigned code = c < 0x20 || c == 0x7f ? c : 0;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9f)
          code = static_cast<unsigned char>(s[++i]);
        if (code != 0) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", code);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
      }
    }
  }
  out.push_back('"');
}

std::string_view error_code_name(ErrorCode code) {
  auto i = static_cast<std::size_t>(code);
  // A number beyond the table gives an empty name instead of a read past its end.
  return i < std::size(kErrorKindNames) ? kErrorKindNames[i].json : std::string_view{};
}

std::string_view error_code_diagnostic_name(ErrorCode code) {
  auto i = static_cast<std::size_t>(code);
  return i < std::size(kErrorKindNames) ? kErrorKindNames[i].diagnostic : std::string_view{};
}

CoreError core_error_new(std::string_view id, ErrorCode code, std::string message) {
  CoreError e;
  e.id = std::string(id);
  e.code = code;
  e.message = std::move(message);
  return e;
}

CoreError core_error_with_details(CoreError error, std::vector<std::string> lines) {
  // With no lines of its own, the record takes over the whole vector instead of moving the strings
  // one by one.
  if (error.details.empty()) {
    if (!lines.empty()) error.details = std::move(lines);
    return error;
  }
  error.details.reserve(error.details.size() + lines.size());
  for (auto& l : lines) error.details.push_back(std::move(l));
  return error;
}

// An absent id leaves its key out, whereas empty details are still written as [], so readers can
// count on that key. Exactly one object is written, which lets the caller nest it.
void write_core_error(json::Writer& w, const CoreError& error) {
  w.begin_object();
  if (error.id) w.key("id").string(*error.id);
  w.key("code").string(error_code_name(error.code));
  w.key("message").string(error.message);
  w.key("details").begin_array();
  for (const auto& d : error.details) w.string(d);
  w.end_array();
  w.end_object();
}

void append_core_error_json(std::string& out, const CoreError& error) {
  json::Writer w(out);
  write_core_error(w, error);
}

std::string core_error_to_json(const CoreError& error) {
  std::string out;
  append_core_error_json(out, error);
  return out;
}

std::string core_error_diagnostic(const CoreError& error) {
  std::string out = "CoreError { id: ";
  if (error.id) {
    out += "Some(";
    append_quoted_text(out, *error.id);
    out += ")";
  } else {
    out += "None";
  }
  out += ", code: ";
  out += error_code_diagnostic_name(error.code);
  out += ", message: ";
  append_quoted_text(out, error.message);
  out += ", details: [";
  for (std::size_t i = 0; i < error.details.size(); ++i) {
    if (i) out += ", ";
    append_quoted_text(out, error.details[i]);
  }
  out += "] }";
  return out;
}

}  // namespace qv
