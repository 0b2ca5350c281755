#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
namespace json {
class ParseError;
}

// The kind of an I/O failure, as far as the catalogue's choices need it.
enum class IoKind : std::uint8_t {
  Other,
  NotFound,  // the file, folder, drive or share does not exist
  Busy,      // another program holds the file
  AlreadyExists,  // the name is taken (an exclusive creation failed)
};

// An I/O failure of the operating system or of a layer above it.
struct IoError {
  // The system's error number (errno), or 0 when none is involved.
  int os_code = 0;
  // Without an error number: the error's own short description.
  std::string description;
  // Without an error number: the kind the error was built with.
  IoKind kind = IoKind::Other;

  static IoError from_errno(int err) { return IoError{err, {}, IoKind::Other}; }
  static IoError other(std::string description, IoKind kind = IoKind::Other) {
    return IoError{0, std::move(description), kind};
  }
};

// The detail text of an I/O error: "<OS message> (os error N)", or the description when there is no number.
std::string io_error_text(const IoError& error);

// The kind of an I/O error. An error with a system error number is classified by it: ENOENT and ENOTDIR
// are "not found" (a missing file or a missing or non-folder path component), EBUSY and ETXTBSY are
// "busy", EEXIST is "already exists"; every other number is Other. An error without a number has the kind it was built with.
IoKind io_error_kind(const IoError& error);
inline bool io_error_is_not_found(const IoError& error) { return io_error_kind(error) == IoKind::NotFound; }
inline bool io_error_is_busy(const IoError& error) { return io_error_kind(error) == IoKind::Busy; }
// Busy as the system reported it: an error made by the program without an error number never is.
inline bool io_error_is_system_busy(const IoError& error) { return error.os_code != 0 && io_error_is_busy(error); }
inline bool io_error_is_already_exists(const IoError& error) {
  return io_error_kind(error) == IoKind::AlreadyExists;
}

// The detail text of a JSON reading or writing error: "<message> at line L column C" when a position is known.
std::string json_error_text(std::string_view message, std::optional<std::uint64_t> line = std::nullopt,
                            std::optional<std::uint64_t> column = std::nullopt);

// The same for an error of the JSON layer's reader (its text(): message and, when known, the position).
std::string json_error_text(const json::ParseError& error);

}  // namespace qv
