#pragma once
// Apps in the shell state. Every way an app reaches the shell (the registry server's answer, a
// definition imported on this device) ends in `apply_app_version`: the app record and one version are
// stored, the app's windows move to that version with their state migrated, and grants the new version
// no longer declares go. None of these locks, saves or publishes: the caller holds the state.

#include <string_view>
#include <utility>

#include "contract/error/core_error.h"
#include "contract/registry/app_records.h"
#include "core/state/core_state.h"
#include "core/state/layout_merge.h"
#include "platform/base/result.h"

namespace qv::core {

// `replace_versions`: the app's other stored versions go; otherwise they stay.
void apply_app_version(CoreState& state, const registry::App& app, const registry::AppVersion& version,
                       bool replace_versions);

// An app the registry server sent. Built-in apps, versions this shell cannot show and definitions that
// do not load again (one line on standard error) are skipped. True when the state changed.
bool apply_registry_app(CoreState& state, const registry::RegistryApp& app);

// A custom app made from a definition text on this device: version 1, or the stored app's next one;
// earlier versions stay stored. The stored app and the new version.
Result<std::pair<registry::App, registry::AppVersion>, CoreError> import_app_definition(CoreState& state,
                                                                                        std::string_view text);

// The clean-up of apps that used to be built in, before the built-in apps are brought up to date:
// former built-in apps with their versions and PC access, their windows, and apps of legacy built-in
// ids that did not come from a store; then the dangling entities are repaired.
void remove_former_builtin_apps(CoreState& state);

}  // namespace qv::core
