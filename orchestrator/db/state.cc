#include "orchestrator/db/state.h"

#include "contract/codec/codec.h"
#include "contract/layout/layout_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <system_error>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/private_files.h"
#include "orchestrator/db/schema.h"
#include "platform/sql/statement.h"

namespace qv::orch {

std::uint64_t process_hash_key() {
  // Drawn once per process and kept in a function-local static, whose initialisation is
  // thread-safe; two draws fill the high and low halves of the key.
  static const std::uint64_t key = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  return key;
}

Result<DatabaseGuard, CoreError> lock_database(OrchestratorState& state) {
  auto guard = state.database.lock();
  if (!guard) return Err(err_server_database_lock_failed());
  return std::move(*guard);
}

Result<IdMap<IdSet>, sql::DbError> load_device_workspace_index(sql::Connection& db) {
  QV_TRY_ASSIGN(sql::Statement stmt, sql::prepare(db, "SELECT device_id,layout FROM device_layouts"));
  QV_TRY_ASSIGN(auto rows, sql::query_rows(stmt, {}));
  IdMap<IdSet> out;
  for (;;) {
    QV_TRY_ASSIGN(auto row, rows.next());
    if (!row) break;
    QV_TRY_ASSIGN(std::string device_id, row->text(0));
    QV_TRY_ASSIGN(std::string text, row->text(1));
    auto layout = codec::from_text<layout::DeviceLayout>(text);
    if (!layout) return Err(sql::conversion_failed_error("Text", 1, layout.error().text()));
    IdSet workspaces;
    for (const layout::Workspace& w : layout->workspaces) workspaces.insert(w.id);
    // A device whose layout has no workspaces still gets an entry, with an empty set.
    out.insert_or_assign(std::move(device_id), std::move(workspaces));
  }
  return out;
}

Result<StateHandle, std::string> open_database(sql::Connection db, std::string local_token,
                                               std::optional<std::filesystem::path> database_path) {
  if (auto r = sql::execute_batch(db, "PRAGMA journal_mode=WAL"); !r) {
    return Err("SQLite WAL을 설정할 수 없습니다: " + r.error().text);
  }
  // SQLite keeps this setting per connection and ignores it inside a transaction, so it is set
  // before the migrations begin theirs.
  if (auto r = sql::execute_batch(db, "PRAGMA foreign_keys=ON"); !r) {
    return Err("SQLite foreign_keys를 설정할 수 없습니다: " + r.error().text);
  }
  if (auto r = migrate_schema(db); !r) {
    return Err("데이터베이스를 준비할 수 없습니다: " + r.error().text);
  }
  auto index = load_device_workspace_index(db);
  if (!index) return Err("기기 배치를 읽을 수 없습니다: " + index.error().text);
  return std::make_shared<OrchestratorState>(std::move(local_token), std::move(database_path), std::move(db),
                                             std::move(index).value());
}

Result<StateHandle, std::string> open_orchestrator_state(const std::filesystem::path& database_path,
                                                         std::string local_token) {
  std::filesystem::path folder = database_path.parent_path();
  if (!folder.empty()) {
    if (auto r = create_private_folder(folder); !r) return Err("데이터 폴더를 만들 수 없습니다: " + r.error());
  }
  // Comes before the open because SQLite would otherwise create a missing file with its own
  // default permissions.
  if (auto r = create_private_file(database_path); !r) return Err("데이터베이스를 열 수 없습니다: " + r.error());
  auto db = sql::Connection::open(database_path.string());
  if (!db) return Err("데이터베이스를 열 수 없습니다: " + db.error().text);
  return open_database(std::move(db).value(), std::move(local_token), database_path);
}

}  // namespace qv::orch
