#pragma once
// Records of workers: the status of an app's worker (also the element of the run history), the reply of
// an invocation, and the request a running worker sends to its bridge.

#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/registry/worker_reply.h"
#include "contract/registry/worker_request.h"
#include "orchestrator/workers/worker_tables.h"
#include "platform/json/value.h"

namespace qv::orch {
// Every key always written; absent values as null.
const codec::TypeDesc& qv_describe(const WorkerStatus*);
}  // namespace qv::orch

namespace qv::workers {

// contract/registry, shared with the core
using registry::WorkerInvokeReply;
using registry::WorkerInvokeRequest;

// Lenient: unknown members are ignored.
struct BridgeRequest {
  std::string kind;
  std::string app_id;
  std::optional<std::string> action;
  std::optional<std::string> entry_id;
  std::optional<json::Value> args;  // null reads as absent
  std::optional<std::string> workspace_id;
  bool operator==(const BridgeRequest&) const = default;
};
const codec::TypeDesc& qv_describe(const BridgeRequest*);

}  // namespace qv::workers
