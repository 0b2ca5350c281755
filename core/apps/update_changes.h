#pragma once
// The notes of an offered update: the entries of the update document's "changes" that lie after the
// running version and up to the offered one, cleaned and newest first. Shown with the "ready" status.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/update/update_records.h"
#include "platform/json/value.h"

namespace qv::core {

// Never fails: a version that does not parse, a document without a "changes" array, or an entry that
// is not usable (no parsable "version", "items" not all texts, no item left after trimming, outside the
// range, or a version already taken by an earlier usable entry) gives fewer or no entries.
std::vector<UpdateChange> collect_update_changes(const json::Value& document, std::string_view running_version,
                                                 std::string_view offered_version);

// The status "ready" with the notes.
UpdateStatus ready_update_status(const json::Value& document, std::string_view running_version,
                                std::string_view offered_version);

}  // namespace qv::core
