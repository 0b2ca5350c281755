#pragma once
// The registry read back as app records: every live registry app with its current definition, one
// app at its current or a chosen version, and the ids of deleted apps. Built-in apps never come out
// of here. Each operation holds the database lock for its whole run, parsing included.

#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/registry_records.h"
#include "orchestrator/db/state.h"

namespace qv::orch {

Result<std::vector<RegistryApp>, CoreError> list_registry_apps(OrchestratorState& state);
Result<std::optional<RegistryApp>, CoreError> load_app_record(OrchestratorState& state, std::string_view app_id,
                                                              std::optional<std::uint32_t> version = std::nullopt);
Result<std::vector<std::string>, CoreError> list_deleted_app_ids(OrchestratorState& state);

// What the app list shows of a live registry app: its row and its current definition's description. The
// same rows, order and failures as list_registry_apps, without handing out the definitions.
struct RegistryAppHead {
  App app;
  std::optional<std::string> description;
};
Result<std::vector<RegistryAppHead>, CoreError> list_registry_app_heads_locked(sql::Connection& db);

// The same reads on a connection whose lock the caller holds.
Result<std::vector<RegistryApp>, CoreError> list_registry_apps_locked(sql::Connection& db);

CoreError app_list_definition_json_invalid(std::string_view app_id, std::string_view cause);
CoreError app_lookup_database_failed(std::string_view app_id, const sql::DbError& source);

}  // namespace qv::orch
