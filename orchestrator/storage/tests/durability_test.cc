// Writers racing on one revision, and a writer killed at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/tests/storage_fixture.h"
#include "platform/sql/statement.h"

namespace qv::storage {
namespace {

using testing::StorageFixture;

class Durability : public StorageFixture {};

// Both threads start from the same revision in each round, so the check of the revision and the
// write must act as one step; otherwise both could pass.
TEST_F(Durability, RacingWritersWithOneRevisionHaveOneWinner) {
  auto first = write_storage_item(*state, at(), "prefs", obj(R"({"n":0})"), std::nullopt);
  ASSERT_TRUE(first.ok());
  std::string revision = first->reply.revision;
  for (int round = 1; round <= 20; ++round) {
    // The slots start as errors that the threads overwrite. Each thread assigns only its own slot,
    // so the array needs no lock.
    std::array<Result<StorageOutcome<StorageWriteReply>, CoreError>, 2> results = {
        Err(core_error_new("X", ErrorCode::Server, "unset")), Err(core_error_new("X", ErrorCode::Server, "unset"))};
    std::array<std::thread, 2> writers;
    for (int w = 0; w < 2; ++w) {
      // w is captured by value because the loop changes it while the threads run; the rest may go
      // by reference since the threads are joined inside the round.
      writers[w] = std::thread([&, w] {
        json::Value v = obj(R"({"n":0,"w":0})");
        v.set("n", round);
        v.set("w", w);
        results[w] = write_storage_item(*state, at(), "prefs", v, revision);
      });
    }
    for (auto& t : writers) t.join();
    const int winners = results[0].ok() + results[1].ok();
    ASSERT_EQ(winners, 1) << "round " << round;
    const auto& won = results[0].ok() ? results[0] : results[1];
    const auto& lost = results[0].ok() ? results[1] : results[0];
    // The loser must be told the winner's new revision, not the one both started from.
    EXPECT_EQ(lost.error(), err_storage_item_write_conflict("prefs", won->reply.revision)) << "round " << round;
    auto read = read_storage_item(*state, at(), "prefs");
    EXPECT_EQ(read->revision, won->reply.revision);
    revision = won->reply.revision;
  }
}

// Writes items k/<n> from `start` on, one transaction each, and reports "<n> <revision>" on `fd`
// after each commit. Never returns.
[[noreturn]] void writer_child(const std::filesystem::path& file, int start, int fd) {
  // Each failing step has its own exit code, which the parent prints. _exit skips the exit
  // handlers and stdio buffers that the child copied from the test process.
  auto opened = orch::open_orchestrator_state(file, "t");
  if (!opened) _exit(3);
  orch::OrchestratorState& st = **opened;
  std::string account;
  {
    auto db = orch::lock_database(st);
    account = *sql::query_row(**db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
  }
  for (int n = start;; ++n) {
    std::string rev;
    {
      // The transaction and the lock end with this block, so the line for n goes out only after
      // its commit.
      auto db = orch::lock_database(st);
      auto tx = sql::Transaction::begin(**db);
      if (!tx) _exit(4);
      StorageTarget t{account, "notes", storage_bucket_id(account, "notes"), "k/" + std::to_string(n), std::nullopt,
                      StorageKind::Json};
      json::Value v = json::Value::object();
      v.set("n", n);
      // The padding runs from 0 to 199 characters, so row sizes vary: n = 205 gives 5.
      v.set("pad", std::string(static_cast<std::size_t>(n % 200), 'x'));
      // No revision is passed, which stands for a key that holds nothing, so start must lie beyond
      // the keys already committed.
      auto put = put_storage_item(**db, t, v, std::nullopt);
      if (!put) _exit(5);
      if (!tx->commit()) _exit(6);
      rev = *put;
    }
    std::string line = std::to_string(n) + " " + rev + "\n";
    // A write this short is below PIPE_BUF, so the pipe takes the line whole and a kill can't
    // leave half a record.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(7);
  }
}

TEST_F(Durability, EveryAcknowledgedWriteSurvivesAKill) {
  const std::filesystem::path file = dir.path() / "local-orchestrator.db";
  state.reset();  // the children own the only connection while they run
  std::map<int, std::string> acknowledged;
  // The fixed seed repeats the sleep times, though where the kill lands in the child's work still
  // varies.
  std::mt19937 rng(12345);
  int next = 0;
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      writer_child(file, next, fds[1]);
    }
    // The parent must drop its copy of the write end, or the read loop below would not see the end
    // of the data.
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 150)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ended by itself hit one of its error exits, and the code tells which step
    // failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
    // The pipe is read only after the kill. If it filled up, the child would just block after a
    // commit, leaving that one write unreported.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    std::istringstream lines(out);
    int k;
    std::string rev;
    while (lines >> k >> rev) {
      acknowledged[k] = rev;
      // If 41 is the last reported number, next becomes 42 here and 43 after the loop. One extra
      // step is enough because the child reports n before it starts n + 1.
      next = std::max(next, k + 1);
    }
    // The next writer starts after anything that may have committed unacknowledged.
    next += 1;
  }
  // Without a single acknowledged write the loop at the end would pass without checking anything.
  ASSERT_FALSE(acknowledged.empty());
  // The database opens at the current version without migrating, passes the integrity check and
  // holds every acknowledged write.
  EXPECT_EQ(orch::testing::sqlite3_cli(file.string(), "PRAGMA integrity_check"), "ok\n");
  auto reopened = orch::open_orchestrator_state(file, "t");
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  auto db = orch::lock_database(**reopened);
  EXPECT_EQ(orch::testing::user_version(**db), 20);
  const std::string bucket = storage_bucket_id(account, "notes");
  for (const auto& [k, rev] : acknowledged) {
    auto item = load_storage_item(**db, bucket, "k/" + std::to_string(k));
    ASSERT_TRUE(item.ok());
    ASSERT_TRUE(item->has_value()) << "acknowledged write " << k << " is missing";
    // Comparing the revision, not just the presence, ties the row to the write that was reported.
    EXPECT_EQ((*item)->revision, rev) << k;
  }
}

}  // namespace
}  // namespace qv::storage
