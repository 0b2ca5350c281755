/*
 * Scans raw JSON text ahead of the record reader and maps read failures to refusals. Both checks
 * count lines from 1 and columns in bytes, so their errors carry a position.
 */
#include "orchestrator/http/json_body.h"

namespace qv::orch {

http::Response json_body_refusal(const codec::ReadError& error) {
  if (error.kind == codec::ErrorKind::Data) return http::json_data_refusal(error.rendered());
  return http::json_syntax_refusal(error.rendered());
}

Result<void, codec::ReadError> check_json_depth(std::string_view text) {
  unsigned depth = 0;
  std::uint32_t line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
    // Brackets inside a string do not nest. `escaped` keeps a quote after a backslash from ending
    // the string early.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With the limit at 127, the 127th open bracket passes and the 128th is refused at its own
      // position.
      if (++depth > kJsonBodyDepthLimit) {
        codec::ReadError e;
        e.message = "recursion limit exceeded";
        e.line = line;
        e.column = column;
        e.kind = codec::ErrorKind::Syntax;
        return Err(std::move(e));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A surplus closing bracket must not take the unsigned depth below zero, where it would
      // wrap.
      --depth;
    }
  }
  return Ok();
}

Result<void, codec::ReadError> check_not_positional(std::string_view text, std::string_view expecting) {
  std::uint32_t line = 1, column = 0;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    ++column;
    if (c == ' ' || c == '\t' || c == '\r') continue;
    // The first character that is not whitespace decides; blank text passes and is left to the
    // reader.
    if (c != '[') return Ok();
    codec::ReadError e;
    e.message = "invalid type: sequence, expected " + std::string(expecting);
    e.line = line;
    e.column = column;
    e.kind = codec::ErrorKind::Data;
    return Err(std::move(e));
  }
  return Ok();
}

}  // namespace qv::orch
