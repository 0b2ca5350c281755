#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An I/O failure of the operating system or of a layer above it.
struct IoError {
  // The system's error number, or 0 when none is involved.
  int os_code = 0;
  // Without an error number: the error's own short description.
  std::string description;

  static IoError from_errno(int err) { return IoError{err, {}}; }
  static IoError other(std::string description) { return IoError{0, std::move(description)}; }
};

// The detail text of an I/O error: "<OS message> (os error N)", or the description when there is no number.
std::string io_error_text(const IoError& error);

// The detail text of a JSON reading or writing error: "<message> at line L column C" when a position is known.
std::string json_error_text(std::string_view message, std::optional<std::uint64_t> line = std::nullopt,
                            std::optional<std::uint64_t> column = std::nullopt);

}  // namespace qv
