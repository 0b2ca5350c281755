#pragma once
// Commits of apps received from the registry server or imported on this device: a published app, the
// full app list of the event stream, an imported definition, and the server's answers to an
// installation and a removal. Data from the server is applied only while the link generation captured
// when it was obtained is still current. Callers tell the data runtime that app definitions changed
// and publish the state afterwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/registry/app_records.h"
#include "core/state/core.h"
#include "core/link/registry_client.h"

namespace qv::core {

// A failed answer to an installation (`installing`) or a removal as the error the user sees: the
// server's own error unchanged, an installation refused for its size, or the registry-failed error
// with the cause.
CoreError store_request_error(const RegistryError& failure, bool installing, std::string_view app_id);

// "app.published": the applied flag.
Result<bool, CoreError> commit_app_published(Core& core, std::uint64_t generation, const registry::RegistryApp& app);

struct AppsSnapshotApplied {
  bool applied = false;
  std::uint64_t snapshot_epoch = 0;
};
// "apps.snapshot": every listed app applied, the deleted ones removed (built-in apps stay), the
// snapshot epoch advanced, and the link shown connected with the link file's server and name.
Result<AppsSnapshotApplied, CoreError> commit_apps_snapshot(Core& core, std::uint64_t generation,
                                                            const std::vector<registry::RegistryApp>& apps,
                                                            const std::vector<std::string>& deleted);

// app.import while not linked: the definition text as a custom app (its failures fail the commit).
Result<std::pair<registry::App, registry::AppVersion>, CoreError> commit_import_app_definition(Core& core,
                                                                                              std::string_view text);
// app.import while linked, with the app the server stored: whether the state changed.
Result<bool, CoreError> commit_imported_registry_app(Core& core, const registry::RegistryApp& app);

// The server's answer to an installation of `app_id`: the installed app applied, or the failure.
Result<void, CoreError> commit_install_answer(Core& core, std::uint64_t generation, std::string_view app_id,
                                              const Result<registry::DeviceInstallReply, RegistryError>& answer);
// The server's answer to the removal of `app_id`: its records removed, or the failure.
Result<void, CoreError> commit_remove_answer(Core& core, std::uint64_t generation, std::string_view app_id,
                                             const Result<void, RegistryError>& answer);

}  // namespace qv::core
