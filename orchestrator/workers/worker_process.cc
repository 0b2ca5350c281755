#include "orchestrator/workers/worker_process.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/workers/helper_module.h"
#include "orchestrator/workers/worker_bridge.h"
#include "orchestrator/workers/worker_decl.h"
#include "orchestrator/workers/secret_seal.h"
#include "orchestrator/workers/worker_secrets.h"
#include "platform/json/writer.h"
#include "platform/process/child.h"
#include "platform/sql/statement.h"
#include "platform/text/utf8.h"

namespace qv::workers {
namespace fs = std::filesystem;
namespace {

// The variables copied from the server's own environment, each only when the server has it.
constexpr const char* kCopiedVariables[] = {"PATH",    "HOME", "USER",     "SystemRoot", "USERPROFILE", "APPDATA",
                                            "LOCALAPPDATA", "TEMP", "TMP", "PATHEXT",    "COMSPEC"};

// A run's code folder, removed with its content when the run lets go of it.
class CodeFolder {
 public:
  CodeFolder() = default;
  CodeFolder(const CodeFolder&) = delete;
  CodeFolder& operator=(const CodeFolder&) = delete;
  ~CodeFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  Result<void, std::string> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return Err(ec.message());
    std::string templ = (base / ".tmpXXXXXX").string();
    if (!::mkdtemp(templ.data())) return Err(std::string(std::strerror(errno)));
    path_ = templ;
    return Ok();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<void, std::string> write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Err(path.string() + ": " + std::strerror(errno));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return Err(path.string() + ": write failed");
  return Ok();
}

bool safe_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<fs::path, CoreError> worker_state_dir(const orch::OrchestratorState& state, std::string_view account_id,
                                             std::string_view app_id) {
  // The app id names a folder: one that could leave the base is refused.
  if (!safe_folder_name(app_id)) return Err(err_worker_state_dir_create_failed(app_id, "unsafe app id for a folder name"));
  fs::path base;
  if (state.database_path) {
    base = state.database_path->parent_path() / "worker-state";
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec) / "quorvellanta-worker-state";
    if (ec) return Err(err_worker_state_dir_create_failed(app_id, ec.message()));
  }
  std::string key(account_id);
  key.push_back('\0');
  key.append(app_id);
  fs::path dir = base / orch::sha256_hex(std::string_view(key)) / std::string(app_id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err(err_worker_state_dir_create_failed(app_id, ec.message()));
  return dir;
}

// Why a run ends, or does not start, while the server stops.
constexpr const char* kServerStopping = "the local server is stopping";

Result<WorkerRunOutcome, CoreError> spawn_worker_process(orch::OrchestratorState& state,
                                                         const WorkerProcessRequest& request,
                                                         const LoadedWorker& loaded, SecretCollection& secrets) {
  const std::string& app_id = request.app_id;
  if (state.stopping.load()) return Err(err_worker_process_io_failed(IoError::other(kServerStopping)));

  if (request.workspace_id) {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(err_worker_run_workspace_check_database_failed(app_id, tx.error().text));
    QV_TRY(storage::ensure_workspace_owned(*db, request.account_id, request.workspace_id));
  }

  json::Value storage_values = json::Value::object();
  json::Value storage_revisions = json::Value::object();
  RevisionMap revisions;
  if (loaded.definition.storage) {
    storage::StorageAddress at{request.account_id, app_id, request.workspace_id};
    for (const auto& entry : loaded.definition.storage->entries) {
      // A document collection has no one value and revision: the worker reads its documents itself.
      if (entry.collection) continue;
      if (!request.workspace_id && validation::is_workspace_scoped(entry.key)) continue;
      QV_TRY_ASSIGN(auto read, storage::read_storage_item(state, at, entry.id));
      storage_values.append_member(entry.id, read.content);
      storage_revisions.append_member(entry.id, read.revision ? json::Value(*read.revision) : json::Value());
      revisions[entry.id] = read.revision;
    }
  }

  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    for (const auto& decl : loaded.worker.secrets) {
      auto value = read_worker_secret(*db, state, request.account_id, app_id, decl.id);
      if (!value) return Err(err_worker_run_secret_read_database_failed(app_id, decl.id, value.error()));
      if (*value) secrets[decl.id] = std::move(**value);
    }
  }
  json::Value secret_values = json::Value::object();
  for (const auto& decl : loaded.worker.secrets) {
    if (auto it = secrets.find(decl.id); it != secrets.end()) secret_values.append_member(decl.id, it->second);
  }

  QV_TRY_ASSIGN(fs::path state_dir, worker_state_dir(state, request.account_id, app_id));

  json::Value input = json::Value::object();
  input.append_member("app_id", app_id);
  input.append_member("trigger", request.trigger);
  input.append_member("storage", std::move(storage_values));
  input.append_member("storage_revisions", std::move(storage_revisions));
  input.append_member("secrets", std::move(secret_values));
  input.append_member("state_dir", state_dir.string());
  input.append_member("now", orch::now_rfc3339());
  std::string input_text = json::to_string(input);

  CodeFolder code;
  if (auto made = code.create(); !made) return Err(err_worker_code_dir_create_failed(app_id, made.error()));
  if (auto w = write_file(code.path() / kHelperModuleFile, helper_module_text()); !w) {
    return Err(err_worker_code_file_write_failed(app_id, w.error()));
  }
  // The worker's code runs from a file of the code folder, never from the command line.
  fs::path code_file = code.path() / kWorkerCodeFile;
  if (auto w = write_file(code_file, loaded.worker.code); !w) {
    return Err(err_worker_code_file_write_failed(app_id, w.error()));
  }

  std::string token = random_token();
  QV_TRY_ASSIGN(auto bridge, WorkerBridge::start(WorkerBridgeState{request.account_id, token, loaded.worker.calls,
                                                                   request.call_path, request.workspace_id,
                                                                   request.deadline, &state}));

  process::Command command;
  command.program = "python";
  command.args = {code_file.string()};
  command.working_dir = state_dir.string();
  for (const char* name : kCopiedVariables) {
    if (const char* v = std::getenv(name)) command.env.emplace_back(name, v);
  }
  command.env.emplace_back("LANG", "C.UTF-8");
  command.env.emplace_back("PYTHONIOENCODING", "utf-8");
  command.env.emplace_back("PYTHONUTF8", "1");
  command.env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  command.env.emplace_back("PYTHONPATH", code.path().string());
  command.env.emplace_back("QUORVELLANTA_WORKER_API_URL", bridge->url());
  command.env.emplace_back("QUORVELLANTA_WORKER_TOKEN", token);

  process::Limits limits;
  limits.deadline = request.deadline;
  limits.stdout_cap = kWorkerStdoutCap;
  limits.stderr_cap = kWorkerStderrCap;
  // A stopping server does not wait for a run to reach its time limit.
  limits.stopped = [&state] { return state.stopping.load(); };
  auto ran = process::run_child(command, input_text, limits);
  if (!ran) {
    const auto& e = ran.error();
    IoError io = e.os_code ? IoError::from_errno(e.os_code) : IoError::other(e.text);
    if (e.kind == process::ProcessError::Kind::start) return Err(err_worker_process_start_failed(io));
    return Err(err_worker_process_io_failed(io));
  }
  switch (ran->ending) {
    case process::Ending::timed_out:
      return Err(err_worker_process_timeout());
    case process::Ending::stopped:
      return Err(err_worker_process_io_failed(IoError::other(kServerStopping)));
    case process::Ending::output_too_large:
      return Err(err_worker_output_too_large(app_id, format_byte_size(kWorkerStdoutCap)));
    case process::Ending::signaled:
      return Err(err_worker_output_status_failed(app_id, text::to_valid_utf8(ran->err)));
    case process::Ending::exited:
      if (ran->exit_code != 0) return Err(err_worker_output_status_failed(app_id, text::to_valid_utf8(ran->err)));
      break;
  }
  return apply_worker_output(state, request.account_id, app_id, request.workspace_id, ran->out, revisions);
}

}  // namespace qv::workers
