#pragma once
// A reader's failure: one message, optionally a text position and the path of the value at fault.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::codec {

enum class ErrorKind : std::uint8_t {
  Data,    // well-formed JSON that does not fit the type
  Syntax,  // malformed JSON text (also "trailing characters", "recursion limit exceeded")
  Eof,     // the text ended inside a value
};

struct PathSegment {
  enum class Kind : std::uint8_t { Key, Index, Unknown };
  Kind kind = Kind::Key;
  std::string key;        // Kind::Key
  std::uint64_t index = 0;  // Kind::Index
};

struct ReadError {
  std::string message;      // "missing field `id`"
  std::uint32_t line = 0;   // 1-based; 0 when the error carries no position
  std::uint32_t column = 0;
  ErrorKind kind = ErrorKind::Data;
  // Outermost segment first. Only readers of JSON text fill it in a way that is shown
  // (request bodies); readers of values and buffered content leave it for the caller.
  std::vector<PathSegment> path;

  bool has_position() const { return line != 0; }
  // "message at line L column C", or the message alone when there is no position.
  std::string text() const;
  // "storage.entries[0]" ("" when the path is empty or holds only unknown segments).
  std::string path_text() const;
  // "path: text", or text() when path_text() is empty.
  std::string rendered() const;
};

}  // namespace qv::codec
