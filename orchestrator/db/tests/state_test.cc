/*
 * Checks what a server state looks like right after it is opened: file modes, database settings,
 * the loaded workspace index and the per-feature objects, and then how the database lock behaves
 * once a holder has thrown. Tests that need earlier data write it through a plain connection in an
 * inner scope, so that this connection is closed before the state opens the same file. What the
 * state holds in memory is read through its lock guards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/state.h"
#include "orchestrator/db/tests/db_fixture.h"

namespace qv::orch {
namespace {

using namespace testing;

// The mask drops the file type bits, so the result compares directly with values such as 0600. A
// failed stat is reported with its path and returns 0, because `st` starts zeroed.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(State, OpensPrivateFilesWithWalAndForeignKeys) {
  TempFolder dir;
  const auto path = dir.path() / "data" / "inner" / "local-orchestrator.db";
  auto state = open_orchestrator_state(path, "token");
  ASSERT_TRUE(state.ok()) << state.error();
  {
    auto db = lock_database(**state);
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(*sql::query_row(**db, "PRAGMA journal_mode", {}, sql::read_text0), "wal");
    EXPECT_EQ(count(**db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(user_version(**db), 20);
    // In WAL mode a write goes through the -wal and -shm files, so both exist when their modes are
    // read below. SQLite removes them when the last connection closes, which is why the state must
    // still be open at that point.
    exec(**db, "INSERT INTO accounts VALUES('x','X','t')");
  }
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "data" / "inner"), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
  EXPECT_TRUE((*state)->device_workspace_index.lock().has_value());
}

// Version 21 is one above the 20 that a freshly opened file reports, and the text '{' is not a
// complete JSON record, so each case stops the opening at a different step.
TEST(State, OpeningFailuresNameTheirStep) {
  struct Case {
    const char* name;
    const char* setup;
    const char* prefix;
    const char* rest;
  } cases[] = {
      {"newer", "PRAGMA user_version=21", "데이터베이스를 준비할 수 없습니다: ", "Query is not read-only"},
      {"layout", "INSERT INTO devices VALUES('d','n',(SELECT id FROM accounts),'h','t',NULL,NULL,NULL);"
                 "INSERT INTO device_layouts VALUES('d','{','t')",
       "기기 배치를 읽을 수 없습니다: ", "Conversion error from type Text at index: 1, "},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string file = dir.file("local-orchestrator.db");
    {
      sql::Connection db = database_at(file, kSchemaVersion);
      ASSERT_TRUE(sql::execute_batch(db, c.setup).ok()) << c.name;
    }
    auto state = open_orchestrator_state(file, "t");
    ASSERT_FALSE(state.ok()) << c.name;
    // With position 0, rfind can match only at the start, so this is a "begins with" test. The
    // text that follows, such as the parser's own message after "index: 1, ", is left open.
    EXPECT_EQ(state.error().rfind(std::string(c.prefix) + c.rest, 0), 0u) << state.error();
  }
}

TEST(State, LayoutsAreLoadedAndTablesStartEmpty) {
  TempFolder dir;
  const std::string file = dir.file("local-orchestrator.db");
  {
    sql::Connection db = database_at(file, kSchemaVersion);
    // Rows an earlier run left, written before any state is open to write them.
    exec(db, "INSERT INTO devices VALUES('d','n',(SELECT id FROM accounts),'h','t',NULL,NULL,NULL)");
    exec(db, "INSERT INTO device_layouts VALUES('d',?1,'t')", {R"({"workspaces":[{"id":"w","name":"n","created_at":"c","updated_at":"u"}],"desktops":[],"windows":[],)"
                                                       R"("folders":[],"active_desktop_ids":{}})"});
  }
  auto state = open_orchestrator_state(file, "t");
  ASSERT_TRUE(state.ok()) << state.error();
  // The index is filled from the stored reports during opening: the one row of device "d" lists
  // workspace "w", which gives a single entry from "d" to the set {"w"}.
  auto index = (*state)->device_workspace_index.lock();
  ASSERT_EQ((*index)->size(), 1u);
  EXPECT_EQ((*index)->at("d"), (IdSet{"w"}));
  // An event with no shell connected is dropped without error.
  EXPECT_EQ((*state)->events.send(DeviceEventEnvelope{json::Value::object(), "acc", std::nullopt}), 0u);
}

// Two separate types, because `features.get` picks the object by its type argument.
struct Streams {
  PoisonLock<IdMap<std::uint64_t>> open;
};
struct Names {
  PoisonLock<IdSet> names;
};

TEST(State, EachFeatureStateIsMadeOnceAndStartsEmpty) {
  TempFolder dir;
  auto first = open_orchestrator_state(dir.file("a.db"), "t");
  auto second = open_orchestrator_state(dir.file("b.db"), "t");
  ASSERT_TRUE(first.ok() && second.ok());
  // The reference is kept across later calls, so a `get` that built a second object or moved the
  // first would fail the address check below.
  Streams& streams = (*first)->features.get<Streams>();
  EXPECT_TRUE((**streams.open.lock()).empty());
  (**streams.open.lock())["d"] = 1;
  // The same object on every later call; another type and another server state each have their own.
  EXPECT_EQ(&(*first)->features.get<Streams>(), &streams);
  EXPECT_EQ((**(*first)->features.get<Streams>().open.lock()).at("d"), 1u);
  EXPECT_TRUE((**(*first)->features.get<Names>().names.lock()).empty());
  EXPECT_NE(&(*second)->features.get<Streams>(), &streams);
  EXPECT_TRUE((**(*second)->features.get<Streams>().open.lock()).empty());
}

TEST(State, AFailureWhileHoldingTheLockPoisonsItUntilRestart) {
  auto db = sql::Connection::open_in_memory();
  auto state = open_database(std::move(db).value(), "t", std::nullopt);
  ASSERT_TRUE(state.ok()) << state.error();
  // The guard is still alive when the exception leaves the block, so it is destroyed during
  // unwinding, and that is what marks the lock as poisoned.
  try {
    auto guard = lock_database(**state);
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  // Asking three times, each from a new thread, shows that the failure belongs to the lock and not
  // to the thread that threw, and that a refused attempt does not clear it.
  for (int i = 0; i < 3; ++i) {
    std::thread other([&] {
      auto again = lock_database(**state);
      ASSERT_FALSE(again.ok());
      EXPECT_EQ(again.error(), err_server_database_lock_failed());
    });
    other.join();
  }
}

}  // namespace
}  // namespace qv::orch
