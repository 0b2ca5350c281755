#include "core/state/snapshot.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/validation/supported.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const StateSnapshot*) {
  using codec::Omit;
  static const auto d = codec::Record<StateSnapshot>("StateSnapshot")
                            .field<&StateSnapshot::app_badges>("app_badges")
                            .field<&StateSnapshot::last_transfer>("last_transfer", {.omit = Omit::IfNone})
                            .field<&StateSnapshot::transfer_error>("transfer_error", {.omit = Omit::IfNone})
                            .field<&StateSnapshot::embedded_available>("embedded_available")
                            .field<&StateSnapshot::host_features>("host_features")
                            .field<&StateSnapshot::shared>("shared")
                            .field<&StateSnapshot::device>("device")
                            .field<&StateSnapshot::supported>("supported")
                            .field<&StateSnapshot::link>("link")
                            .field<&StateSnapshot::sharing>("sharing")
                            .field<&StateSnapshot::update>("update")
                            .field<&StateSnapshot::theme>("theme")
                            .build();
  return d;
}

namespace {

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

json::Value build_state_snapshot(const CoreState& s) {
  StateSnapshot snapshot;
  snapshot.app_badges = s.app_badges;
  snapshot.last_transfer = s.last_transfer;
  snapshot.transfer_error = s.transfer_error;
  snapshot.embedded_available = s.embedded_available;
  snapshot.host_features = s.host_features;
  snapshot.shared = s.shared;
  snapshot.device = s.device;
  snapshot.supported = validation::current_supported();
  snapshot.link = s.link;
  snapshot.sharing = shared_window_ids(s);
  snapshot.update = s.update;
  snapshot.theme = s.theme;
  json::Value out;
  codec::to_value(snapshot, out);
  return out;
}

}  // namespace qv::core
