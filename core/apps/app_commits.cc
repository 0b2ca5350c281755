#include "core/apps/app_commits.h"

#include <optional>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "core/apps/app_versions.h"
#include "core/state/json_same.h"
#include "core/state_files/link_file.h"
#include "core/state/operation_commits.h"

namespace qv::core {

namespace {

CoreError registry_failed(bool installing, std::string_view cause) {
  return installing ? err_storeclient_install_registry_failed(cause) : err_storeclient_remove_registry_failed(cause);
}


// The result of a mutation that may fail without failing the commit.
using Outcome = std::optional<CoreError>;

Result<void, CoreError> outcome(Result<Outcome, CoreError> r) {
  if (!r) return Err(std::move(r.error()));
  if (*r) return Err(std::move(**r));
  return Ok();
}

}  // namespace

CoreError store_request_error(const RegistryError& failure, bool installing, std::string_view app_id) {
  switch (failure.variant) {
    case RegistryError::Variant::Server: return failure.server;
    case RegistryError::Variant::Unauthorized: return registry_failed(installing, "인증이 만료되었습니다");
    case RegistryError::Variant::NotFound: return registry_failed(installing, "서버 경로를 찾을 수 없습니다");
    case RegistryError::Variant::Failure: break;
  }
  if (installing && failure.limit && failure.limit->status == 413)
    return err_storeclient_install_request_too_large(app_id, format_byte_size(failure.limit->size),
                                                     "HTTP 413; host=" + failure.limit->host);
  return registry_failed(installing, failure.message);
}

Result<bool, CoreError> commit_app_published(Core& core, std::uint64_t generation, const registry::RegistryApp& app) {
  return core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    if (generation != core.link_generation()) return false;
    apply_registry_app(s, app);
    return true;
  });
}

Result<AppsSnapshotApplied, CoreError> commit_apps_snapshot(Core& core, std::uint64_t generation,
                                                            const std::vector<registry::RegistryApp>& apps,
                                                            const std::vector<std::string>& deleted) {
  const std::optional<LinkFile> link = core.current_link();
  return core.commit_state<AppsSnapshotApplied>(
      CommitMode::Untracked, [&](CoreState& s) -> Result<AppsSnapshotApplied, CoreError> {
        if (generation != core.link_generation()) return AppsSnapshotApplied{};
        for (const auto& app : apps) apply_registry_app(s, app);
        for (const auto& id : deleted) remove_app_records(s, id);
        ++s.snapshot_epoch;
        json::Value status = link_status_connected(link);
        if (!json_same(status, s.link)) {
          s.link = std::move(status);  // published even when nothing stored changed
          core.mark_connected();       // the connection list received before this connection is stale
        }
        s.registry_connecting = false;
        return AppsSnapshotApplied{true, s.snapshot_epoch};
      });
}

Result<std::pair<registry::App, registry::AppVersion>, CoreError> commit_import_app_definition(Core& core,
                                                                                              std::string_view text) {
  using Imported = std::pair<registry::App, registry::AppVersion>;
  return core.commit_state<Imported>(CommitMode::Untracked,
                                     [&](CoreState& s) -> Result<Imported, CoreError> { return import_app_definition(s, text); });
}

Result<bool, CoreError> commit_imported_registry_app(Core& core, const registry::RegistryApp& app) {
  return core.commit_state<bool>(CommitMode::Untracked,
                                 [&](CoreState& s) -> Result<bool, CoreError> { return apply_registry_app(s, app); });
}

Result<void, CoreError> commit_install_answer(Core& core, std::uint64_t generation, std::string_view app_id,
                                              const Result<registry::DeviceInstallReply, RegistryError>& answer) {
  return outcome(core.commit_state<Outcome>(CommitMode::Untracked, [&](CoreState& s) -> Result<Outcome, CoreError> {
    if (generation != core.link_generation()) return Outcome(err_storeclient_install_context_changed());
    if (!answer) return Outcome(store_request_error(answer.error(), true, app_id));
    apply_registry_app(s, answer->app);
    return Outcome();
  }));
}

Result<void, CoreError> commit_remove_answer(Core& core, std::uint64_t generation, std::string_view app_id,
                                             const Result<void, RegistryError>& answer) {
  return outcome(core.commit_state<Outcome>(CommitMode::Untracked, [&](CoreState& s) -> Result<Outcome, CoreError> {
    if (generation != core.link_generation()) return Outcome(err_storeclient_install_context_changed());
    if (!answer) return Outcome(store_request_error(answer.error(), false, app_id));
    remove_app_records(s, app_id);
    return Outcome();
  }));
}

}  // namespace qv::core
