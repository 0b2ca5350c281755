#pragma once
// The updater's status that the snapshot shows and the notes of an offered update it carries.

#include <optional>
#include <string>
#include <variant>
#include <vector>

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
struct UpdateUnavailable {
  friend bool operator==(const UpdateUnavailable&, const UpdateUnavailable&) = default;
};
struct UpdateIdle {
  std::string current_version;
  friend bool operator==(const UpdateIdle&, const UpdateIdle&) = default;
};
struct UpdateDownloading {
  std::string current_version;
  std::string version;
  friend bool operator==(const UpdateDownloading&, const UpdateDownloading&) = default;
};
struct UpdateReady {
  std::string current_version;
  std::string version;
  std::vector<UpdateChange> changes;
  friend bool operator==(const UpdateReady&, const UpdateReady&) = default;
};
struct UpdateFailed {
  std::string current_version;
  std::optional<std::string> version;
  std::string reason;
  friend bool operator==(const UpdateFailed&, const UpdateFailed&) = default;
};
using UpdateStatus = std::variant<UpdateUnavailable, UpdateIdle, UpdateDownloading, UpdateReady, UpdateFailed>;
const codec::TypeDesc& qv_describe(const UpdateUnavailable*);
const codec::TypeDesc& qv_describe(const UpdateIdle*);
const codec::TypeDesc& qv_describe(const UpdateDownloading*);
const codec::TypeDesc& qv_describe(const UpdateReady*);
const codec::TypeDesc& qv_describe(const UpdateFailed*);
const codec::TypeDesc& qv_describe(const UpdateStatus*);

}  // namespace qv::core
