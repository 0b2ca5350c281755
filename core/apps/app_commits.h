#pragma once
// Commits of apps received from the registry server or imported on this device: a published app, the
// full app list of the event stream and an imported definition (the store client commits the
// server's answers to installations and removals itself). Data from the server is applied only while the link generation captured
// when it was obtained is still current. Callers tell the data runtime that app definitions changed
// and publish the state afterwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/registry/app_records.h"
#include "core/state/core.h"
#include "core/registry/registry_client.h"

namespace qv::core {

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

}  // namespace qv::core
