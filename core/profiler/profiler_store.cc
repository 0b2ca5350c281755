/*
 * Collects spans, input samples, binding statistics and counters in one state behind a mutex, and
 * computes a JSON report from them on request. Spans from the core and frames from the page go
 * through the same numbering and eviction step, so they share one sequence and one bounded queue.
 * The report reads the whole state under a single lock, picks the spans of the wanted category,
 * groups them by category, app and target, and reduces each group to duration statistics. The
 * mutex is not recursive: code that holds it must call the `_locked` helper and not a public
 * method of the same store.
 */
#include "core/profiler/profiler_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace qv::core {
namespace {

namespace cr = core_request;

// A key whose integer order is the IEEE 754 total order of the doubles.
std::int64_t total_order_key(double d) {
  // Negative doubles have the sign bit set and grow in magnitude as their other bits grow, so
  // those other bits are flipped to reverse their order. For example -0.0 becomes -1, just below
  // the 0 of +0.0. A NaN with a clear sign bit lands above infinity.
  auto bits = std::bit_cast<std::int64_t>(d);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Every digit of the number, however large (a double has up to 309 digits before its point).
std::string two_decimals(double x) {
  const double r = profiler_round2(x);
  // The first call only measures the text. The buffer then gets one more byte for the terminator
  // that snprintf writes, and the resize below cuts it off again.
  const int n = std::snprintf(nullptr, 0, "%.2f", r);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.2f", r);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A rounded value, null when not finite.
json::Value rounded(double x) {
  double r = profiler_round2(x);
  if (!std::isfinite(r)) return nullptr;
  return r;
}

// The number a row holds under `key`, as the sorts read it: missing or not a number is 0.
double written(const json::Value& row, std::string_view key) {
  const json::Value* v = row.find(key);
  if (v == nullptr || !v->is_number()) return 0;
  return v->as_double();
}

// Largest first, comparing the values already written into the rows, so two totals that round to
// the same number count as a tie. The sort is stable, so ties keep the order the rows came in. A
// null cell, written for a value that is not finite, is read as 0 and sorts among the zeros.
void sort_by_written(std::vector<json::Value>& rows, std::string_view key) {
  std::stable_sort(rows.begin(), rows.end(), [&](const json::Value& a, const json::Value& b) {
    return total_order_key(written(a, key)) > total_order_key(written(b, key));
  });
}

// Takes the rows by value and moves each one out, so a caller that is done with its vector should
// pass it with std::move.
json::Value array_of(std::vector<json::Value> rows) {
  json::Value out = json::Value::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

// One table row for a span. The sequence number serves as both key and id, and is written as text.
json::Value span_row(const ProfilerSpan& s) {
  json::Value row = json::Value::object();
  row["key"] = std::to_string(s.sequence);
  row["id"] = std::to_string(s.sequence);
  row["category"] = s.category;
  row["category_label"] = profiler_category_label(s.category);
  row["target"] = s.target;
  row["app_id"] = s.app_id;
  row["app_name"] = s.app_name;
  row["duration_ms"] = rounded(s.duration_ms);
  row["bindings"] = std::to_string(s.evaluated_bindings) + " / " + std::to_string(s.skipped_bindings) + " 생략";
  row["detail"] = s.detail;
  return row;
}

// The raw, unrounded durations in the order of `spans`; rounding is left to the row that shows a
// result.
std::vector<double> durations(const std::vector<const ProfilerSpan*>& spans) {
  std::vector<double> out;
  out.reserve(spans.size());
  for (const auto* s : spans) out.push_back(s->duration_ms);
  return out;
}

}  // namespace

// A number so large that a hundred times it overflows has no hundredths to round: it stays as it is.
double profiler_round2(double x) {
  // This check also lets NaN and the infinities through unchanged.
  const double scaled = x * 100;
  if (!std::isfinite(scaled)) return x;
  // std::round moves halves away from zero on both sides: -0.125 becomes -12.5, then -13, then
  // -0.13.
  return std::round(scaled) / 100;
}

// Works on its own copy, because it has to sort the values. An empty list gives zeros in all
// fields.
DurationStats profiler_duration_stats(std::vector<double> values) {
  DurationStats st;
  const std::size_t n = values.size();
  if (n == 0) return st;
  // A plain `<` is no valid ordering for std::sort once a NaN is among the values; the integer key
  // is. Such a NaN then also has a fixed place, at the end if its sign bit is clear.
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  // Negative zero is the true neutral start for a sum: a list holding only -0.0 keeps its sign,
  // where a start of +0.0 would lose it.
  double total = -0.0;
  for (double v : values) total += v;
  st.total = total;
  st.avg = total / static_cast<double>(n);
  // Nearest rank: the smallest whole number not below 95% of n, less one for the index. With n =
  // 20, (1900 + 99) / 100 is 19, so the 19th value is taken; with n = 1 it is 194 / 100 = 1, so
  // index 0. The index stays within the list for any n from 1 up.
  st.p95 = values[(95 * n + 99) / 100 - 1];
  st.max = values.back();
  return st;
}

std::string_view profiler_category_label(std::string_view category) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"command", "명령 처리"},       {"network", "네트워크 요청"},   {"data.act", "액션 실행"},
      {"ui.frame", "긴 프레임"},      {"data.view", "화면 계산"},     {"data.source", "원천 조회"},
      {"storage.flush", "디스크 플러시"}, {"data.state_change", "상태 반응"},
  };
  // The match is exact, including case.
  for (const auto& [k, label] : kLabels)
    if (k == category) return label;
  // An unknown category is its own label. The view then points into the caller's text, so that
  // text must outlive the result.
  return category;
}

// The caller must hold `mu_`. The number is given here, overwriting whatever the span carried, so
// numbers rise by one along the queue. A full queue drops its oldest span before the new one goes
// in; the dropped number is not used again until a clear.
void ProfilerStore::store_span_locked(ProfilerSpan span) {
  span.sequence = ++s_.sequence;
  if (s_.spans.size() >= kProfilerMaxSpans) s_.spans.pop_front();
  s_.spans.push_back(std::move(span));
}

void ProfilerStore::merge_from(const ProfilerStore& source) {
  // Merging a store into itself would lock the same mutex twice, and would append to the queue
  // being walked.
  if (&source == this) return;
  // Both mutexes are taken together with deadlock avoidance, so two stores merging into each other
  // from two threads cannot block each other for good.
  std::scoped_lock lock(source.mu_, mu_);
  const State& from = source.s_;
  s_.evaluated_bindings += from.evaluated_bindings;
  s_.skipped_bindings += from.skipped_bindings;
  s_.debounced_state_saves += from.debounced_state_saves;
  s_.coalesced_disk_writes += from.coalesced_disk_writes;
  s_.batched_action_steps += from.batched_action_steps;
  // Copies are stored, so `source` keeps its spans. They get new numbers after those already here,
  // and the size limit applies: older spans of this store may be dropped to make room.
  for (const auto& span : from.spans) store_span_locked(span);
  for (const auto& [key, st] : from.bindings) {
    auto it = s_.bindings.find(key);
    if (it == s_.bindings.end()) {
      // Only the identifying fields are copied here. The counts start at zero and are added below,
      // on the same path as for a known key; copying the whole record would count it twice.
      ProfilerBindingStat fresh;
      fresh.app_id = st.app_id;
      fresh.binding = st.binding;
      fresh.expr = st.expr;
      it = s_.bindings.emplace(key, std::move(fresh)).first;
    }
    auto& to = it->second;
    // The source's app name replaces the one held, while the binding name of a known key stays as
    // first recorded.
    to.app_name = st.app_name;
    to.calls += st.calls;
    to.skipped_calls += st.skipped_calls;
    to.total_ms += st.total_ms;
    // A NaN maximum is passed over, so it cannot replace a real one.
    if (!std::isnan(st.max_ms) && !(to.max_ms > st.max_ms)) to.max_ms = st.max_ms;
  }
}

void ProfilerStore::record_sample(std::string_view category, std::string_view target, std::string_view app_id,
                                  std::string_view app_name, double duration_ms, std::uint64_t evaluated,
                                  std::uint64_t skipped, std::string_view detail) {
  // Checked before a span is built, so a span left out uses up no sequence number.
  if (app_id == "profiler" && target != "benchmark") return;
  // The initialiser follows the field order of ProfilerSpan, not the parameter order: detail comes
  // fifth, then a placeholder sequence that storing replaces. Reordering the fields would change
  // what lands where. The strings are copied before the lock is taken, which keeps the locked part
  // short.
  ProfilerSpan span{std::string(category), std::string(target), std::string(app_id), std::string(app_name),
                    std::string(detail), 0, duration_ms, evaluated, skipped};
  std::lock_guard lock(mu_);
  store_span_locked(std::move(span));
}

void ProfilerStore::record_labeled(std::string_view app_id, std::string_view app_name, std::string_view binding,
                                   std::string_view expr, bool evaluated, double duration_ms) {
  if (app_id == "profiler") return;
  // Statistics are kept per app and expression. Two bindings of one app with the same expression
  // share a record, under the binding name seen first.
  std::string key = std::string(app_id) + ":" + std::string(expr);
  std::lock_guard lock(mu_);
  (evaluated ? s_.evaluated_bindings : s_.skipped_bindings) += 1;
  auto it = s_.bindings.find(key);
  if (it == s_.bindings.end()) {
    ProfilerBindingStat st;
    st.app_id = std::string(app_id);
    st.binding = std::string(binding);
    st.expr = std::string(expr);
    it = s_.bindings.emplace(std::move(key), std::move(st)).first;
  }
  auto& st = it->second;
  // Refreshed on each call, skips included, so a renamed app shows its latest name.
  st.app_name = std::string(app_name);
  if (evaluated) {
    st.calls += 1;
    // A NaN duration makes the total NaN from here on, and the report then shows total and average
    // as null. The maximum below ignores NaN and keeps its number.
    st.total_ms += duration_ms;
    if (!std::isnan(duration_ms) && !(st.max_ms > duration_ms)) st.max_ms = duration_ms;
  } else {
    // The duration passed with a skip is not used.
    st.skipped_calls += 1;
  }
}

// Each call counts as one save; `coalesced` marks it as also counting towards the merged disk
// writes.
void ProfilerStore::count_state_save(bool coalesced) {
  std::lock_guard lock(mu_);
  s_.debounced_state_saves += 1;
  if (coalesced) s_.coalesced_disk_writes += 1;
}

void ProfilerStore::add_action_steps(std::uint64_t steps) {
  std::lock_guard lock(mu_);
  s_.batched_action_steps += steps;
}

std::uint64_t ProfilerStore::batched_action_steps() const {
  std::lock_guard lock(mu_);
  return s_.batched_action_steps;
}

void ProfilerStore::clear() {
  std::lock_guard lock(mu_);
  // Replacing the whole state resets the sequence counter and any field added to State later, with
  // no list of fields to keep up to date.
  s_ = State{};
}

std::vector<ProfilerSpan> ProfilerStore::spans() const {
  std::lock_guard lock(mu_);
  // Returns copies, so the caller can read them without the lock while recording goes on.
  return {s_.spans.begin(), s_.spans.end()};
}

void ProfilerStore::report(const std::vector<cr::UiInputSample>& inputs, const std::vector<cr::UiFrameSample>& frames) {
  std::lock_guard lock(mu_);
  for (const auto& in : inputs) {
    // A sample without an app id, or with an empty one, is kept.
    if (in.app_id && *in.app_id == "profiler") continue;
    // The limit holds for each combination of event, target and responding state, so a frequent
    // event cannot push out the samples of a rare one.
    auto& queue = s_.inputs[InputKey{in.event, in.target, in.responding}];
    if (queue.size() >= kProfilerMaxInputsPerKey) queue.pop_front();
    queue.push_back(in);
  }
  for (const auto& f : frames) {
    // App id and name stay empty. The frame takes a sequence number like other spans and counts
    // towards the same limit, so many frames can push out older command spans.
    ProfilerSpan span;
    span.category = "ui.frame";
    span.target = f.top_script ? *f.top_script : std::string("렌더링");
    span.duration_ms = f.ms;
    span.detail = "차단 " + two_decimals(f.blocking_ms) + "ms, 스크립트 " + two_decimals(f.script_ms) +
                  "ms, 강제 레이아웃 " + two_decimals(f.forced_layout_ms) + "ms, 렌더링 " +
                  two_decimals(f.render_ms) + "ms, " + (f.input ? "입력 포함" : "입력 없음");
    store_span_locked(std::move(span));
  }
}

json::Value ProfilerStore::report_tables(std::string_view category) const {
  // An empty category and "all" both mean no filter; other text must equal the category exactly,
  // and an unknown one selects no spans.
  const bool filtered = !category.empty() && category != "all";
  // Held to the end of the method: the lists below hold pointers into the span queue, and a
  // recording thread could evict the spans they point to.
  std::lock_guard lock(mu_);

  std::vector<const ProfilerSpan*> spans;
  for (const auto& s : s_.spans)
    if (!filtered || s.category == category) spans.push_back(&s);

  // The durations behind the headline figures. With a filter they are those of the chosen
  // category. Without one they are the "command" spans, or, if there are none, all spans but the
  // long frames.
  std::vector<double> command;
  if (filtered) {
    command = durations(spans);
  } else {
    for (const auto* s : spans)
      if (s->category == "command") command.push_back(s->duration_ms);
    if (command.empty())
      for (const auto* s : spans)
        if (s->category != "ui.frame") command.push_back(s->duration_ms);
  }
  const DurationStats cmd = profiler_duration_stats(command);

  const std::uint64_t e = s_.evaluated_bindings, sk = s_.skipped_bindings;
  // A percentage with two decimals: 1 skip in 3 gives 33.33…, times 100 is rounded to 3333, then
  // divided to 33.33. With no bindings at all it is 0, which avoids dividing by zero.
  const double skip_ratio =
      e + sk == 0 ? 0 : std::round(static_cast<double>(sk) * 100 / static_cast<double>(e + sk) * 100) / 100;

  // Categories.
  std::map<std::string, std::vector<const ProfilerSpan*>> by_category;
  for (const auto* s : spans) by_category[s->category].push_back(s);
  std::vector<json::Value> category_rows;
  for (const auto& [cat, group] : by_category) {
    auto st = profiler_duration_stats(durations(group));
    json::Value row = json::Value::object();
    row["key"] = cat;
    row["category"] = cat;
    row["label"] = profiler_category_label(cat);
    row["calls"] = static_cast<std::uint64_t>(group.size());
    row["avg_ms"] = rounded(st.avg);
    row["p95_ms"] = rounded(st.p95);
    row["max_ms"] = rounded(st.max);
    row["total_ms"] = rounded(st.total);
    category_rows.push_back(std::move(row));
  }

  // Apps.
  std::map<std::string, std::vector<const ProfilerSpan*>> by_app;
  // Spans without an app id go under "core", and so do those of an app whose id really is "core".
  // Network requests and frames are not counted as app work.
  for (const auto* s : spans)
    if (s->category != "network" && s->category != "ui.frame")
      by_app[s->app_id.empty() ? std::string("core") : s->app_id].push_back(s);
  std::vector<json::Value> app_rows;
  for (const auto& [app, group] : by_app) {
    auto st = profiler_duration_stats(durations(group));
    std::uint64_t ev = 0, sv = 0;
    // Only "data.view" spans add to the binding counts of an app, though other spans have these
    // fields too.
    for (const auto* s : group)
      if (s->category == "data.view") ev += s->evaluated_bindings, sv += s->skipped_bindings;
    json::Value row = json::Value::object();
    row["key"] = app;
    row["app_id"] = app;
    // The oldest span of the group decides the name. A group exists only once a span was added, so
    // front() is valid.
    row["app_name"] = group.front()->app_id.empty() ? std::string("코어 공통") : group.front()->app_name;
    row["calls"] = static_cast<std::uint64_t>(group.size());
    row["avg_ms"] = rounded(st.avg);
    row["max_ms"] = rounded(st.max);
    row["total_ms"] = rounded(st.total);
    row["evaluated_bindings"] = ev;
    row["skipped_bindings"] = sv;
    app_rows.push_back(std::move(row));
  }

  // Recent and slowest spans.
  std::vector<json::Value> recent;
  // Walks backwards from the newest span and stops at 100 rows.
  for (auto it = spans.rbegin(); it != spans.rend() && recent.size() < 100; ++it) recent.push_back(span_row(**it));
  auto by_duration = spans;
  // Compares unrounded durations, longest first, and keeps equal ones oldest first. It sorts a
  // copy of the pointers, as `spans` is still needed in recording order for the groups by target.
  std::stable_sort(by_duration.begin(), by_duration.end(), [](const ProfilerSpan* a, const ProfilerSpan* b) {
    return total_order_key(a->duration_ms) > total_order_key(b->duration_ms);
  });
  std::vector<json::Value> slowest;
  for (std::size_t i = 0; i < by_duration.size() && i < 30; ++i) slowest.push_back(span_row(*by_duration[i]));

  // Bindings.
  std::vector<json::Value> binding_rows;
  // Binding statistics ignore the category filter, and so do the inputs further down.
  for (const auto& [key, st] : s_.bindings) {
    json::Value row = json::Value::object();
    row["key"] = key;
    row["app_id"] = st.app_id;
    row["app_name"] = st.app_name;
    row["binding"] = st.binding;
    row["expr"] = st.expr;
    row["calls"] = st.calls;
    row["skipped_calls"] = st.skipped_calls;
    // An expression that was only ever skipped has no calls; 0 / 0 would be NaN and show as null,
    // so 0.0 is written instead.
    row["avg_ms"] = st.calls == 0 ? json::Value(0.0) : rounded(st.total_ms / static_cast<double>(st.calls));
    row["max_ms"] = rounded(st.max_ms);
    row["total_ms"] = rounded(st.total_ms);
    binding_rows.push_back(std::move(row));
  }
  sort_by_written(binding_rows, "total_ms");

  // Inputs.
  std::vector<json::Value> input_rows;
  for (const auto& [key, queue] : s_.inputs) {
    const auto& [event, target, responding] = key;
    std::vector<double> wait, processing, paint, total;
    for (const auto& in : queue) {
      wait.push_back(in.wait_ms);
      processing.push_back(in.processing_ms);
      paint.push_back(in.paint_ms);
      // Summed per sample before the statistics, because the p95 of the sums is in general not the
      // sum of the three p95 values.
      total.push_back(in.wait_ms + in.processing_ms + in.paint_ms);
    }
    auto w = profiler_duration_stats(std::move(wait));
    auto p = profiler_duration_stats(std::move(processing));
    auto pa = profiler_duration_stats(std::move(paint));
    auto t = profiler_duration_stats(std::move(total));
    json::Value row = json::Value::object();
    row["key"] = event + ":" + target + ":" + (responding ? "responding" : "idle");
    row["event"] = event;
    row["target"] = target;
    row["state_label"] = responding ? "답하는 중" : "쉬는 중";
    row["calls"] = static_cast<std::uint64_t>(queue.size());
    row["wait_avg_ms"] = rounded(w.avg);
    row["wait_p95_ms"] = rounded(w.p95);
    row["processing_avg_ms"] = rounded(p.avg);
    row["processing_p95_ms"] = rounded(p.p95);
    row["paint_avg_ms"] = rounded(pa.avg);
    row["paint_p95_ms"] = rounded(pa.p95);
    row["total_p95_ms"] = rounded(t.p95);
    row["total_max_ms"] = rounded(t.max);
    input_rows.push_back(std::move(row));
  }
  sort_by_written(input_rows, "total_p95_ms");

  // Targets.
  std::map<std::string, std::vector<const ProfilerSpan*>> by_target;
  for (const auto* s : spans) by_target[s->target].push_back(s);
  std::vector<json::Value> target_rows;
  for (const auto& [target, group] : by_target) {
    auto st = profiler_duration_stats(durations(group));
    json::Value row = json::Value::object();
    row["key"] = target;
    row["target"] = target;
    row["calls"] = static_cast<std::uint64_t>(group.size());
    row["avg_ms"] = rounded(st.avg);
    row["p95_ms"] = rounded(st.p95);
    row["max_ms"] = rounded(st.max);
    row["total_ms"] = rounded(st.total);
    target_rows.push_back(std::move(row));
  }
  // The map yields targets in name order, which the stable sort keeps for equal totals. The cut to
  // 30 must come after the sort to keep the largest.
  sort_by_written(target_rows, "total_ms");
  if (target_rows.size() > 30) target_rows.resize(30);

  // Chart series.
  json::Value chart = json::Value::array();
  // Two series, average and maximum, with one point per category row. They read the finished rows,
  // so this must run before category_rows is moved into the result.
  for (auto [key, name] : {std::pair<std::string_view, std::string_view>{"avg_ms", "평균(ms)"}, {"max_ms", "최대(ms)"}}) {
    json::Value points = json::Value::array();
    for (const auto& row : category_rows) {
      const json::Value* x = row.find("label");
      const json::Value* y = row.find(key);
      points.push_back(json::Value::object({{"x", x ? *x : json::Value()}, {"y", y ? *y : json::Value()}}));
    }
    chart.push_back(json::Value::object({{"key", key}, {"name", name}, {"points", std::move(points)}}));
  }

  // Used only with a filter; otherwise the cards below have fixed labels.
  const std::string label(profiler_category_label(category));
  json::Value metrics = json::Value::array();
  metrics.push_back(json::Value::object({{"key", "avg"},
                                         {"label", filtered ? label + " 평균" : std::string("평균 명령 응답")},
                                         {"value", two_decimals(cmd.avg)},
                                         {"unit", "ms"},
                                         {"subtext", "P95 " + two_decimals(cmd.p95) + " ms"}}));
  // The count below the maximum is that of the selected spans with a filter, else of all spans
  // held.
  metrics.push_back(json::Value::object(
      {{"key", "max"},
       {"label", "최대 응답 지연"},
       {"value", two_decimals(cmd.max)},
       {"unit", "ms"},
       {"subtext", filtered ? label + " " + std::to_string(spans.size()) + "건"
                            : "기록 " + std::to_string(s_.spans.size()) + "건"}}));
  metrics.push_back(json::Value::object({{"key", "skip"},
                                         {"label", "바인딩 생략률"},
                                         {"value", two_decimals(skip_ratio)},
                                         {"unit", "%"},
                                         {"subtext", std::to_string(sk) + "회 생략"}}));
  metrics.push_back(json::Value::object({{"key", "disk"},
                                         {"label", "디스크 쓰기 병합"},
                                         {"value", s_.coalesced_disk_writes},
                                         {"unit", "회"},
                                         {"subtext", "디바운스 " + std::to_string(s_.debounced_state_saves) + "회"}}));

  // The three command figures follow the filter, while total_spans and the counters describe the
  // whole store.
  json::Value summary = json::Value::object();
  summary["total_spans"] = static_cast<std::uint64_t>(s_.spans.size());
  summary["avg_command_ms"] = rounded(cmd.avg);
  summary["p95_command_ms"] = rounded(cmd.p95);
  summary["max_command_ms"] = rounded(cmd.max);
  summary["binding_skip_ratio_pct"] = skip_ratio;
  summary["evaluated_bindings"] = e;
  summary["skipped_bindings"] = sk;
  summary["debounced_state_saves"] = s_.debounced_state_saves;
  summary["coalesced_disk_writes"] = s_.coalesced_disk_writes;
  summary["batched_action_steps"] = s_.batched_action_steps;

  // A test compares the written text of an empty report, so the order of these keys matters.
  json::Value out = json::Value::object();
  out["summary"] = std::move(summary);
  out["metrics"] = std::move(metrics);
  out["chart_series"] = std::move(chart);
  out["categories"] = array_of(std::move(category_rows));
  out["apps"] = array_of(std::move(app_rows));
  out["recent_spans"] = array_of(std::move(recent));
  out["slowest_spans"] = array_of(std::move(slowest));
  out["slowest_bindings"] = array_of(std::move(binding_rows));
  out["inputs"] = array_of(std::move(input_rows));
  out["targets"] = array_of(std::move(target_rows));
  return out;
}

}  // namespace qv::core
