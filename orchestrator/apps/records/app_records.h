#pragma once
// The registry read back as app records: every live registry app with its current definition, one
// app at its current or a chosen version, and the ids of deleted apps. Built-in apps never come out
// of here. Each operation holds the database lock for its whole run, parsing included.

#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/lookups.h"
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

// One value of one app row on a connection whose lock the caller holds; `no_rows` when there is none. The
// "live" reads leave deleted apps out.
Lookup<std::string> query_app_current_definition(sql::Connection& db, std::string_view app_id);
Lookup<std::string> query_live_app_current_definition(sql::Connection& db, std::string_view app_id);
struct LiveAppHead {
  std::string name, definition;  // the definition's stored text
};
Lookup<LiveAppHead> query_live_app_name_and_definition(sql::Connection& db, std::string_view app_id);
Lookup<std::uint32_t> query_live_app_current_version(sql::Connection& db, std::string_view app_id);
Lookup<bool> query_deleted_app_exists(sql::Connection& db, std::string_view app_id);

}  // namespace qv::orch
