// Window moves on a state of 50 workspaces and 500 windows: each move committed through the state
// store as the core makes it (its own snapshot of the state for the event; deferred save, with the
// storage thread's flush every 100 moves) against a plain program that
// changes the window in memory and rewrites the whole state file, flushed and renamed, every 100 moves
// (the same durability), the two sides taking turns a hundred moves at a time. Prints per-move p50 and
// p99 and `ratio:` (plain time / ours).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"
#include "core/state/snapshot.h"
#include "core/state/state_store.h"

using namespace qv::core;
using Clock = std::chrono::steady_clock;

constexpr int kFlushEvery = 100;

static CoreState big_state() {
  CoreState s;
  for (int w = 0; w < 50; ++w) {
    std::string wid = "ws" + std::to_string(w);
    s.shared.workspaces.push_back({wid, "Workspace " + std::to_string(w), "t0", "t0"});
    Desktop d;
    d.id = "dk" + std::to_string(w);
    d.workspace_id = wid;
    d.name = "Desktop";
    d.created_at = d.updated_at = "t0";
    s.shared.desktops.push_back(d);
    s.device.active_desktop_ids[wid] = d.id;
  }
  for (int i = 0; i < 500; ++i) {
    AppWindow win;
    win.id = "win" + std::to_string(i);
    win.desktop_id = "dk" + std::to_string(i % 50);
    win.app_id = "app" + std::to_string(i % 20);
    win.rect = {i, i, 640, 480};
    win.z = static_cast<std::uint32_t>(i);
    win.state["title"] = qv::json::Value("window " + std::to_string(i));
    win.state["count"] = qv::json::Value(i);
    win.created_at = win.updated_at = "t0";
    s.shared.windows.push_back(win);
  }
  return s;
}

static void report(const char* name, const std::vector<double>& us, double total_ms) {
  const qv::bench::Timing t = qv::bench::summarize(us);
  std::printf("%-16s total %9.1f ms  p50 %8.1f us  p99 %8.1f us\n", name, total_ms, t.median, t.p99);
}

int main(int argc, char** argv) {
  int moves = argc > 1 ? std::atoi(argv[1]) : 10000;
  moves = std::max(kFlushEvery, moves / kFlushEvery * kFlushEvery);
  char tmpl[] = "/tmp/qv_bench_commit_XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);

  // Ours: deferred commits; the storage thread's flush every 100 moves.
  FileStateWriter writer(dir / "ours");
  std::filesystem::create_directories(writer.folder());
  StateStore store(big_state(), writer, &build_state_snapshot);
  // Plain: the same change in memory, and the whole file rewritten, flushed and renamed every 100 moves:
  // the same durability as ours.
  CoreState plain = big_state();
  std::filesystem::create_directories(dir / "plain");

  std::vector<double> ours, rewrite;
  ours.reserve(moves);
  rewrite.reserve(moves);
  double ours_ms = 0, plain_ms = 0;
  // The sides take turns, a hundred moves each, so that a change in machine load hits both alike.
  for (int block = 0; block < moves; block += kFlushEvery) {
    auto t0 = Clock::now();
    for (int i = block; i < block + kFlushEvery; ++i) {
      auto a = Clock::now();
      auto r = store.commit_and_publish<int>(CommitMode::TrackedDeferred, [i](CoreState& s) -> qv::Result<int, qv::CoreError> {
        auto& w = s.shared.windows[static_cast<std::size_t>(i % 500)];
        w.rect.x += 1;
        return 0;
      });
      if (!r) qv::bench::fail("commit %d failed: %s", i, r.error().message.c_str());
      if (i % kFlushEvery == kFlushEvery - 1 && !store.flush_pending()) qv::bench::fail("flush after move %d failed", i);
      ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    ours_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    t0 = Clock::now();
    for (int i = block; i < block + kFlushEvery; ++i) {
      auto a = Clock::now();
      plain.shared.windows[static_cast<std::size_t>(i % 500)].rect.x += 1;
      if (i % kFlushEvery == kFlushEvery - 1 &&
          !write_file_atomic(dir / "plain" / "state.json", shared_state_file_text(plain.shared)))
        qv::bench::fail("plain rewrite after move %d failed", i);
      rewrite.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    plain_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }

  std::printf("%d window moves, 50 workspaces, 500 windows, both sides saving every %d moves\n", moves, kFlushEvery);
  report("state store", ours, ours_ms);
  report("plain rewrite", rewrite, plain_ms);
  // Both ends hold the same windows.
  const CoreState ours_end = store.read([](const CoreState& s) { return s; });
  qv::bench::require(ours_end.shared.windows == plain.shared.windows, "the state store and the plain rewrite disagree");
  std::filesystem::remove_all(dir);
  qv::bench::print_ratio(qv::bench::speedup(plain_ms, ours_ms));
  return 0;
}
