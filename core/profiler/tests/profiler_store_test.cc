// The profiler's records and report: the bounded span and input queues, the profiler app's own work
// left out, binding statistics, clearing, the duration statistics and the report's sections; and the
// local routes that answer with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

#include "core/profiler/profiler_routes.h"
#include "core/profiler/profiler_store.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

namespace cr = core_request;

// Shortens a recording to what most tests vary: the binding counts are 0 and the detail is empty.
// The duration comes before the app here, unlike in record_sample.
void span(ProfilerStore& p, std::string_view category, std::string_view target, double ms,
          std::string_view app_id = "", std::string_view app_name = "") {
  p.record_sample(category, target, app_id, app_name, ms, 0, 0, "");
}

// Only the wait is set, so the total time of such a sample equals its wait. Without `app` the
// sample carries no app id.
cr::UiInputSample input(std::string event, bool responding, double wait, std::optional<std::string> app = {}) {
  cr::UiInputSample s;
  s.event = std::move(event);
  s.target = "div";
  s.app_id = std::move(app);
  s.responding = responding;
  s.wait_ms = wait;
  return s;
}

// The profiler app's own spans are dropped unless the target is "benchmark", and the queue holds
// 1000 spans.
TEST(ProfilerStore, SpansAreBoundedAndTheProfilerAppIsLeftOut) {
  ProfilerStore p;
  span(p, "command", "storage.get", 1, "profiler");
  span(p, "command", "benchmark", 2, "profiler", "프로파일러");
  auto held = p.spans();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].target, "benchmark");
  EXPECT_EQ(held[0].sequence, 1u);  // the left-out span took no number

  p.clear();
  // One more than the queue holds: number 1 is evicted and 2 to 1001 remain.
  for (int i = 0; i < 1001; ++i) span(p, "command", "x", i);
  held = p.spans();
  ASSERT_EQ(held.size(), 1000u);
  EXPECT_EQ(held.front().sequence, 2u);
  EXPECT_EQ(held.back().sequence, 1001u);

  // The first number after a clear is 1 again, not 1002.
  p.clear();
  span(p, "command", "x", 1);
  EXPECT_EQ(p.spans().front().sequence, 1u);
}

TEST(ProfilerStore, DurationStats) {
  // Counts down from n to 1, so a result that relied on the input order would come out wrong.
  auto range = [](int n) {
    std::vector<double> v;
    for (int i = n; i >= 1; --i) v.push_back(i);
    return v;
  };
  // The sizes around 20 pin down the p95 rank. For 19 values (1805 + 99) / 100 is 19, the last
  // one; for 20 it is 1999 / 100 = 19, the last but one; for 100 it is 95. All sums and averages
  // here are exact in a double, so plain equality is enough.
  struct Case {
    std::vector<double> values;
    double avg, p95, max, total;
  } cases[] = {
      {{}, 0, 0, 0, 0},
      {{7}, 7, 7, 7, 7},
      {range(19), 10, 19, 19, 190},
      {range(20), 10.5, 19, 20, 210},
      {range(100), 50.5, 95, 100, 5050},
  };
  for (const auto& c : cases) {
    auto st = profiler_duration_stats(c.values);
    EXPECT_EQ(st.avg, c.avg) << c.values.size();
    EXPECT_EQ(st.p95, c.p95) << c.values.size();
    EXPECT_EQ(st.max, c.max) << c.values.size();
    EXPECT_EQ(st.total, c.total) << c.values.size();
  }
  // A NaN sorts last: it is the maximum.
  EXPECT_TRUE(std::isnan(profiler_duration_stats({1, std::nan(""), 2}).max));
}

TEST(ProfilerStore, InputsFramesAndBindings) {
  ProfilerStore p;
  std::vector<cr::UiInputSample> inputs;
  // Waits of 0 to 300, one more than a key holds, so the 0 is dropped.
  for (int i = 0; i < 301; ++i) inputs.push_back(input("keydown", false, i));
  // These go to a separate key, as the responding state differs. Of the three, the one from the
  // profiler app is dropped, while a missing and an empty app id both count, which leaves 2 calls.
  inputs.push_back(input("keydown", true, 5));
  inputs.push_back(input("keydown", true, 6, "profiler"));
  inputs.push_back(input("keydown", true, 7, ""));
  cr::UiFrameSample plain;
  plain.ms = 80;
  plain.blocking_ms = 12.345;
  plain.script_ms = 40;
  // Differs from the plain frame only in its script and input flag, which decide the span's target
  // and the end of its detail.
  cr::UiFrameSample scripted = plain;
  scripted.top_script = "app.js";
  scripted.input = true;
  p.report(inputs, {plain, scripted});

  auto report = p.report_tables("all");
  const auto& rows = report.at("inputs");
  ASSERT_EQ(rows.size(), 2u);
  // Sorted by total p95, largest first: the idle key holds 1..300 after dropping its oldest.
  EXPECT_EQ(rows[0].at("key").as_string(), "keydown:div:idle");
  // The p95 of the values 1 to 300 is the 285th, far above the 7 of the other key, so this row
  // comes first.
  EXPECT_EQ(rows[0].at("calls").as_uint(), 300u);
  EXPECT_EQ(rows[0].at("total_max_ms").as_double(), 300);
  EXPECT_EQ(rows[1].at("state_label").as_string(), "답하는 중");
  EXPECT_EQ(rows[1].at("calls").as_uint(), 2u);  // the profiler app's sample was dropped

  auto held = p.spans();
  ASSERT_EQ(held.size(), 2u);
  // A frame that names no script gets the fixed rendering target.
  EXPECT_EQ(held[0].target, "렌더링");
  // 12.345 is shown as 12.35; the times left unset appear as 0.00.
  EXPECT_EQ(held[0].detail, "차단 12.35ms, 스크립트 40.00ms, 강제 레이아웃 0.00ms, 렌더링 0.00ms, 입력 없음");
  EXPECT_EQ(held[1].target, "app.js");
  EXPECT_TRUE(held[1].detail.ends_with("입력 포함"));

  // Three records for one key. The skip comes first and fixes the binding name "b1"; its duration
  // of 99 must show up nowhere.
  p.record_labeled("a", "Old", "b1", "$x", false, 99);
  p.record_labeled("a", "New", "b2", "$x", true, 4);
  // The NaN counts as a call and turns total and average into null, but the maximum stays 4.
  p.record_labeled("a", "New", "b2", "$x", true, std::nan(""));
  // Left out altogether: it adds neither a row nor an evaluation.
  p.record_labeled("profiler", "P", "b", "$y", true, 1);
  report = p.report_tables("");
  const auto& b = report.at("slowest_bindings");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(json::to_string(b[0]),
            R"({"key":"a:$x","app_id":"a","app_name":"New","binding":"b1","expr":"$x","calls":2,"skipped_calls":1,)"
            R"("avg_ms":null,"max_ms":4.0,"total_ms":null})");
  // One skip against two evaluations, 1 of 3. The profiler's own evaluation would have made it 25.
  EXPECT_EQ(report.at("summary").at("binding_skip_ratio_pct").as_double(), 33.33);
}

// Durations the page reports can be any JSON number: a large one keeps its value and all its digits.
TEST(ProfilerStore, LargeFrameTimesKeepTheirValueAndDigits) {
  // 1e307 and the largest double overflow when multiplied by 100, so they take the path that skips
  // rounding; the others are scaled and rounded as usual.
  const double cases[] = {1e15, 1e100, 1e307, 1.7976931348623157e308, -1e300};
  for (double ms : cases) {
    ProfilerStore p;
    cr::UiFrameSample f;
    f.ms = ms;
    f.blocking_ms = ms;
    p.report({}, {f});
    auto held = p.spans();
    ASSERT_EQ(held.size(), 1u);
    const std::string& detail = held[0].detail;
    ASSERT_TRUE(detail.starts_with("차단 ")) << detail;
    // The script time is left unset, so its fixed text marks where the blocking number ends.
    const auto end = detail.find("ms, 스크립트 0.00ms");
    ASSERT_NE(end, std::string::npos) << ms << ": " << detail;
    const std::string number = detail.substr(std::string("차단 ").size(), end - std::string("차단 ").size());
    EXPECT_TRUE(number.ends_with(".00")) << ms << ": " << number;
    // Reading the text back must give the very same double, which fails if digits were cut off.
    EXPECT_EQ(std::strtod(number.c_str(), nullptr), ms) << ms << ": " << number;
    auto report = p.report_tables("all");
    const auto& recent = report.at("recent_spans");
    ASSERT_EQ(recent.size(), 1u);
    // A value that overflowed on the way would have been written as null.
    ASSERT_TRUE(recent[0].at("duration_ms").is_number()) << ms << ": " << json::to_string(recent[0]);
    EXPECT_EQ(recent[0].at("duration_ms").as_double(), ms);
  }
}

// First the exact text of an empty report, then one set of spans seen through several filters.
TEST(ProfilerStore, ReportOfAnEmptyStateAndFilters) {
  ProfilerStore p;
  // Pins the complete text, including the key order and the difference between 0 and 0.0. A change
  // to the report's shape has to be made here as well.
  EXPECT_EQ(json::to_string(p.report_tables("all")),
            R"({"summary":{"total_spans":0,"avg_command_ms":0.0,"p95_command_ms":0.0,"max_command_ms":0.0,)"
            R"("binding_skip_ratio_pct":0.0,"evaluated_bindings":0,"skipped_bindings":0,"debounced_state_saves":0,)"
            R"("coalesced_disk_writes":0,"batched_action_steps":0},"metrics":[)"
            R"({"key":"avg","label":"평균 명령 응답","value":"0.00","unit":"ms","subtext":"P95 0.00 ms"},)"
            R"({"key":"max","label":"최대 응답 지연","value":"0.00","unit":"ms","subtext":"기록 0건"},)"
            R"({"key":"skip","label":"바인딩 생략률","value":"0.00","unit":"%","subtext":"0회 생략"},)"
            R"({"key":"disk","label":"디스크 쓰기 병합","value":0,"unit":"회","subtext":"디바운스 0회"}],)"
            R"x("chart_series":[{"key":"avg_ms","name":"평균(ms)","points":[]},{"key":"max_ms","name":"최대(ms)","points":[]}],)x"
            R"("categories":[],"apps":[],"recent_spans":[],"slowest_spans":[],"slowest_bindings":[],"inputs":[],"targets":[]})");

  // Six spans, numbered 1 to 6. Two share a target and the last two have durations that both round
  // to 1.
  span(p, "data.view", "바인딩 계산", 3, "a", "A");
  // Recorded directly to pass binding counts, under an app whose id is the name used for spans
  // without an app.
  p.record_sample("data.view", "바인딩 계산", "core", "Named core", 5, 2, 1, "");
  span(p, "network", "chat", 9);
  span(p, "ui.frame", "렌더링", 100);
  span(p, "data.act", "/ui/0", 1.004);
  span(p, "data.act", "/ui/1", 1.001);
  EXPECT_EQ(json::to_string(p.report_tables("all")), json::to_string(p.report_tables("")));

  // Without "command" spans the command statistics leave out frames: 3, 5, 9, 1.004, 1.001.
  auto all = p.report_tables("all");
  // The network span of 9 is the largest once the frame of 100 is left out.
  EXPECT_EQ(all.at("summary").at("max_command_ms").as_double(), 9);
  // Network and frames are no app's work; an app called "core" shares the core's row.
  const auto& apps = all.at("apps");
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].at("key").as_string(), "a");
  EXPECT_EQ(apps[1].at("key").as_string(), "core");
  // The name comes from the oldest span in the row, which is the named one.
  EXPECT_EQ(apps[1].at("app_name").as_string(), "Named core");
  // The named span and the two "data.act" spans without an app id.
  EXPECT_EQ(apps[1].at("calls").as_uint(), 3u);
  EXPECT_EQ(apps[1].at("evaluated_bindings").as_uint(), 2u);
  // Targets whose totals tie after rounding keep their name order.
  const auto& targets = all.at("targets");
  // Six spans but five targets. Their totals are 100, 9, 8 (3 + 5), 1 and 1.
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets[0].at("key").as_string(), "렌더링");
  // 1.004 and 1.001 are both written as 1, so they tie and stay in name order.
  EXPECT_EQ(targets[3].at("key").as_string(), "/ui/0");
  EXPECT_EQ(targets[4].at("key").as_string(), "/ui/1");
  EXPECT_EQ(all.at("slowest_spans")[0].at("category_label").as_string(), "긴 프레임");
  // The newest span comes first, and its id is its number as text.
  EXPECT_EQ(all.at("recent_spans")[0].at("id").as_string(), "6");
  EXPECT_EQ(all.at("recent_spans")[0].at("bindings").as_string(), "0 / 0 생략");

  auto view = p.report_tables("data.view");
  // The total still counts all spans held, although only two match the filter.
  EXPECT_EQ(view.at("summary").at("total_spans").as_uint(), 6u);
  EXPECT_EQ(view.at("categories").size(), 1u);
  EXPECT_EQ(view.at("metrics")[0].at("label").as_string(), "화면 계산 평균");
  // The average of 3 and 5; with a filter the headline follows the chosen category and not
  // "command".
  EXPECT_EQ(view.at("metrics")[0].at("value").as_string(), "4.00");
  EXPECT_EQ(view.at("metrics")[1].at("subtext").as_string(), "화면 계산 2건");

  // Categories are case-sensitive: this one matches no span, and its own text serves as the label.
  auto other = p.report_tables("Data.View");
  EXPECT_EQ(other.at("metrics")[0].at("label").as_string(), "Data.View 평균");
  EXPECT_EQ(other.at("recent_spans").size(), 0u);
  EXPECT_EQ(other.at("summary").at("avg_command_ms").as_double(), 0);
}

TEST(ProfilerRoutes, MethodsPathsAndBodies) {
  ProfilerStore p;
  std::map<std::string, std::string> none;
  // Each case is a request and the error id it should give, with an empty id for success. The last
  // one has both an unknown path and a body, and expects the body to be reported.
  struct Case {
    def::HttpMethod method;
    std::string path;
    bool body;
    std::string error;
  } cases[] = {
      {def::HttpMethod::Get, "/snapshot", false, ""},
      {def::HttpMethod::Get, "/snapshot/", false, "DATA_PROFILER_ROUTE_NOT_FOUND"},
      {def::HttpMethod::Get, "/Snapshot", false, "DATA_PROFILER_ROUTE_NOT_FOUND"},
      {def::HttpMethod::Post, "/snapshot", false, "DATA_PROFILER_METHOD_NOT_ALLOWED"},
      {def::HttpMethod::Get, "/clear", false, "DATA_PROFILER_METHOD_NOT_ALLOWED"},
      {def::HttpMethod::Delete, "/benchmark", false, "DATA_PROFILER_METHOD_NOT_ALLOWED"},
      {def::HttpMethod::Post, "/clear", true, "DATA_PROFILER_BODY_NOT_ALLOWED"},
      {def::HttpMethod::Get, "/nowhere", true, "DATA_PROFILER_BODY_NOT_ALLOWED"},
  };
  for (const auto& c : cases) {
    // One span is added per case, which makes the count after the loop show whether a failed
    // request cleared the store.
    span(p, "command", "x", 1);
    std::optional<json::Value> body;
    if (c.body) body = json::Value::object();
    // No benchmark is passed, as none of these cases should get as far as running one.
    auto r = profiler_routes(p, c.method, c.path, none, body, nullptr);
    // An error without an id becomes "?", so it cannot be mistaken for success.
    EXPECT_EQ(r ? std::string() : r.error().id.value_or("?"), c.error) << c.path;
  }
  EXPECT_EQ(p.spans().size(), 8u);  // no failure cleared anything

  auto r = profiler_routes(p, def::HttpMethod::Post, "/snapshot", none, std::nullopt, nullptr);
  EXPECT_EQ(r.error().message, "프로파일러 경로 /snapshot: POST 메서드로 처리할 수 없습니다. GET 메서드로 요청하세요.");
  r = profiler_routes(p, def::HttpMethod::Get, "/snapshot/", none, std::nullopt, nullptr);
  EXPECT_EQ(r.error().message, "프로파일러 경로 /snapshot/: 지원하지 않는 주소입니다. 지원되는 경로를 사용하세요.");

  // The "category" query value reaches the report, as the label shows.
  r = profiler_routes(p, def::HttpMethod::Get, "/snapshot", {{"category", "data.view"}}, std::nullopt, nullptr);
  EXPECT_EQ(r->at("metrics")[0].at("label").as_string(), "화면 계산 평균");
  r = profiler_routes(p, def::HttpMethod::Post, "/clear", none, std::nullopt, nullptr);
  // The answer to a clear is the report taken after it, so it is already empty.
  EXPECT_EQ(r->at("summary").at("total_spans").as_uint(), 0u);

  int runs = 0;
  // The callback records its closing span under the profiler app's own id, which the store accepts
  // only because the target is "benchmark".
  r = profiler_routes(p, def::HttpMethod::Post, "/benchmark", none, std::nullopt, [&]() -> Result<void, CoreError> {
    ++runs;
    p.record_sample("command", "benchmark", "profiler", "프로파일러", 5, 0, 0, "측정 완료");
    return Ok();
  });
  EXPECT_EQ(runs, 1);
  // The report is made after the benchmark has run, so its span is the newest row.
  EXPECT_EQ(r->at("recent_spans")[0].at("target").as_string(), "benchmark");
}

}  // namespace
}  // namespace qv::core
