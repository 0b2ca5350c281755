/*
 * Each function here hands core.commit_state a lambda that makes one change to the app records,
 * with the work itself done by the apply, import and remove functions it calls. Where a link
 * generation is passed in, the lambda compares it with core.link_generation() first and leaves the
 * state alone on a mismatch. The import paths make no such comparison.
 */
#include "core/apps/app_commits.h"

#include <optional>

#include "contract/error/catalogue_gen.h"
#include "core/apps/app_versions.h"
#include "core/state/json_same.h"
#include "contract/link/link_records.h"
#include "core/state/operation_commits.h"

namespace qv::core {

Result<bool, CoreError> commit_app_published(Core& core, std::uint64_t generation, const registry::RegistryApp& app) {
  return core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    // Compared inside the lambda, so a link that changed between the call and the commit is
    // noticed: captured 4, now 5, gives false.
    if (generation != core.link_generation()) return false;
    // The result is dropped, so the true below means the generation matched, even if the app
    // itself was skipped.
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
        // Runs after the applications, so for an id in both lists the removal has the last word.
        for (const auto& id : deleted) remove_app_records(s, id);
        // Advances for empty lists too; the new value is returned to the caller.
        ++s.snapshot_epoch;
        LinkStatus status = link_status_connected(link);
        if (status != s.link) {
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
  // Passes on apply_registry_app's own result, unlike commit_app_published, so a skipped or
  // identical app gives false.
  return core.commit_state<bool>(CommitMode::Untracked,
                                 [&](CoreState& s) -> Result<bool, CoreError> { return apply_registry_app(s, app); });
}

}  // namespace qv::core
