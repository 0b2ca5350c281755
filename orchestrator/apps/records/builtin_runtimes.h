#pragma once
// Runtime records of the built-in apps: the storage and worker sections a shell registers for each
// built-in app it carries, kept one per app id for the whole server, and the minimal definition
// made from a runtime record that server code reads those sections from. While no record is stored, the app's
// definition file in the built-in apps folder stands in: $QUORVELLANTA_BUILTIN_APPS_DIR alone when
// set, else "apps" in the working folder, then the source tree's "apps" folder recorded at build time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/registry/builtin_runtime.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::apps {

using registry::BuiltinRuntimeSpec;

// The checked minimal definition carrying the record's two sections.
Result<def::AppDefinition, CoreError> builtin_runtime_definition(const BuiltinRuntimeSpec& spec);

// Stores the record unless a higher version is stored; on the caller's locked connection.
Result<void, CoreError> store_builtin_runtime_spec(sql::Connection& db, const BuiltinRuntimeSpec& spec);

// The runtime definition of a built-in app from the table, else from its definition file (which is
// then stored); none for another id or when neither has it.
Result<std::optional<def::AppDefinition>, CoreError> load_builtin_runtime_spec(sql::Connection& db,
                                                                              std::string_view app_id);

// The folders searched for a definition file, in order.
std::vector<std::filesystem::path> builtin_apps_folders();

// Checks every record first, then stores the list in one transaction; retired ids are dropped.
Result<void, CoreError> register_builtin_runtime_specs(orch::OrchestratorState& state,
                                                       const std::vector<BuiltinRuntimeSpec>& specs);

}  // namespace qv::apps
