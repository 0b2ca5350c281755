// The window tools: read_window reads a shared window through the shell that shares it, act_window
// performs one action there. Both wait for the shell's answer without holding a thread.
#include "orchestrator/mcp/window_tools.h"

#include <algorithm>
#include <cstdio>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/devices/window_control.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

using Outcome = Result<devices::WindowControlOutcome, devices::WindowControlFault>;

// Narrows the caller's principal to its device id and workspace id, which both adapters pass on
// when they resolve the target window.
devices::WindowControlPrincipal window_principal(const ToolCall& call) {
  const orch::McpPrincipal principal = call.principal();
  return devices::WindowControlPrincipal{principal.device_id, principal.workspace_id};
}

// Wraps an error found before the request goes out. The applied value stays empty, so
// window_control_tool_result adds no "applied" line for it.
Outcome refused(CoreError error) { return Err(devices::WindowControlFault{std::move(error), std::nullopt}); }

}  // namespace

Result<void, CoreError> check_window_action(const decl::WindowAction& action) {
  // Exactly the limit passes. With the 16 KiB limit, a size of 16385 is the first one refused and
  // prints as "16.001 KiB"; three decimals keep an excess of one visible.
  if (const auto* type = std::get_if<decl::TypeWindowAction>(&action); type && type->text.size() > decl::kTypeTextLimit) {
    char size[64];
    std::snprintf(size, sizeof size, "%.3f KiB", static_cast<double>(type->text.size()) / 1024.0);
    return Err(err_mcp_window_control_type_text_too_large(size));
  }
  // Both bounds are inclusive: 1 and 10,000 pass, 0 and 10,001 are refused with the amount in the
  // error.
  if (const auto* scroll = std::get_if<decl::ScrollWindowAction>(&action);
      scroll && (scroll->amount < decl::kScrollAmountMin || scroll->amount > decl::kScrollAmountMax))
    return Err(err_mcp_window_control_scroll_amount_out_of_range(scroll->amount));
  return Ok();
}

// Turns either side of the exchange into a tool result, so a failed exchange reaches the caller as
// an answer and not as an Err of the CallOutcome. The outcome is taken by value because its error
// details are edited and its picture is moved out.
Value window_control_tool_result(Result<devices::WindowControlOutcome, devices::WindowControlFault> outcome) {
  if (!outcome) {
    devices::WindowControlFault& fault = outcome.error();
    if (fault.applied) {
      const std::string line = std::string("applied: ") + (*fault.applied ? "true" : "false");
      auto& details = fault.error.details;
      // The whole line is compared, so details that already hold the same line are left as they
      // are.
      if (std::find(details.begin(), details.end(), line) == details.end()) details.push_back(line);
    }
    return tool_error_result(fault.error);
  }
  devices::WindowControlOutcome& o = *outcome;
  Value report = Value::object({{"window_id", Value(o.window_id)},
                                {"device_name", Value(o.device_name)},
                                {"app_name", Value(o.app_name)},
                                {"window_title", Value(o.window_title)},
                                {"view_id", Value(o.view_id)},
                                {"mode", Value(o.mode)},
                                {"text", Value(o.text)},
                                {"settled", Value(o.settled)}});
  // Without a geometry the key is absent from the report. It has to be set before tool_text_result
  // turns the report into the result.
  if (o.geometry) {
    Value geometry;
    codec::to_value(*o.geometry, geometry);
    report.set("geometry", std::move(geometry));
  }
  Value result = tool_text_result(report);
  if (o.image) add_png_content(result, std::move(*o.image));
  return result;
}

// The arguments are held by value in the coroutine, but the call is only a pointer: the ToolCall
// must outlive the task, since it is read again after the arguments are parsed.
http::Task<CallOutcome> adapt_read_window(const ToolCall* call, Value arguments) {
  auto args = tool_args::read_args<tool_args::ReadWindowArgs>(arguments);
  if (!args) co_return Err(deserialize_error(args.error()));
  auto target =
      devices::resolve_window_control_target(call->state, window_principal(*call), args->window_id, std::nullopt);
  if (!target) co_return window_control_tool_result(refused(std::move(target).error()));
  Outcome outcome = co_await devices::window_control_request(call->handle, std::move(*target), args->window_id,
                                                             decl::ReadWindowOperation{args->image.value_or(false)});
  co_return window_control_tool_result(std::move(outcome));
}

http::Task<CallOutcome> adapt_act_window(const ToolCall* call, Value arguments) {
  auto args = tool_args::read_args<tool_args::ActWindowArgs>(arguments);
  if (!args) co_return Err(deserialize_error(args.error()));
  // Checked before the target is resolved, so an action that breaks a rule costs no lookup and no
  // exchange with a shell.
  if (auto checked = check_window_action(args->action); !checked) {
    co_return window_control_tool_result(refused(std::move(checked).error()));
  }
  // Unlike a read, an action names the view it was meant for. The string_view points into args,
  // which stays alive in the coroutine.
  auto target = devices::resolve_window_control_target(call->state, window_principal(*call), args->window_id,
                                                       std::string_view(args->view_id));
  if (!target) co_return window_control_tool_result(refused(std::move(target).error()));
  // The view id is copied while the action is moved, so args->action must not be read below this
  // line.
  decl::ActWindowOperation operation{args->view_id, std::move(args->action), args->image.value_or(false)};
  Outcome outcome =
      co_await devices::window_control_request(call->handle, std::move(*target), args->window_id, std::move(operation));
  co_return window_control_tool_result(std::move(outcome));
}

}  // namespace qv::mcp_tools
