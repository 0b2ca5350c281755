#pragma once
// The state snapshot: the one record the page renders from, the answer to "state.get" and the body
// of every "state.changed" event. Built from the locked state; it owns copies of everything.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/validation/supported.h"
#include "core/state/core_state.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

// The snapshot's members in their written order: "app_badges", "last_transfer" and "transfer_error"
// (left out when absent), "embedded_available", "host_features", "shared", "device", "supported",
// "link", "sharing", "update", "theme". `link` holds a link status (core/state/link_records.h) and
// `update` the updater's status, both as the values their writers made.
struct StateSnapshot {
  std::map<std::string, json::Value> app_badges;
  std::optional<json::Value> last_transfer;
  std::optional<std::string> transfer_error;
  bool embedded_available = false;
  HostFeatures host_features;
  SharedState shared;
  DeviceState device;
  validation::Supported supported;
  json::Value link;
  std::vector<std::string> sharing;
  json::Value update;
  core_request::ShellTheme theme = core_request::ShellTheme::System;
};
const codec::TypeDesc& qv_describe(const StateSnapshot*);

// The snapshot of the state, as written.
json::Value build_state_snapshot(const CoreState& s);

// The shared windows that still exist on a desktop of the state, desktop by desktop.
json::Value sharing_windows(const CoreState& s);

}  // namespace qv::core
