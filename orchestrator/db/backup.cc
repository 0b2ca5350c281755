#include "orchestrator/db/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "orchestrator/db/private_files.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

std::string fs_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// The path as text, every single quote doubled for an SQL string literal.
std::string quoted_path(const std::filesystem::path& p) {
  std::string out;
  for (char c : p.string()) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// The copy under way: the backup's name and this, so that it is no ".db" file until it is whole.
constexpr std::string_view kPartialSuffix = ".partial";

// A copy cut short, or the journal SQLite keeps beside one: "registry-….db.partial[-…]".
bool is_partial_copy(std::string_view name) {
  if (!name.starts_with("registry-")) return false;
  const auto at = name.find(".db.partial");
  if (at == std::string_view::npos) return false;
  const std::string_view rest = name.substr(at + std::string_view(".db.partial").size());
  return rest.empty() || rest.starts_with('-');
}

void remove_partial(const std::filesystem::path& partial) {
  std::error_code ec;
  std::filesystem::remove(partial, ec);
  std::filesystem::path journal = partial;
  journal += "-journal";
  std::filesystem::remove(journal, ec);
}

// Writes the copy's bytes to the disk before it takes the backup's name.
Result<void, std::string> sync_file(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(fs_text(std::error_code(errno, std::system_category())));
  const bool synced = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!synced) return Err(fs_text(std::error_code(err, std::system_category())));
  return Ok();
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point t, unsigned repeat) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "registry-%Y%m%dT%H%M%SZ", &tm);
  std::string name = buf;
  if (repeat > 0) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03u", repeat);
    name += suffix;
  }
  return name + ".db";
}

std::filesystem::path backup_folder(const std::filesystem::path& database_path) {
  std::filesystem::path parent = database_path.parent_path();
  return (parent.empty() ? std::filesystem::path(".") : parent) / "backups";
}

std::string backup_folder_read_failed_message(const std::string& fs_error) {
  return "백업 폴더를 읽을 수 없습니다: " + fs_error;
}

std::string old_backup_delete_failed_message(const std::string& fs_error) {
  return "오래된 백업을 지울 수 없습니다: " + fs_error;
}

Result<std::filesystem::path, std::string> backup_database(OrchestratorState& state) {
  return backup_database_at(state, std::chrono::system_clock::now());
}

Result<std::filesystem::path, std::string> backup_database_at(OrchestratorState& state,
                                                              std::chrono::system_clock::time_point now) {
  if (!state.database_path) return Err(std::string("메모리 데이터베이스는 백업하지 않습니다"));
  const std::filesystem::path folder = backup_folder(*state.database_path);
  if (auto r = create_private_folder(folder); !r) return Err("백업 폴더를 만들 수 없습니다: " + r.error());
  // The copy is made under a name of its own (the backup's name with kPartialSuffix) into a new empty
  // file that only the user can read, and takes the backup's name only once it is whole and on disk:
  // a copy cut short by a kill never counts as a backup. A name taken by an earlier backup of the
  // same second (a second start of the server) is never reused.
  std::filesystem::path target;
  std::filesystem::path partial;
  for (unsigned repeat = 0;; ++repeat) {
    if (repeat > kBackupRepeatsPerSecond) return Err(std::string("VACUUM INTO 실패: File exists"));
    target = folder / backup_file_name(now, repeat);
    std::error_code taken;
    if (std::filesystem::exists(target, taken) || taken) continue;
    partial = target;
    partial += kPartialSuffix;
    auto made = create_new_private_file_unless_taken(partial);
    if (!made) return Err("VACUUM INTO 실패: " + made.error());
    if (*made) break;
  }
  {
    auto guard = lock_database(state);
    if (!guard) {
      remove_partial(partial);
      return Err(guard.error().message);
    }
    auto r = sql::execute_batch(**guard, "VACUUM INTO '" + quoted_path(partial) + "'");
    if (!r) {
      remove_partial(partial);
      return Err("VACUUM INTO 실패: " + r.error().text);
    }
  }
  if (auto r = sync_file(partial); !r) {
    remove_partial(partial);
    return Err("VACUUM INTO 실패: " + r.error());
  }
  {
    std::error_code moved;
    std::filesystem::rename(partial, target, moved);
    if (moved) {
      remove_partial(partial);
      return Err("VACUUM INTO 실패: " + fs_text(moved));
    }
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Err(backup_folder_read_failed_message(fs_text(ec)));
  std::vector<std::string> names;
  std::set<std::string> journals;
  std::vector<std::filesystem::path> leftovers;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& p = it->path();
    const std::string name = p.filename().string();
    if (p.extension() == ".db") names.push_back(name);
    else if (is_partial_copy(name)) leftovers.push_back(p);
    else if (name.starts_with("registry-") && name.ends_with(".db-journal")) journals.insert(name);
  }
  // A backup with SQLite's journal still beside it is one whose copy was cut short (by a kill, before
  // copies were made under a partial name): it is no backup, and goes with its journal.
  std::erase_if(names, [&](const std::string& name) {
    if (!name.starts_with("registry-") || journals.count(name + "-journal") == 0) return false;
    leftovers.push_back(folder / name);
    leftovers.push_back(folder / (name + "-journal"));
    return true;
  });
  // Copies of earlier runs that never became whole (and their journals) are only in the way.
  for (const auto& p : leftovers) {
    std::error_code rm;
    std::filesystem::remove(p, rm);
  }
  std::sort(names.begin(), names.end());
  std::size_t first = 0;
  while (names.size() - first > kBackupsKept) {
    std::error_code rm;
    if (!std::filesystem::remove(folder / names[first], rm) && rm) {
      return Err(old_backup_delete_failed_message(fs_text(rm)));
    }
    ++first;
  }
  return target;
}

void backup_task(StateHandle state, const std::atomic<bool>& stop, std::chrono::seconds period) {
  auto next = std::chrono::steady_clock::now();
  while (!stop.load()) {
    if (std::chrono::steady_clock::now() >= next) {
      auto r = backup_database(*state);
      if (!r) {
        std::string line = "백업에 실패했습니다: " + r.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
      next += period;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace qv::orch
