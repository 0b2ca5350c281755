#pragma once
// App versions, the app list of agents (registry and built-in apps together) and whether a shell
// can show a definition.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/validation/supported.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::orch {

using validation::Supported;

struct AppSummary {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::uint32_t current_version = 0;
  std::string updated_at;
  bool builtin = false;
  bool definition_available = false;
  std::optional<decl::StoreOrigin> origin;
  bool modified = false;
  bool operator==(const AppSummary&) const = default;
};
const codec::TypeDesc& qv_describe(const AppSummary*);

// Writes one app_versions row for the definition's own id. The caller holds the lock and chooses
// the transaction.
Result<void, sql::DbError> insert_app_version(sql::Connection& db, const def::AppDefinition& definition,
                                              std::uint32_t version, std::string_view created_at,
                                              std::string_view created_by);

// The definition's requirements as shells must meet them: the module "worker" is required only
// when the app's UI can start its worker.
def::Requires effective_requires(const def::AppDefinition& definition);

bool device_can_show_definition(const std::optional<Supported>& supported, const def::AppDefinition& definition);

// Registry apps and the nine built-in apps, sorted by id.
Result<std::vector<AppSummary>, CoreError> list_app_summaries(OrchestratorState& state);

}  // namespace qv::orch
