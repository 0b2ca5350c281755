#pragma once
// The body of a device's invocation of a worker action through the registry (POST
// "/api/device/apps/{app_id}/worker"): the declared action, the workspace the run works for and the
// action's arguments. Written by the core's worker step, read by the local server.

#include <optional>
#include <string>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

struct WorkerInvokeRequest {
  std::string action;
  std::optional<std::string> workspace_id;
  std::optional<json::Value> args;  // null reads as absent
  bool operator==(const WorkerInvokeRequest&) const = default;
};
const codec::TypeDesc& qv_describe(const WorkerInvokeRequest*);

}  // namespace qv::registry
