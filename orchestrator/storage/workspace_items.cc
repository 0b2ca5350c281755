/*
 * Turns one row of kWorkspaceStorageItems into a record by column position, so the indexes must
 * follow the order of that query's SELECT list.
 */
#include "orchestrator/storage/workspace_items.h"

namespace qv::orch {

Result<WorkspaceStorageItem, sql::DbError> workspace_storage_item_from_row(const sql::Row& row) {
  WorkspaceStorageItem out;
  QV_TRY_ASSIGN(out.app_id, row.text(0));
  QV_TRY_ASSIGN(out.bucket_id, row.text(1));
  QV_TRY_ASSIGN(out.key, row.text(2));
  QV_TRY_ASSIGN(out.kind, row.text(3));
  // Null when the LEFT JOIN found no app row.
  QV_TRY_ASSIGN(out.registry_app_id, row.opt_text(4));
  QV_TRY_ASSIGN(out.definition, row.opt_text(5));
  return out;
}

}  // namespace qv::orch
