#include "core/state/snapshot.h"

#include "contract/codec/codec.h"
#include "contract/validation/supported.h"

namespace qv::core {

json::Value sharing_windows(const CoreState& s) {
  json::Value out = json::Value::array();
  for (const auto& d : s.shared.desktops) {
    for (const auto& id : s.shared_windows) {
      for (const auto& w : s.shared.windows) {
        if (w.id == id) {
          if (w.desktop_id == d.id) out.push_back(json::Value(id));
          break;
        }
      }
    }
  }
  return out;
}

json::Value build_state_snapshot(const CoreState& s) {
  json::Value out = json::Value::object();
  json::Value badges = json::Value::object();
  for (const auto& [k, v] : s.app_badges) badges.append_member(k, v);
  out.append_member("app_badges", std::move(badges));
  if (s.last_transfer) out.append_member("last_transfer", *s.last_transfer);
  if (s.transfer_error) out.append_member("transfer_error", json::Value(*s.transfer_error));
  out.append_member("embedded_available", json::Value(s.embedded_available));
  out.append_member("host_features", json::Value::object({{"pick_folder", json::Value(s.host_features.pick_folder)},
                                                          {"pc_files", json::Value(s.host_features.pc_files)},
                                                          {"app_badges", json::Value(s.host_features.app_badges)},
                                                          {"web_view", json::Value(s.host_features.web_view)}}));
  out.append_member("shared", shared_state_value(s.shared));
  out.append_member("device", device_state_value(s.device));
  json::Value supported;
  codec::to_value(validation::current_supported(), supported);
  out.append_member("supported", std::move(supported));
  out.append_member("link", s.link);
  out.append_member("sharing", sharing_windows(s));
  out.append_member("update", s.update);
  json::Value theme;
  codec::to_value(s.theme, theme);
  out.append_member("theme", std::move(theme));
  return out;
}

}  // namespace qv::core
