/*
 * Turns I/O and JSON failures into detail text, and I/O failures into the kind by which callers
 * choose an entry. A nonzero os_code outranks the description and kind stored beside it.
 */
#include "contract/error/source_error.h"

#include <cerrno>
#include <cstring>

#include "platform/json/error.h"

namespace qv {

std::string io_error_text(const IoError& error) {
  if (error.os_code == 0) return error.description;
  char buf[256];
  // GNU strerror_r returns the message (which may or may not live in buf).
  const char* msg = strerror_r(error.os_code, buf, sizeof buf);
  std::string out = msg ? msg : "Unknown error";
  out += " (os error ";
  out += std::to_string(error.os_code);
  out += ')';
  return out;
}

IoKind io_error_kind(const IoError& error) {
  switch (error.os_code) {
    // Only code 0 uses the stored kind: from_errno leaves that field at Other, so a system error
    // must be classified by its number.
    case 0: return error.kind;
    case ENOENT:
    case ENOTDIR: return IoKind::NotFound;
    case EBUSY:
    case ETXTBSY: return IoKind::Busy;
    case EEXIST: return IoKind::AlreadyExists;
    default: return IoKind::Other;
  }
}

std::string json_error_text(std::string_view message, std::optional<std::uint64_t> line,
                            std::optional<std::uint64_t> column) {
  std::string out(message);
  // A line without a column, or the reverse, leaves the message bare.
  if (line && column) {
    out += " at line ";
    out += std::to_string(*line);
    out += " column ";
    out += std::to_string(*column);
  }
  return out;
}

std::string json_error_text(const json::ParseError& error) { return error.text(); }

}  // namespace qv
