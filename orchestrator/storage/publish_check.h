#pragma once
// The storage gate of a publication: the items already stored for an app (every account's) must
// still fit the new declarations.

#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::storage {

// Runs inside the publish transaction; writes nothing. STORAGE_PUBLISH_INCOMPATIBLE lists every
// problem as a detail.
Result<void, CoreError> check_storage_publish(sql::Connection& db, std::string_view app_id,
                                              const def::AppDefinition& current, const def::AppDefinition& next);

}  // namespace qv::storage
