#pragma once
// The schema of "local-orchestrator.db" and its numbered migration steps, stored in `user_version`.

#include <cstdint>

#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::orch {

inline constexpr std::int64_t kSchemaVersion = 20;

// Runs every step above the stored version, in order, up to kSchemaVersion. A stored version above
// it is refused (`invalid_query`) and nothing changes. Stops at the first failing step, whose
// changes are rolled back; earlier steps stay.
Result<void, sql::DbError> migrate_schema(sql::Connection& db);

// As migrate_schema, stopping after step `target` (at most kSchemaVersion).
Result<void, sql::DbError> migrate_schema_to(sql::Connection& db, std::int64_t target);

// Step 10: the storage buckets without their reference to `apps`, with foreign keys off around the
// rebuild and the foreign-key check before the commit.
Result<void, sql::DbError> rebuild_storage_buckets_v10(sql::Connection& db);

}  // namespace qv::orch
