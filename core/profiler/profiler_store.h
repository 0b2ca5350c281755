#pragma once
// The profiler's records, kept in memory only: recent timing spans of the core's work, the page's slow
// input events and long frames, statistics per binding expression and the state-saving counters; and the
// report the built-in profiler app shows.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "contract/core_request/request_records.h"
#include "platform/json/value.h"

namespace qv::core {

struct ProfilerSpan {
  std::string category;
  std::string target;
  std::string app_id;
  std::string app_name;
  std::string detail;
  std::uint64_t sequence = 0;
  double duration_ms = 0;
  std::uint64_t evaluated_bindings = 0;
  std::uint64_t skipped_bindings = 0;
};

struct ProfilerBindingStat {
  std::string app_id;
  std::string app_name;
  std::string binding;
  std::string expr;
  std::uint64_t calls = 0;
  std::uint64_t skipped_calls = 0;
  double total_ms = 0;
  double max_ms = 0;
};

struct DurationStats {
  double avg = 0;
  double p95 = 0;
  double max = 0;
  double total = 0;
};

inline constexpr std::size_t kProfilerMaxSpans = 1000;
inline constexpr std::size_t kProfilerMaxInputsPerKey = 300;

class ProfilerStore {
 public:
  // Stores one span; the profiler app's own work is left out, except its benchmark's closing span.
  void record_sample(std::string_view category, std::string_view target, std::string_view app_id,
                     std::string_view app_name, double duration_ms, std::uint64_t evaluated,
                     std::uint64_t skipped, std::string_view detail);
  // One evaluation (`evaluated`) or one skip of a binding expression of an app.
  void record_labeled(std::string_view app_id, std::string_view app_name, std::string_view binding,
                      std::string_view expr, bool evaluated, double duration_ms);
  void count_state_save(bool coalesced);
  void add_action_steps(std::uint64_t steps);
  std::uint64_t batched_action_steps() const;
  // Moves in what another store recorded (a throw-away core's): the counters and binding statistics
  // added, the spans appended in their order with numbers of this store.
  void merge_from(const ProfilerStore& source);
  // Empties everything: the next span is numbered 1 again.
  void clear();
  // What the page measured: input samples first, then frames turned into spans.
  void report(const std::vector<core_request::UiInputSample>& inputs,
              const std::vector<core_request::UiFrameSample>& frames);
  // The report object for `category` ("all" or empty: every span).
  json::Value report_tables(std::string_view category) const;
  // The spans held, oldest first.
  std::vector<ProfilerSpan> spans() const;

 private:
  using InputKey = std::tuple<std::string, std::string, bool>;
  struct State {
    std::deque<ProfilerSpan> spans;
    std::uint64_t sequence = 0;
    std::map<InputKey, std::deque<core_request::UiInputSample>> inputs;
    std::map<std::string, ProfilerBindingStat> bindings;
    std::uint64_t evaluated_bindings = 0;
    std::uint64_t skipped_bindings = 0;
    std::uint64_t debounced_state_saves = 0;
    std::uint64_t coalesced_disk_writes = 0;
    std::uint64_t batched_action_steps = 0;
  };
  void store_span_locked(ProfilerSpan span);

  mutable std::mutex mu_;
  State s_;
};

DurationStats profiler_duration_stats(std::vector<double> values);
std::string_view profiler_category_label(std::string_view category);
// round(x × 100) / 100, halves away from zero.
double profiler_round2(double x);

}  // namespace qv::core
