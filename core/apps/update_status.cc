/*
 * Keeps the latest update status in the core state and runs the restart that installs a prepared
 * update; a failed install is stored through the same setter as any other status.
 */
#include "core/apps/update_status.h"

#include "contract/error/desk.h"
#include "core/state/core.h"
#include "core/state/json_same.h"

namespace qv::core {

namespace cr = core_request;

void set_update_status(Core& core, UpdateStatus status) {
  core.change_memory([&](CoreState& s) {
    // Compare before the move below, which leaves the argument unusable.
    if (s.update == status) return false;
    s.update = std::move(status);
    return true;
  });
}

Result<cr::CoreResponse, CoreError> update_restart(Core& core) {
  QV_TRY(core.flush_state_now());
  // A local copy, so `ready` stays valid after the stored status is replaced below.
  const UpdateStatus status = core.store().read([](const CoreState& s) { return s.update; });
  const auto* ready = std::get_if<UpdateReady>(&status);
  // The uses of `ready` further down rely on this check returning for a status other than
  // UpdateReady.
  QV_TRY(desk_update_restart_status_error(std::holds_alternative<UpdateUnavailable>(status) ? UpdateRestartStatus::Unsupported
                                          : ready != nullptr                                ? UpdateRestartStatus::Prepared
                                                                                            : UpdateRestartStatus::Other));
  if (!core.host().has_updater()) return Err(err_desk_update_installer_unavailable());
  auto installed = core.host().install_update_and_restart();
  if (installed) return *cr::bare_reply(cr::CoreOp::UpdateRestart);
  set_update_status(core, UpdateFailed{ready->current_version, ready->version, installed.error()});
  return Err(err_desk_update_install_failed());
}

}  // namespace qv::core
