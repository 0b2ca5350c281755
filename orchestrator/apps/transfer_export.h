#pragma once
// The account export: everything one account owns on this server in one bundle (its asset versions
// with their bytes, the current definitions of the registry's live apps, its layout records and its
// stored values), for the import on another server. It writes nothing.

#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/apps/transfer_records.h"
#include "orchestrator/db/state.h"
#include "platform/json/value.h"

namespace qv::apps {

Result<TransferBundle, CoreError> export_account(orch::OrchestratorState& state, std::string_view account_id);

}  // namespace qv::apps
