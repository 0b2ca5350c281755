#pragma once
// What every program in bench/ shares: warm-up, interleaved timed rounds, best and median per run,
// checks that our result agrees with the peer's, and the last line.
//
//   std::vector<qv::bench::Timing> t = qv::bench::measure({{"ours", [&] { return ours(); }},
//                                                          {"peer", [&] { return peer(); }}});
//   qv::bench::require(same_result, "ours and the peer disagree on %s", what);  // exit 1, no ratio
//   qv::bench::print_ratio(qv::bench::speedup(t[1].median, t[0].median));      // "ratio: X"
//
// The ratio is always "higher is better": the peer's time over ours (or our rate over the peer's),
// so 2 means ours takes half the peer's time. A program whose check fails prints why on stderr and
// exits 1 without a ratio line; a program whose peer could not run prints "ratio: 0".

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qv::bench {

// Seconds per run.
struct Timing {
  double best = 0;
  double median = 0;
  double p99 = 0;
};

// Best, median and 99th percentile of samples (any unit; none gives zeros).
Timing summarize(std::vector<double> samples);

// One contender: its name and one run, whose result is folded into a sink so that the work stays.
struct Run {
  std::string name;
  std::function<std::size_t()> once;
};

struct Rounds {
  int rounds = 15;             // timed rounds after the warm-up round
  double batch_seconds = 0.02; // each round runs each contender for about this long
};

// Interleaved rounds, so that a change in machine load hits every contender alike. The first round
// warms every contender up and sizes its batches; each later round times one batch per contender, after
// one untimed run of it when its batch holds more than one run (so that no contender pays for work the
// one before it left behind, such as the allocator merging the blocks a peer freed).
std::vector<Timing> measure(const std::vector<Run>& runs, Rounds rounds = {});

// A smoke run (QV_BENCH_SMOKE set, not "0"): the suite checks that the program still runs, its checks
// on, in seconds. measure() then times at most two rounds of short batches, and a program shrinks its own
// loops and sizes where they would take long; its figures mean nothing then.
bool smoke();

// `fn` run `n` times, kept out of line so that a profiler can count only this:
//   valgrind --tool=callgrind --toggle-collect='*counted_runs*' PROGRAM count ...
std::size_t counted_runs(const std::function<std::size_t()>& fn, int n);

// The peer's time over ours (0 when either is missing): higher is better.
double speedup(double peer_seconds, double our_seconds);

// A failed check: the message on stderr, exit status 1, no ratio line.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// fail() unless `ok`.
void require(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The last line, "ratio: X" with two decimals.
void print_ratio(double ratio);

// For a benchmark without an outside peer, the line before the ratio: "no outside peer: the ratio is
// WHAT", so that a reader does not take an internal ratio for a comparison.
void print_no_outside_peer(const char* what);

// Keeps results alive (a volatile sum of what the runs returned).
void keep(std::size_t value);

}  // namespace qv::bench
