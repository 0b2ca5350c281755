/*
 * Times contenders in alternating batches and reduces the samples to seconds per run. measure()
 * sends each callable through counted_runs(), adds the result to a volatile sink with keep(), and
 * gives the collected samples to summarize(). speedup() turns two of the resulting times into the
 * figure that print_ratio() prints. A failed check ends the process in fail() or require(), so no
 * ratio follows it.
 */
#include "bench/harness/harness.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qv::bench {
namespace {
volatile std::size_t g_sink = 0;
}  // namespace

void keep(std::size_t value) { g_sink = g_sink + value; }

Timing summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  // Both indices round down: 4 samples give index 2 for the median, the upper of the middle two,
  // and 15 samples give 1485 / 100 = 14 for p99, the largest.
  return {samples.front(), samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

__attribute__((noinline)) std::size_t counted_runs(const std::function<std::size_t()>& fn, int n) {
  std::size_t sink = 0;
  for (int i = 0; i < n; ++i) sink += fn();
  return sink;
}

bool smoke() {
  // Read on the first call and then kept, so a later change of the environment has no effect.
  static const bool on = [] {
    const char* v = std::getenv("QV_BENCH_SMOKE");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

std::vector<Timing> measure(const std::vector<Run>& runs, Rounds rounds) {
  using clock = std::chrono::steady_clock;
  if (smoke()) {
    rounds.rounds = std::min(rounds.rounds, 2);
    rounds.batch_seconds = std::min(rounds.batch_seconds, 0.001);
  }
  std::vector<int> batch(runs.size(), 1);
  std::vector<std::vector<double>> samples(runs.size());
  // The bound is inclusive because round 0 only sizes batches: 7 rounds make 8 passes and 7
  // samples.
  for (int round = 0; round <= rounds.rounds; ++round) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      // A contender whose batch holds several runs first runs once untimed: what the one before it left
      // for the allocator to settle (glibc sorts and merges a peer's many freed blocks at the next large
      // allocation) lands there and not in its timed batch.
      if (round > 0 && batch[k] > 1) keep(runs[k].once());
      const auto t0 = clock::now();
      keep(counted_runs(runs[k].once, batch[k]));
      const double secs = std::chrono::duration<double>(clock::now() - t0).count() / batch[k];
      if (round == 0) {
        // A 3 ms run in a 0.02 s batch gives 6 runs. A run longer than the batch, or a batch of 0
        // seconds, gives 1. The 1e-9 floor avoids dividing by a zero clock reading.
        batch[k] = std::max(1, static_cast<int>(rounds.batch_seconds / std::max(secs, 1e-9)));
        continue;
      }
      samples[k].push_back(secs);
    }
  }
  std::vector<Timing> out;
  out.reserve(samples.size());
  for (auto& s : samples) out.push_back(summarize(std::move(s)));
  return out;
}

double speedup(double peer_seconds, double our_seconds) {
  return peer_seconds > 0 && our_seconds > 0 ? peer_seconds / our_seconds : 0;
}

void fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stdout);
  std::exit(1);
}

void require(bool ok, const char* format, ...) {
  if (ok) return;
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stdout);
  std::exit(1);
}

void print_no_outside_peer(const char* what) { std::printf("no outside peer: the ratio is %s\n", what); }

void print_ratio(double ratio) { std::printf("ratio: %.2f\n", ratio); }

}  // namespace qv::bench
