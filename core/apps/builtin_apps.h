#pragma once
// The nine apps the shell carries: their list built from the embedded definition texts, their import
// into the shell state at start (after the clean-up of apps that used to be built in), the lookups
// other parts of the core use, and the runtime declarations registered with the server. Nothing is
// cached: every call reads the embedded texts again.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/registry/app_records.h"
#include "contract/registry/builtin_runtime.h"
#include "core/state/core_state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

using BuiltinAppPair = std::pair<registry::App, registry::AppVersion>;

// A built-in definition text read and checked as any definition, then its icon: it must name a
// built-in asset (ASSET_APP_ICON_NOT_FOUND) of a picture format (ASSET_APP_ICON_FORMAT_INVALID).
Result<def::AppDefinition, CoreError> load_builtin_definition(std::string_view text);

// The nine (app, version) pairs in catalogue order: the version holds the definition read from the
// app's text, the catalogue's version number and release time; the app has no origin. A text that does
// not load stops the program ("유효한 기본 앱 정의"), as does a missing one ("기본 앱 정의").
std::vector<BuiltinAppPair> builtin_app_list();

// The built-in pair with that id, or none.
std::optional<BuiltinAppPair> builtin_app_by_id(std::string_view id);

// The storage and worker sections of each built-in app that declares either, in catalogue order.
std::vector<registry::BuiltinRuntimeSpec> builtin_runtime_specs();
// The same list as the JSON array posted to the server.
json::Value builtin_runtime_specs_value();

// Removes what former built-in apps left (`remove_former_builtin_apps`), then brings each built-in app
// up to date: skipped when the state holds the app at the same version and that exact version record,
// otherwise applied with only this version kept (its windows move to it with their state migrated).
// The caller holds the state alone.
void import_builtin_apps(CoreState& state);

}  // namespace qv::core
