#pragma once
// The data view of a window: the status and metadata of each source and the value of each binding,
// as the page receives it. A view change holds only the entries that are new or differ from the
// previous view; entries that disappear are never reported.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "platform/json/value.h"

namespace qv::runtime {

// The status of one source, tagged by "state".
struct ViewSourceStatus {
  enum class Kind : std::uint8_t { Idle, Loading, Ready, Failed, LoginRequired };
  Kind kind = Kind::Idle;
  bool has_value = false;               // Loading, Failed
  std::string updated_at;               // Ready
  std::string message;                  // Failed
  std::optional<std::string> id;        // Failed: the error id
  std::vector<std::string> details;     // Failed
  std::string permission;               // LoginRequired
  bool operator==(const ViewSourceStatus&) const = default;

  static ViewSourceStatus idle() { return {}; }
  static ViewSourceStatus loading(bool has_value) {
    ViewSourceStatus s;
    s.kind = Kind::Loading;
    s.has_value = has_value;
    return s;
  }
  static ViewSourceStatus ready(std::string updated_at) {
    ViewSourceStatus s;
    s.kind = Kind::Ready;
    s.updated_at = std::move(updated_at);
    return s;
  }
  static ViewSourceStatus login_required(std::string permission) {
    ViewSourceStatus s;
    s.kind = Kind::LoginRequired;
    s.permission = std::move(permission);
    return s;
  }
};

enum class SourceState : std::uint8_t { Idle, Loading, Ready, Failed, LoginRequired };

struct SourceMeta {
  SourceState state = SourceState::Idle;
  std::optional<std::string> updated_at;    // RFC 3339 UTC with "Z"
  std::optional<std::string> updated_time;  // local "%H:%M"
  bool stale = false;
  std::optional<std::string> message;
  bool operator==(const SourceMeta&) const = default;
};

// The paging state of the one paged source a ready binding reads.
struct PageMore {
  enum class State : std::uint8_t { Ready, Loading, Failed };
  std::string source;
  State state = State::Ready;
  std::optional<std::string> message;
  std::optional<std::string> id;
  bool retry = false;
  bool operator==(const PageMore&) const = default;
};

// The value of one binding, tagged by "status".
struct ViewValue {
  enum class Status : std::uint8_t { Ready, Loading, Failed, LoginRequired };
  Status status = Status::Ready;
  json::Value value;                          // Ready
  std::optional<PageMore> more;               // Ready
  std::string message;                        // Failed
  std::optional<std::string> id;              // Failed
  std::vector<std::string> retry;             // Failed: the failed sources a retry reloads
  std::optional<std::vector<std::string>> details;  // Failed
  std::string permission;                     // LoginRequired
  // Values compare as stored values do: 1 and 1.0 differ, object members in any order are equal.
  bool operator==(const ViewValue& other) const;
};

struct DataView {
  std::map<std::string, ViewSourceStatus> sources;
  std::map<std::string, SourceMeta> source_meta;  // written only when not empty
  std::map<std::string, ViewValue> values;
  bool operator==(const DataView&) const = default;
  bool empty() const { return sources.empty() && source_meta.empty() && values.empty(); }
};

// {"sources", "source_meta" (when not empty), "values"}, inner keys in byte order.
json::Value data_view_json(const DataView& view);
std::string data_view_text(const DataView& view);

// The entries of `now` that are absent from `before` or differ there; none when nothing differs.
std::optional<DataView> data_view_change(const DataView& before, const DataView& now);

const codec::TypeDesc& qv_describe(const ViewSourceStatus*);
const codec::TypeDesc& qv_describe(const SourceState*);
const codec::TypeDesc& qv_describe(const SourceMeta*);
const codec::TypeDesc& qv_describe(const PageMore::State*);
const codec::TypeDesc& qv_describe(const PageMore*);
const codec::TypeDesc& qv_describe(const ViewValue*);
const codec::TypeDesc& qv_describe(const DataView*);

}  // namespace qv::runtime
