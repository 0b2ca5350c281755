#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
namespace json {
class Writer;
}

// The kind of a failure. The numbers are part of the external forms.
enum class ErrorCode : std::uint8_t {
  InvalidRequest = 0,
  Unauthorized = 1,
  NotFound = 2,
  InvalidAppDefinition = 3,
  UnsupportedApp = 4,
  PermissionDenied = 5,
  NotGranted = 6,
  PathOutsideRoot = 7,
  Conflict = 8,
  LoginRequired = 9,
  BindingConflict = 10,
  Io = 11,
  Server = 12,
  Unavailable = 13,
  InvalidName = 14,
  FileBusy = 15,
  TrashUnavailable = 16,
};

inline constexpr int kErrorCodeCount = 17;

// "not_found": the name written in the JSON form.
std::string_view error_code_name(ErrorCode code);
// "NotFound": the name written in the diagnostic form.
std::string_view error_code_diagnostic_name(ErrorCode code);

// A failure as reported by every component: catalogue id, kind, Korean message, detail lines.
struct CoreError {
  std::optional<std::string> id;
  ErrorCode code = ErrorCode::InvalidRequest;
  std::string message;
  std::vector<std::string> details;

  friend bool operator==(const CoreError&, const CoreError&) = default;
};

CoreError core_error_new(std::string_view id, ErrorCode code, std::string message);
// Appends `lines` after the record's own detail lines, in order.
CoreError core_error_with_details(CoreError error, std::vector<std::string> lines);

// Compact JSON form: {"id":..,"code":..,"message":..,"details":[..]}; "id" only when present.
std::string core_error_to_json(const CoreError& error);
void append_core_error_json(std::string& out, const CoreError& error);
// Writes the JSON form as one value of a writer (inside another record, say).
void write_core_error(json::Writer& w, const CoreError& error);

// Appends `s` as a quoted text of the diagnostic form: double quotes, with '"', '\\' and control
// characters escaped by a backslash.
void append_quoted_text(std::string& out, std::string_view s);

// Diagnostic form: CoreError { id: Some("X"), code: NotFound, message: "m", details: ["a"] }
std::string core_error_diagnostic(const CoreError& error);

}  // namespace qv
