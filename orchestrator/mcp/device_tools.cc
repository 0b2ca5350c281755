// The device tools: approve_device (the approval step of pairing), list_devices, revoke_device.
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/devices/revocation.h"
#include "orchestrator/mcp/app_tools.h"
#include "orchestrator/mcp/pairing_approval.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::mcp_tools {

using json::Value;

// The code is the only input. The answer names the device that was approved, so the agent can tell
// the user which one it was.
ToolValue handle_approve_device(const ToolCall& call, tool_args::ApproveArgs args) {
  QV_TRY_ASSIGN(ApprovedDevice approved, approve_pairing(call.state, args.code));
  return Value::object({{"device_id", Value(approved.device_id)}, {"device_name", Value(approved.device_name)}});
}

// The call's principal is not passed on, so the listing takes no account of which device is
// asking. With no devices the answer is an empty array, not an error.
ToolValue handle_list_devices(const ToolCall& call) {
  QV_TRY_ASSIGN(std::vector<orch::DeviceSummary> devices, orch::list_principal_devices(call.state));
  Value list = Value::array();
  for (const orch::DeviceSummary& d : devices) {
    Value v;
    codec::to_value(d, v);
    list.push_back(std::move(v));
  }
  return list;
}

ToolValue handle_revoke_device(const ToolCall& call, tool_args::RevokeArgs args) {
  QV_TRY_ASSIGN(bool revoked, devices::revoke_principal_device(call.state, args.device_id));
  // False means that no device matched the id. It becomes an error that repeats the id and points
  // to list_devices, so a success answer always says revoked is true.
  if (!revoked)
    return Err(core_error_new("MCP_REVOKE_DEVICE_NOT_FOUND", ErrorCode::Server,
                              "기기 ID " + args.device_id + ": 연결된 기기를 찾지 못했습니다. list_devices에서 기기 ID를 확인하세요."));
  return Value::object({{"revoked", Value(true)}});
}

}  // namespace qv::mcp_tools
