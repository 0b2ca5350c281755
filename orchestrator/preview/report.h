#pragma once
// The pieces of an app preview report: the status the preview keeps per data source and its metadata
// object, the entry of a failed source, the outcome of one value slot and its "values" entry, and the
// two text helpers of the source messages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/error/core_error.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::preview {

// The default and the bounds of `max_chars`.
inline constexpr std::uint64_t kDefaultMaxChars = 4000;
inline constexpr std::uint64_t kMaxMaxChars = 20000;

// How one data source stands in the preview.
struct SourceState {
  enum class Kind : std::uint8_t { Idle, Loading, Ready, Failed, LoginRequired };
  Kind kind = Kind::Idle;
  std::string updated_at;               // Ready: RFC 3339 time stamp
  std::string message;                  // Failed
  std::optional<std::string> id;        // Failed
  std::vector<std::string> details;     // Failed
  std::string permission;               // LoginRequired
  bool has_value = false;
};
using SourceStates = std::map<std::string, SourceState, std::less<>>;

// The JSON form of a source's status: one object tagged by "state".
struct StatusIdle {
  bool operator==(const StatusIdle&) const = default;
};
struct StatusLoading {
  bool has_value = false;
  bool operator==(const StatusLoading&) const = default;
};
struct StatusReady {
  std::string updated_at;
  bool operator==(const StatusReady&) const = default;
};
struct StatusFailed {
  std::string message;
  bool has_value = false;
  std::optional<std::string> id;
  std::vector<std::string> details;
  bool operator==(const StatusFailed&) const = default;
};
struct StatusLoginRequired {
  std::string permission;
  bool operator==(const StatusLoginRequired&) const = default;
};
struct SourceStatusRecord : std::variant<StatusIdle, StatusLoading, StatusReady, StatusFailed, StatusLoginRequired> {
  using variant::variant;
};
const codec::TypeDesc& qv_describe(const StatusIdle*);
const codec::TypeDesc& qv_describe(const StatusLoading*);
const codec::TypeDesc& qv_describe(const StatusReady*);
const codec::TypeDesc& qv_describe(const StatusFailed*);
const codec::TypeDesc& qv_describe(const StatusLoginRequired*);
const codec::TypeDesc& qv_describe(const SourceStatusRecord*);

// The outcome of one value slot.
struct BindingResult {
  enum class Kind : std::uint8_t { Ready, Loading, Failed, LoginRequired };
  Kind kind = Kind::Ready;
  json::Value value;                                // Ready
  std::string message;                              // Failed
  std::optional<std::string> id;                    // Failed
  std::vector<std::string> retry;                   // Failed
  std::optional<std::vector<std::string>> details;  // Failed
  std::string permission;                           // LoginRequired

  static BindingResult ready(json::Value v);
  static BindingResult failed(const CoreError& error);
};

// The name of a source state ("idle", "loading", "ready", "failed", "login_required").
std::string_view source_state_name(SourceState::Kind kind);

// One "values" entry: pointer, block, field, truncated, status, then the status's own members. A ready
// value is its compact JSON text cut to `max_chars` characters.
json::Value write_binding_entry(std::string_view pointer, std::string_view block, std::string_view field,
                                BindingResult result, std::uint64_t max_chars);

// A failed source in both maps: the status (without a value) and the report's entry, "bytes" only with
// a byte count.
void record_failed_source(SourceStates& statuses, std::map<std::string, json::Value, std::less<>>& reports,
                          const std::string& source_id, CoreError error, std::optional<std::uint64_t> bytes);

// One metadata object per source, keyed by source id; "updated_time" is the local "%H:%M" of a ready
// source's RFC 3339 time stamp, else null.
std::map<std::string, json::Value> source_meta_json(const SourceStates& statuses);

// The JSON form of a status taken over from a dependency (the report entry of that source).
json::Value source_state_json(const SourceState& state);

// The host of a base URL, or "알 수 없는 서버".
std::string connection_server_label(std::string_view base_url);

// Every occurrence of `secret`, left to right without overlap, replaced by "[가림]"; an empty secret
// changes nothing.
std::string preview_mask_text(std::string_view text, std::string_view secret);

}  // namespace qv::preview
