#pragma once
// Reading "state.json" so that one broken app version does not cost the whole shared state: the file is
// read as a general value, its "app_versions" are read one by one, the unreadable ones are skipped and
// reported, and what used them is moved to a version that is still there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/core_state.h"
#include "platform/base/result.h"

namespace qv::core {

// An element of "app_versions" that could not be read: its app id and version (0 when unknown).
struct SkippedAppVersion {
  std::string app_id;
  std::uint32_t version = 0;
  friend bool operator==(const SkippedAppVersion&, const SkippedAppVersion&) = default;
};

struct SharedStateRead {
  SharedState state;
  // Only the skipped versions whose app id and version are known; they are the ones a repair can move.
  std::vector<SkippedAppVersion> skipped;
};

// Reads the text of "state.json" found at `path`. An error (the reader's text) when the file does not
// read as a whole: not JSON, not an object, "app_versions" missing or not an array, another member
// missing or of the wrong type, "format" other than 1. Each unreadable app version gives one
// `report` line: "DESK_LOCAL_STATE_APP_VERSION_SKIPPED: " and the error's message.
Result<SharedStateRead, std::string> read_shared_state_text(std::string_view text, const std::filesystem::path& path,
                                                            const std::function<void(const std::string&)>& report);

// For each skipped (app, version) in order: the built-in version of a built-in app, else the app's
// highest remaining version (the later of equals), replaces it in every window that showed it (state
// migrated, `updated_at` the replacement's `created_at`); the app record follows when it named the
// skipped version as current and the replacement is not built in. Without a replacement nothing moves.
void repair_skipped_app_versions(SharedState& state, const std::vector<SkippedAppVersion>& skipped);

}  // namespace qv::core
