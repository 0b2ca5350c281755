#pragma once
// Worker secret values of an account: set, list and delete, and the reading of a run's declared
// secrets. Values are sealed at rest (secret_seal.h) under the key file "worker-secrets.key" in the
// folder of the database file; no operation returns a stored value, and no error holds one.

#include <map>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/workers/secret_seal.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::workers {

inline constexpr std::size_t kWorkerSecretMaxBytes = 16384;

// The sealer of this server's data folder (an in-process key when the server has no database file).
Result<const SecretSealer*, std::string> worker_sealer(const orch::OrchestratorState& state);

// {"app_id", "secret_id", "configured": true, "updated_at"}.
Result<json::Value, CoreError> set_worker_secret(orch::OrchestratorState& state, std::string_view account_id,
                                                 std::string_view app_id, std::string_view secret_id,
                                                 std::string_view value);
// {"app_id", "secrets": [{"id", "description", "configured", "updated_at"}...]} in declaration order.
Result<json::Value, CoreError> list_worker_secrets(orch::OrchestratorState& state, std::string_view account_id,
                                                   std::string_view app_id);
// Whether a row was deleted.
Result<bool, CoreError> delete_worker_secret(orch::OrchestratorState& state, std::string_view account_id,
                                             std::string_view app_id, std::string_view secret_id);

// The opened value of one stored secret, or none; `error` names the failure (database or opening).
Result<std::optional<std::string>, std::string> read_worker_secret(sql::Connection& db,
                                                                   const orch::OrchestratorState& state,
                                                                   std::string_view account_id,
                                                                   std::string_view app_id,
                                                                   std::string_view secret_id);

}  // namespace qv::workers
