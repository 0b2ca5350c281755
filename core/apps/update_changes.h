#pragma once
// The notes of an offered update: the entries of the update document's "changes" that lie after the
// running version and up to the offered one, cleaned and newest first. Shown with the "ready" status.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

struct UpdateChange {
  std::string version;             // as written in the document
  std::vector<std::string> items;  // trimmed, none empty, in document order
  friend bool operator==(const UpdateChange&, const UpdateChange&) = default;
};
const codec::TypeDesc& qv_describe(const UpdateChange*);

// The updater's status that the snapshot shows, tagged by "state": no updater ("unavailable"), up to
// date ("idle"), an update being fetched ("downloading"), one ready to install with its notes ("ready"),
// or the last check or install failed ("failed"; the offered version null when none was known).
struct UpdateUnavailable {};
struct UpdateIdle {
  std::string current_version;
};
struct UpdateDownloading {
  std::string current_version;
  std::string version;
};
struct UpdateReady {
  std::string current_version;
  std::string version;
  std::vector<UpdateChange> changes;
};
struct UpdateFailed {
  std::string current_version;
  std::optional<std::string> version;
  std::string reason;
};
using UpdateStatus = std::variant<UpdateUnavailable, UpdateIdle, UpdateDownloading, UpdateReady, UpdateFailed>;
const codec::TypeDesc& qv_describe(const UpdateUnavailable*);
const codec::TypeDesc& qv_describe(const UpdateIdle*);
const codec::TypeDesc& qv_describe(const UpdateDownloading*);
const codec::TypeDesc& qv_describe(const UpdateReady*);
const codec::TypeDesc& qv_describe(const UpdateFailed*);
const codec::TypeDesc& qv_describe(const UpdateStatus*);

// Never fails: a version that does not parse, a document without a "changes" array, or an entry that
// is not usable (no parsable "version", "items" not all texts, no item left after trimming, outside the
// range, or a version already taken by an earlier usable entry) gives fewer or no entries.
std::vector<UpdateChange> collect_update_changes(const json::Value& document, std::string_view running_version,
                                                 std::string_view offered_version);

// The status "ready" with the notes: {"state":"ready","current_version","version","changes":[...]}.
json::Value ready_update_status(const json::Value& document, std::string_view running_version,
                                std::string_view offered_version);

}  // namespace qv::core
