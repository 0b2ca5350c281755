#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>

#include "orchestrator/db/backup.h"
#include "orchestrator/db/tests/db_fixture.h"
#include "platform/testing/resource_faults.h"

namespace qv::orch {
namespace {

using namespace testing;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Backup, FileNamesAndFolder) {
  // 15:00:00 UTC on 8 November 2026.
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1794150000));
  EXPECT_EQ(backup_file_name(t), "registry-20261108T150000Z.db");
  EXPECT_EQ(backup_folder("local-orchestrator.db"), std::filesystem::path("./backups"));
  EXPECT_EQ(backup_folder("/a/b/x.db"), std::filesystem::path("/a/b/backups"));
}

TEST(Backup, MemoryDatabaseIsNotBackedUp) {
  auto state = open_database(std::move(sql::Connection::open_in_memory()).value(), "t", std::nullopt);
  ASSERT_TRUE(state.ok());
  auto r = backup_database(**state);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "메모리 데이터베이스는 백업하지 않습니다");
  EXPECT_EQ(r.error().size(), 57u);
}

TEST(Backup, CopiesAndKeepsTheNewestSeven) {
  TempFolder dir;
  // A quote in the path is doubled inside the SQL string.
  const auto path = dir.path() / "it's data" / "local-orchestrator.db";
  auto state = open_orchestrator_state(path, "t");
  ASSERT_TRUE(state.ok()) << state.error();
  {
    auto db = lock_database(**state);
    exec(**db, "INSERT INTO apps VALUES('a','A',1,'t','t',NULL,NULL)");  // any row: the backup copies bytes
  }
  const auto folder = backup_folder(path);
  std::filesystem::create_directories(folder);
  for (int day = 1; day <= 7; ++day) std::ofstream(folder / ("registry-2026010" + std::to_string(day) + "T000000Z.db"));
  std::ofstream(folder / "aaa-notes.txt");
  std::ofstream(folder / "registry.db-journal");
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1794150000));
  auto r = backup_database_at(**state, t);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->filename(), "registry-20261108T150000Z.db");
  auto names = names_in(folder);
  // Eight ".db" files: the one that sorts first went; the others stay.
  EXPECT_EQ(names, (std::vector<std::string>{"aaa-notes.txt", "registry-20260102T000000Z.db",
                                             "registry-20260103T000000Z.db", "registry-20260104T000000Z.db",
                                             "registry-20260105T000000Z.db", "registry-20260106T000000Z.db",
                                             "registry-20260107T000000Z.db", "registry-20261108T150000Z.db",
                                             "registry.db-journal"}));
  struct stat st {};
  ASSERT_EQ(::stat(r->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sqlite3_cli(r->string(), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(sqlite3_cli(r->string(), "SELECT id FROM apps"), "a\n");
}

// Starts of the server within one second each take a backup of their own; the names keep sorting
// oldest first, so the pruning still drops the oldest.
TEST(Backup, BackupsWithinOneSecondGetNamesOfTheirOwn) {
  TempFolder dir;
  const auto path = dir.path() / "local-orchestrator.db";
  auto state = open_orchestrator_state(path, "t");
  ASSERT_TRUE(state.ok()) << state.error();
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1794150000));
  const auto later = t + std::chrono::milliseconds(400);
  std::vector<std::string> made;
  for (auto when : {t, later, later}) {
    auto r = backup_database_at(**state, when);
    ASSERT_TRUE(r.ok()) << r.error();
    made.push_back(r->filename().string());
    EXPECT_EQ(sqlite3_cli(r->string(), "PRAGMA integrity_check"), "ok\n");
  }
  EXPECT_EQ(made, (std::vector<std::string>{"registry-20261108T150000Z.db", "registry-20261108T150000Z_001.db",
                                            "registry-20261108T150000Z_002.db"}));
  // The next second sorts after every repeat of this one.
  std::vector<std::string> sorted = made;
  sorted.push_back(backup_file_name(t + std::chrono::seconds(1)));
  sorted.push_back(backup_file_name(t - std::chrono::seconds(1), 999));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"registry-20261108T145959Z_999.db", "registry-20261108T150000Z.db",
                                              "registry-20261108T150000Z_001.db", "registry-20261108T150000Z_002.db",
                                              "registry-20261108T150001Z.db"}));
  // Five more in the same second: seven kept, the plain name (the oldest) gone.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(backup_database_at(**state, t).ok());
  EXPECT_EQ(names_in(backup_folder(path)),
            (std::vector<std::string>{"registry-20261108T150000Z_001.db", "registry-20261108T150000Z_002.db",
                                      "registry-20261108T150000Z_003.db", "registry-20261108T150000Z_004.db",
                                      "registry-20261108T150000Z_005.db", "registry-20261108T150000Z_006.db",
                                      "registry-20261108T150000Z_007.db"}));
}

// A backup killed while it writes: a child process takes one with a file size limit below the
// database's size, so the kernel ends it (SIGXFSZ) in the middle of the copy.
int backup_killed_while_writing(OrchestratorState& state, std::chrono::system_clock::time_point when) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const rlimit small{256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)backup_database_at(state, when);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Kills during the copy leave nothing that counts as a backup, so they never push whole backups out,
// and the next backup that ends removes what they left.
TEST(Backup, AKillDuringTheCopyLeavesNoBackupThatCounts) {
  TempFolder dir;
  const auto path = dir.path() / "local-orchestrator.db";
  auto state = open_orchestrator_state(path, "t");
  ASSERT_TRUE(state.ok()) << state.error();
  {
    auto db = lock_database(**state);
    exec(**db, "CREATE TABLE filler(b BLOB)");
    exec(**db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 64) "
               "INSERT INTO filler SELECT randomblob(32768) FROM n");
  }
  const auto day = std::chrono::system_clock::time_point(std::chrono::seconds(1794150000));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(backup_database_at(**state, day + std::chrono::hours(24 * i)).ok());
  const auto folder = backup_folder(path);
  // More kills than backups are kept.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(backup_killed_while_writing(**state, day + std::chrono::hours(48 + i)), SIGXFSZ);
    for (const auto& name : names_in(folder))
      if (name.ends_with(".db"))
        EXPECT_EQ(sqlite3_cli((folder / name).string(), "PRAGMA integrity_check"), "ok\n") << name;
  }
  EXPECT_EQ(names_in(folder).front(), "registry-20261108T150000Z.db");
  // What a kill left before copies had a partial name: a cut copy with its journal beside it.
  std::ofstream(folder / "registry-20261110T000000Z.db") << "not a database";
  std::ofstream(folder / "registry-20261110T000000Z.db-journal") << "journal";
  auto r = backup_database_at(**state, day + std::chrono::hours(72));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"registry-20261108T150000Z.db", "registry-20261109T150000Z.db",
                                                        "registry-20261111T150000Z.db"}));
  for (const auto& name : names_in(folder))
    EXPECT_EQ(sqlite3_cli((folder / name).string(), "SELECT count(*) FROM filler"), "64\n") << name;
}

// A backup on a disk that runs full (a small disk of its own, in a child process) fails with the text
// that says so, leaves no partial copy behind, and the backups already made stay.
TEST(Backup, AFullDiskFailsTheBackupAndKeepsTheOthers) {
  TempFolder dir;
  auto run = test_support::run_on_small_disk(dir.path(), 4 * 1024 * 1024, [&]() -> std::string {
    const auto path = dir.path() / "local-orchestrator.db";
    auto state = open_orchestrator_state(path, "t");
    if (!state) return "open: " + state.error();
    const auto day = std::chrono::system_clock::time_point(std::chrono::seconds(1794150000));
    auto first = backup_database_at(**state, day);
    if (!first) return "first: " + first.error();
    if (!test_support::fill_disk(dir.path() / "filler")) return "the disk did not fill";
    auto refused = backup_database_at(**state, day + std::chrono::hours(24));
    std::string lines = refused ? "made" : refused.error();
    lines += "\n";
    for (const auto& name : names_in(backup_folder(path))) lines += name + "\n";
    return lines;
  });
  if (!run.started) GTEST_SKIP() << "no file system of its own could be mounted here";
  ASSERT_TRUE(run.ok()) << run.status;
  EXPECT_TRUE(run.text.starts_with("VACUUM INTO 실패: ")) << run.text;
  EXPECT_NE(run.text.find("full"), std::string::npos) << run.text;
  EXPECT_TRUE(run.text.ends_with("\nregistry-20261108T150000Z.db\n")) << run.text;
}

}  // namespace
}  // namespace qv::orch
