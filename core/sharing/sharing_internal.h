#pragma once
// The sharing feature's own state, shared by its source files.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/sharing/sharing_feature.h"
#include "core/state/state_store.h"

namespace qv::sharing {

// A picture taken by the web host for the next message: as it came, with the part of it that shows
// the window (none for a hosted web view's own picture).
struct PendingCapture {
  std::string png;
  std::optional<ImageRegion> crop;
};

class SharingFeature {
 public:
  explicit SharingFeature(core::Core& core) : core(core) {}
  core::Core& core;
  std::mutex pending_mu;
  std::map<std::string, PendingCapture> pending;  // taken by the next message
  std::mutex held_mu;
  std::map<std::string, PendingCapture> held;  // set aside while the screen is held still
};

// Inside an exclusive section: an unchanged shared state writes nothing (false); otherwise the
// changes are recorded for the linked server and the shared part (with the sync record when it
// changed) is written at once.
Result<bool, CoreError> persist_share_baselines(core::Core& core, const core::CoreState& backup, core::CoreState& s,
                                                const core::StateStore::WriteFn& write);

}  // namespace qv::sharing
