// JSON text writers: compact ("{"a":1}") and pretty (two blanks per level, one member or element per line,
// ": " after keys, empty containers as [] and {}, no line break at the end).
//
//   std::string text = qv::json::to_string(value);           // compact
//   std::string pretty = qv::json::to_pretty_string(value);
//
//   // Streaming, without building a Value:
//   std::string out;
//   qv::json::Writer w(out);                                  // or Writer(out, Style::Pretty)
//   w.begin_object().key("id").string("x").key("open").boolean(true).end_object();
//   // out == R"({"id":"x","open":true})"
//
// Strings: '"' and '\' are backslash-escaped; 0x08 \b, 0x09 \t, 0x0A \n, 0x0C \f, 0x0D \r; other bytes below
// 0x20 as \u00XX (lower-case hex); every other byte (0x7F, '/', all of UTF-8) unchanged.
// Doubles: shortest round-trip digits; fixed notation for decimal exponents -5..15 with a ".0" kept on
// integral values (1.0, 100.0, 0.00001), otherwise d.ddde+N / d.ddde-N (1e+16, 1e-6, 5e-324); minus zero is
// -0.0; NaN and infinities are written as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace qv::json {

enum class Style : uint8_t { Compact, Pretty };

void write(std::string& out, const Value& v, Style style = Style::Compact);
std::string to_string(const Value& v);
std::string to_pretty_string(const Value& v);

// Appends the text as a quoted, escaped JSON string.
void write_escaped_string(std::string& out, std::string_view s);
// Text of a finite double into buf (at most 24 bytes); returns the length. NaN and infinities give null.
size_t format_f64(double d, char* buf) noexcept;
// Appends a double: format_f64's text, or null when not finite.
void write_f64(std::string& out, double d);
// format_f64's text as a string ("null" when not finite).
std::string f64_text(double d);
void write_uint(std::string& out, uint64_t u);
void write_int(std::string& out, int64_t i);

// A streaming writer that appends to a string. Commas, colons and (in the pretty style) line breaks and
// indentation are inserted automatically. Misuse (a value where a key is due, unbalanced ends) is a
// programming error and throws std::logic_error.
class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);

  Writer& null();
  Writer& boolean(bool b);
  Writer& uint(uint64_t u);
  Writer& integer(int64_t i);  // any sign
  Writer& number(double d);    // null when not finite
  Writer& string(std::string_view s);
  Writer& value(const Value& v);
  // Appends already-written JSON text as one value (the caller vouches for it).
  Writer& raw(std::string_view json);

  std::string& out() noexcept { return out_; }
  // Open arrays and objects.
  size_t depth() const noexcept { return frames_.size(); }

 private:
  void before_value();
  void newline_indent(size_t level);

  struct Frame {
    bool object;
    bool empty;
    bool key_done;
  };
  std::string& out_;
  Style style_;
  std::vector<Frame> frames_;
};

}  // namespace qv::json
