/*
 * Turns the storage and worker declarations of a built-in app into a validated AppDefinition and
 * keeps them in the builtin_app_specs table. Loading prefers the stored row; if there is none, it
 * looks for the app's JSON file, saves its declarations as a row and answers from those.
 * Registration checks a whole batch before locking the database, then clears retired ids and
 * stores the rest in one transaction. Each of these paths goes through builtin_runtime_definition,
 * so stored, file-based and registered specs obey the same rules.
 */
#include "orchestrator/apps/records/builtin_runtimes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/app.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "contract/validation/load.h"
#include "orchestrator/db/utilities.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/text/utf8.h"

#ifndef QV_SOURCE_APPS_DIR
#define QV_SOURCE_APPS_DIR "apps"
#endif

namespace qv::apps {
namespace {

constexpr std::string_view kRetiredSpecIds[] = {"market", "earth", "reader"};

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Err(IoError::from_errno(errno));
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may overwrite it. fread returns 0 both at the end of the
  // file and on failure, and only ferror tells the two apart.
  const int err = errno;
  std::fclose(f);
  if (failed) return Err(IoError::from_errno(err));
  if (!text::is_valid_utf8(out)) return Err(IoError::other("stream did not contain valid UTF-8"));
  return out;
}

}  // namespace

// Wraps the spec in a minimal app document, with the id as its name and an empty text as its UI,
// so that the ordinary definition loader does the validation. The version must not be 0, but it is
// only checked here and not written into the document.
Result<def::AppDefinition, CoreError> builtin_runtime_definition(const BuiltinRuntimeSpec& spec) {
  if (!decl::is_builtin_app_id(spec.app_id)) return Err(err_app_builtin_spec_app_id_invalid(spec.app_id));
  if (spec.version == 0) return Err(err_app_builtin_spec_version_invalid(spec.app_id, spec.version));
  bool collection = false;
  if (spec.storage) {
    for (const auto& entry : spec.storage->entries) collection = collection || entry.collection;
  }
  json::Value modules = json::Value::object();
  // One collection entry is enough to raise the storage module to 3: flags false, true give 3,
  // while false, false or no storage at all give 2.
  modules.set("storage", json::Value(std::uint64_t{collection ? 3u : 2u}));
  modules.set("worker", json::Value(std::uint64_t{1}));
  json::Value requires_ = json::Value::object();
  requires_.set("blocks", json::Value(std::uint64_t{6}));
  requires_.set("modules", std::move(modules));
  json::Value doc = json::Value::object();
  doc.set("id", json::Value(spec.app_id));
  doc.set("name", json::Value(spec.app_id));
  doc.set("requires", std::move(requires_));
  doc.set("permissions", json::Value::array());
  doc.set("state", json::Value::object());
  doc.set("ui", json::Value::object({{"type", "text"}, {"value", ""}}));
  json::Value storage, worker;
  // A missing declaration leaves the default-constructed value, which is still set under its key
  // below.
  if (spec.storage) codec::to_value(*spec.storage, storage);
  if (spec.worker) codec::to_value(*spec.worker, worker);
  doc.set("storage", std::move(storage));
  doc.set("worker", std::move(worker));
  return validation::load_app_definition(json::to_string(doc));
}

Result<void, CoreError> store_builtin_runtime_spec(sql::Connection& db, const BuiltinRuntimeSpec& spec) {
  // Called only for its checks; the definition is dropped, and an invalid spec never reaches the
  // table.
  QV_TRY(builtin_runtime_definition(spec));
  std::optional<std::string> storage_json, worker_json;
  if (spec.storage) storage_json = codec::to_text(*spec.storage);
  if (spec.worker) worker_json = codec::to_text(*spec.worker);
  // The WHERE on the update stops an older spec from replacing a newer one. With version 7 stored,
  // an incoming 6 changes nothing and the function still returns Ok, while an incoming 7
  // overwrites the row and its updated_at.
  auto stored = sql::execute(db,
                             "INSERT INTO builtin_app_specs(app_id,version,storage_json,worker_json,updated_at) "
                             "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(app_id) DO UPDATE SET version=excluded.version,"
                             "storage_json=excluded.storage_json,worker_json=excluded.worker_json,"
                             "updated_at=excluded.updated_at WHERE excluded.version>=builtin_app_specs.version",
                             {spec.app_id, spec.version, storage_json, worker_json, orch::now_rfc3339()});
  if (!stored) return Err(err_server_builtin_spec_save_database_failed(stored.error().text));
  return Ok();
}

// Folders come in search order. The environment variable replaces the whole list instead of being
// put in front of it.
std::vector<std::filesystem::path> builtin_apps_folders() {
  if (const char* dir = std::getenv("QUORVELLANTA_BUILTIN_APPS_DIR")) return {std::filesystem::path(dir)};
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return {ec ? std::filesystem::path("apps") : cwd / "apps", std::filesystem::path(QV_SOURCE_APPS_DIR)};
}

Result<std::optional<def::AppDefinition>, CoreError> load_builtin_runtime_spec(sql::Connection& db,
                                                                              std::string_view app_id) {
  using Out = std::optional<def::AppDefinition>;
  if (!decl::is_builtin_app_id(app_id)) return Out();
  struct Row {
    std::uint32_t version = 0;
    std::optional<std::string> storage, worker;
  };
  auto row = sql::query_optional(db, "SELECT version,storage_json,worker_json FROM builtin_app_specs WHERE app_id=?1",
                                 {app_id}, [](const sql::Row& r) -> Result<Row, sql::DbError> {
                                   Row out;
                                   QV_TRY_ASSIGN(out.version, r.u32(0));
                                   QV_TRY_ASSIGN(out.storage, r.opt_text(1));
                                   QV_TRY_ASSIGN(out.worker, r.opt_text(2));
                                   return out;
                                 });
  if (!row) return Err(err_server_builtin_spec_load_database_failed(app_id, row.error().text));
  if (*row) {
    // Rebuilds the spec as JSON and decodes it through its own codec. The two columns are decoded
    // separately first, so that an error can say whether storage or worker was unreadable.
    json::Value record = json::Value::object({{"app_id", app_id}});
    record.set("version", json::Value(std::uint64_t{(*row)->version}));
    json::Value storage, worker;
    if ((*row)->storage) {
      auto read = codec::from_text<def::StorageDecl>(*(*row)->storage);
      if (!read) return Err(err_app_builtin_spec_storage_json_invalid(app_id, read.error().text()));
      codec::to_value(*read, storage);
    }
    if ((*row)->worker) {
      auto read = codec::from_text<def::WorkerDecl>(*(*row)->worker);
      if (!read) return Err(err_app_builtin_spec_worker_json_invalid(app_id, read.error().text()));
      codec::to_value(*read, worker);
    }
    record.set("storage", std::move(storage));
    record.set("worker", std::move(worker));
    auto spec = codec::from_value<BuiltinRuntimeSpec>(record);
    if (!spec) return Err(err_app_builtin_spec_record_invalid(app_id, spec.error().text()));
    QV_TRY_ASSIGN(auto definition, builtin_runtime_definition(*spec));
    return Out(std::move(definition));
  }

  // Only the presence of the variable counts, not its value. It turns off the file fallback, so
  // such a process sees stored rows alone.
  if (std::getenv("QUORVELLANTA_EXCLUSION_CHILD") != nullptr) return Out();
  const decl::BuiltinApp* app = decl::builtin_app(app_id);
  if (app == nullptr) return Out();
  std::optional<std::filesystem::path> file;
  for (const auto& folder : builtin_apps_folders()) {
    std::error_code ec;
    const auto candidate = folder / (std::string(app_id) + ".json");
    // With the error_code overload, a folder that cannot be inspected counts as having no file
    // instead of throwing, and the search goes on to the next one.
    if (std::filesystem::is_regular_file(candidate, ec)) {
      file = candidate;
      break;
    }
  }
  if (!file) return Out();
  auto text = read_file(*file);
  if (!text) return Err(app_builtin_spec_file_error(app_id, text.error()));
  QV_TRY_ASSIGN(auto from_file, validation::load_app_definition(*text));
  if (from_file.id != app_id) return Err(err_app_builtin_spec_file_id_mismatch(app_id, from_file.id));
  // Only storage and worker are taken from the file; the version comes from the built-in
  // catalogue.
  BuiltinRuntimeSpec spec{std::string(app_id), app->version, from_file.storage, from_file.worker};
  // This makes a load write to the database: later loads find the row and no longer open the file.
  // The result is then built from the spec, not from from_file, so the first load has the same
  // form as the later ones.
  QV_TRY(store_builtin_runtime_spec(db, spec));
  QV_TRY_ASSIGN(auto definition, builtin_runtime_definition(spec));
  return Out(std::move(definition));
}

Result<void, CoreError> register_builtin_runtime_specs(orch::OrchestratorState& state,
                                                       const std::vector<BuiltinRuntimeSpec>& specs) {
  auto skipped = [](std::string_view id) {
    return decl::is_retired_builtin_id(id) || decl::is_retired_builtin_spec_id(id);
  };
  // Checking every spec that will be stored before taking the lock means one invalid spec rejects
  // the batch with nothing written.
  for (const BuiltinRuntimeSpec& spec : specs) {
    if (!skipped(spec.app_id)) QV_TRY(builtin_runtime_definition(spec));
  }
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto tx = sql::Transaction::begin(*db);
  if (!tx) return Err(err_server_builtin_spec_save_database_failed(tx.error().text));
  for (std::string_view id : kRetiredSpecIds) {
    auto removed = sql::execute(*db, "DELETE FROM builtin_app_specs WHERE app_id=?1", {id});
    if (!removed) return Err(err_server_builtin_spec_save_database_failed(removed.error().text));
  }
  for (const BuiltinRuntimeSpec& spec : specs) {
    // Order matters for an id that is on both retired lists: it is skipped here without a delete.
    // An id retired only as an app has its row removed instead.
    if (decl::is_retired_builtin_spec_id(spec.app_id)) continue;
    if (decl::is_retired_builtin_id(spec.app_id)) {
      auto removed = sql::execute(*db, "DELETE FROM builtin_app_specs WHERE app_id=?1", {spec.app_id});
      if (!removed) return Err(err_server_builtin_spec_save_database_failed(removed.error().text));
      continue;
    }
    // If a batch names an app twice, the version rule of the upsert decides: 4 then 5 leaves 5,
    // and so does 5 then 4.
    QV_TRY(store_builtin_runtime_spec(*db, spec));
  }
  auto committed = tx->commit();
  if (!committed) return Err(err_server_builtin_spec_save_database_failed(committed.error().text));
  return Ok();
}

}  // namespace qv::apps
