#include "core/apps/update_status.h"

#include "contract/error/desk.h"
#include "core/state/core.h"
#include "core/state/json_same.h"

namespace qv::core {

namespace cr = core_request;

void set_update_status(Core& core, json::Value status) {
  core.change_memory([&](CoreState& s) {
    if (json_same(s.update, status)) return false;
    s.update = std::move(status);
    return true;
  });
}

Result<cr::CoreResponse, CoreError> update_restart(Core& core) {
  QV_TRY(core.flush_state_now());
  json::Value status = core.store().read([](const CoreState& s) { return s.update; });
  const json::Value* state = status.find("state");
  std::string_view name = state && state->is_string() ? state->as_string() : std::string_view("unavailable");
  QV_TRY(desk_update_restart_status_error(name == "unavailable" ? UpdateRestartStatus::Unsupported
                                          : name == "ready"     ? UpdateRestartStatus::Prepared
                                                                : UpdateRestartStatus::Other));
  if (!core.host().has_updater()) return Err(err_desk_update_installer_unavailable());
  auto installed = core.host().install_update_and_restart();
  if (installed) return *cr::bare_reply(cr::CoreOp::UpdateRestart);
  json::Value failed = json::Value::object({{"state", json::Value("failed")}});
  if (const json::Value* v = status.find("current_version")) failed.append_member("current_version", *v);
  if (const json::Value* v = status.find("version")) failed.append_member("version", *v);
  failed.append_member("reason", json::Value(installed.error()));
  set_update_status(core, std::move(failed));
  return Err(err_desk_update_install_failed());
}

}  // namespace qv::core
