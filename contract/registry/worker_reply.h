#pragma once
// The reply of a worker action invoked through the registry (POST "/api/device/apps/{app_id}/worker"):
// the worker's result and the storage entries its run wrote. Written by the local server with both
// members; read by the core with null and the empty list for a missing member, and members it does not
// declare refused.

#include <string>
#include <vector>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

struct WorkerInvokeReply {
  json::Value result;
  std::vector<std::string> updated_entries;
  bool operator==(const WorkerInvokeReply&) const = default;
};
const codec::TypeDesc& qv_describe(const WorkerInvokeReply*);

}  // namespace qv::registry
