/*
 * Copies the core state into the record sent to the page and encodes it as JSON. Most fields are
 * copied as they are; the sharing list is filtered and ordered by shared_window_ids, which
 * sharing_windows uses as well, so both give the same ids.
 */
#include "core/state/snapshot.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/validation/supported.h"

namespace qv::core {

namespace {

// Desktop order comes first, then the order of shared_windows within a desktop. An id whose window
// or desktop is gone matches nothing and drops out.
std::vector<std::string> shared_window_ids(const CoreState& s) {
  std::vector<std::string> out;
  for (const auto& d : s.shared.desktops) {
    for (const auto& id : s.shared_windows) {
      for (const auto& w : s.shared.windows) {
        if (w.id == id) {
          if (w.desktop_id == d.id) out.push_back(id);
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace

json::Value sharing_windows(const CoreState& s) {
  json::Value out = json::Value::array();
  for (auto& id : shared_window_ids(s)) out.push_back(json::Value(std::move(id)));
  return out;
}

StateSnapshot state_snapshot(const CoreState& s) {
  StateSnapshot snapshot;
  snapshot.app_badges = s.app_badges;
  snapshot.last_transfer = s.last_transfer;
  snapshot.transfer_error = s.transfer_error;
  snapshot.embedded_available = s.embedded_available;
  snapshot.host_features = s.host_features;
  snapshot.shared = s.shared;
  snapshot.device = s.device;
  // This value comes from the validation code, not from the state.
  snapshot.supported = validation::current_supported();
  snapshot.link = s.link;
  snapshot.sharing = shared_window_ids(s);
  snapshot.update = s.update;
  snapshot.theme = s.theme;
  return snapshot;
}

json::Value build_state_snapshot(const CoreState& s) {
  json::Value out;
  codec::to_value(state_snapshot(s), out);
  return out;
}

}  // namespace qv::core
