/*
 * Finds the window's app and workspace in one read of the state, then sends the action to the
 * linked server. Each missing piece (window, desktop, connection, link) ends the call with its own
 * error before anything is sent. A failed exchange is turned into an error by worker_call_error,
 * which is also handed a way to revoke the link.
 */
#include "core/data_runtime/feature/worker_calls.h"

#include "contract/codec/codec.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/data.h"
#include "contract/registry/worker_request.h"
#include "core/data_runtime/feature/app_storage.h"
#include "core/registry/registry_error_form.h"

namespace qv::runtime {

Result<void, CoreError> invoke_window_worker(core::Core& core, std::string_view window_id, std::string_view action,
                                             const std::optional<json::Value>& args) {
  struct Target {
    std::string app_id;
    std::string workspace_id;
  };
  const std::string name(action);
  // Only copied ids leave the read; the window and desktop pointers refer into the state and must
  // not outlive it.
  auto target = core.store().read([&](const core::CoreState& s) -> Result<Target, CoreError> {
    const core::AppWindow* window = nullptr;
    for (const auto& w : s.shared.windows) {
      if (w.id == window_id) window = &w;
    }
    if (window == nullptr) return Err(err_data_act_worker_window_not_found(name, window_id));
    const core::Desktop* desktop = nullptr;
    for (const auto& d : s.shared.desktops) {
      if (d.id == window->desktop_id) desktop = &d;
    }
    if (desktop == nullptr) return Err(err_data_act_worker_desktop_not_found(name, window_id));
    if (!std::holds_alternative<core::LinkConnected>(s.link)) {
      return Err(err_data_act_worker_server_not_connected(name));
    }
    return Target{window->app_id, desktop->workspace_id};
  });
  QV_TRY(target);
  // Fetched after the read has ended, so it can be empty even though the state said connected.
  auto link = core.current_link();
  if (!link) return Err(err_data_act_worker_link_missing(name));

  registry::WorkerInvokeRequest request{name, target->workspace_id, args};
  json::Value body;
  codec::to_value(request, body);
  auto ran = core.registry().invoke_worker(link->server_url, link->token, target->app_id, body);
  if (ran) return Ok();
  // The device token never shows in the failure's text.
  return Err(worker_call_error(name, core::registry_call_failure(ran.error()), [&] { revoke_link(core, *link); },
                               link->token));
}

}  // namespace qv::runtime
