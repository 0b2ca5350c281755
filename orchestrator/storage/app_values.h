#pragma once
// App values of built-in apps: the items of the account's bucket for a built-in app, addressed by
// storage key.

#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/records.h"
#include "platform/base/result.h"

namespace qv::storage {

struct AppValueList {
  std::string bucket_id;
  std::vector<AppValueMeta> items;
  bool operator==(const AppValueList&) const = default;
};
const codec::TypeDesc& qv_describe(const AppValueList*);

// The app must be built in and the key a valid storage path.
Result<void, CoreError> check_app_value_target(std::string_view app_id, std::string_view key);

// Every item of the bucket, ordered by key: fixed entries, documents and undeclared keys alike.
Result<AppValueList, CoreError> list_app_values(orch::OrchestratorState& state, std::string_view account_id,
                                                std::string_view app_id);

}  // namespace qv::storage
