#pragma once
// Daily copies of the database made by SQLite ("VACUUM INTO") into the folder "backups" beside it,
// the newest seven kept. The first copy is made at start-up. A copy is written as "<name>.partial"
// and renamed to its ".db" name once whole and synced; partial copies left by a kill are removed
// by the next backup and never count among the seven, and so is a "registry-….db" with SQLite's
// "-journal" still beside it (a copy cut short before copies had a partial name), journal and all.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::orch {

inline constexpr std::size_t kBackupsKept = 7;

// "registry-%Y%m%dT%H%M%SZ.db" for the given time. A later backup within the same second takes the
// name with "_001" ... "_999" before ".db" (`repeat` 1 ... 999), which sorts after the plain name and
// before the next second's, so the oldest backup still sorts first.
std::string backup_file_name(std::chrono::system_clock::time_point t, unsigned repeat = 0);
inline constexpr unsigned kBackupRepeatsPerSecond = 999;
// The folder "backups" beside the database file ("./backups" when the path has no folder).
std::filesystem::path backup_folder(const std::filesystem::path& database_path);

// One backup: the new file's path, or why none was made or why pruning failed. Takes the database
// lock for the copy only.
Result<std::filesystem::path, std::string> backup_database(OrchestratorState& state);
Result<std::filesystem::path, std::string> backup_database_at(OrchestratorState& state,
                                                              std::chrono::system_clock::time_point now);

std::string backup_folder_read_failed_message(const std::string& fs_error);
std::string old_backup_delete_failed_message(const std::string& fs_error);

// Backs up at once and then every `period` until `stop` is set; failures are written to stderr as
// "백업에 실패했습니다: " + the message. Runs on the calling thread.
void backup_task(StateHandle state, const std::atomic<bool>& stop,
                 std::chrono::seconds period = std::chrono::seconds(86400));

}  // namespace qv::orch
