/*
 * Loads an app's current definition under the database lock and hands it back together with its
 * worker declaration, or an error when either is absent.
 */
#include "orchestrator/workers/worker_decl.h"

#include "contract/error/catalogue_gen.h"
#include "orchestrator/storage/storage_decl.h"

namespace qv::workers {

Result<LoadedWorker, CoreError> load_worker_decl(orch::OrchestratorState& state, std::string_view app_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(auto definition, storage::load_app_storage_decl(*db, app_id));
  if (!definition) return Err(err_worker_app_not_found(app_id));
  if (!definition->worker) return Err(err_worker_definition_missing(app_id));
  // Copied before the definition is moved: the braces below are evaluated left to right, so the
  // worker must not be read from it there.
  def::WorkerDecl worker = *definition->worker;
  return LoadedWorker{std::move(*definition), std::move(worker)};
}

}  // namespace qv::workers
