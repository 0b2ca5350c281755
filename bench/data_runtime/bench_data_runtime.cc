// bench_data_runtime: 20 windows of one app attached to the data runtime, each with 15 bindings that
// read a ~1 MiB file source and one window-state key. One state change touches every window: the time
// from the change until the last of the 20 "data.update" events is raised (the view diffs included),
// against the reference evaluator (npm jsonata under node) evaluating the same 300 bindings with the
// same variables bound, one run of it (a change's worth of windows) after each of our changes, so that
// both sides see the same machine; six timed rounds after a warm-up.
//
//   bench_data_runtime [--repeat N] [--ours-only]
//
// The same changes run a second time with the core's profiler taking the runtime's samples and binding
// statistics; the line before the last gives what that costs ("profiler overhead: P%"). A data action
// (a button writing one pass over the feed into the window state) runs 50 times per round without and
// with the profiler; the line before that gives its cost ("profiler overhead on data actions: P%").
// The last line is "ratio: X" with X = reference time / our time (0 when the reference did not run).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "bench/harness/peer_process.h"
#include "contract/definition/definition_parse.h"
#include "core/data_runtime/data_runtime.h"
#include "core/profiler/profiler_store.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace fs = std::filesystem;
using qv::json::Value;

namespace {

using Clock = std::chrono::steady_clock;

const char* kTypes[] = {"click", "view", "scroll", "input", "submit", "focus", "blur", "drag"};
const char* kStatuses[] = {"open", "closed", "pending", "failed"};

std::string make_feed() {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s = "{\"events\":[";
  for (int i = 0; i < 11500; ++i) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"type\":\"%s\",\"user\":\"u%03d\",\"amount\":%d.%02d,\"status\":\"%s\",\"note\":\"n%05d\"}",
                  i ? "," : "", i, kTypes[pick(8)], pick(600), pick(1000), pick(100), kStatuses[pick(4)], pick(99999));
    s += buf;
  }
  s += "],\"title\":\"Feed\"}";
  return s;
}

// 15 bindings; each reads the feed and the state key "t" (a type) or "k" (a threshold).
const char* kBindings[] = {
    "$count($data.feed.events[type = $state.t])",
    "$sum($data.feed.events[type = $state.t].amount)",
    "$max($data.feed.events[type = $state.t].amount)",
    "$data.feed.events[type = $state.t][[0..4]].id",
    "$count($data.feed.events[amount > $state.k])",
    "$data.feed.title & \": \" & $state.t",
    "$average($data.feed.events[type = $state.t and status = \"open\"].amount)",
    "$data.feed.events[type = $state.t][0].user",
    "$count($data.feed.events[type = $state.t and amount > $state.k])",
    "$distinct($data.feed.events[type = $state.t][[0..49]].status)",
    "$string($count($data.feed.events[status = \"failed\" and type = $state.t]))",
    "$data.feed.events[id = $state.k].note",
    "$join($data.feed.events[type = $state.t][[0..9]].user, \",\")",
    "$min($data.feed.events[type = $state.t].amount)",
    "$data.feed.events[type = $state.t and amount > $state.k][[0..2]].{\"id\": id, \"a\": amount}",
};

// The value the data action writes: one pass over the feed.
const char* kActionValue = "$count($data.feed.events[type = $state.t and amount > $state.k])";

class BenchHost : public qv::runtime::RuntimeHost {
 public:
  BenchHost(fs::path root, std::shared_ptr<const qv::def::AppDefinition> app) : root_(std::move(root)), app_(std::move(app)) {}

  void open(const std::string& id, qv::data::JsonMap state) {
    std::lock_guard lock(mu_);
    windows_[id] = qv::runtime::HostWindow{"feedbench", 1, std::move(state), true};
  }
  void set_state(const std::string& key, Value v) {
    std::lock_guard lock(mu_);
    for (auto& [id, w] : windows_) w.state[key] = v;
  }
  std::optional<qv::runtime::HostWindow> find_window(std::string_view id) override {
    std::lock_guard lock(mu_);
    auto it = windows_.find(std::string(id));
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  std::shared_ptr<const qv::def::AppDefinition> find_definition(std::string_view, std::uint32_t) override { return app_; }
  qv::runtime::ConnectionAnswer connection_request(std::string_view, std::string_view, std::string_view,
                                                   const std::map<std::string, std::string>&, bool) override {
    return qv::core_error_new("BENCH", qv::ErrorCode::Server, "no requests here");
  }
  qv::Result<fs::path, qv::CoreError> resolve_files_root(std::string_view, std::string_view) override { return root_; }
  qv::Result<fs::path, qv::CoreError> resolve_path_under_root(const fs::path& root, std::string_view rel, bool) override {
    return root / std::string(rel);
  }
  qv::Result<fs::path, qv::CoreError> client_file_path(std::string_view, std::string_view) override {
    return qv::Err(qv::core_error_new("BENCH", qv::ErrorCode::NotFound, "no client files here"));
  }
  qv::Result<qv::core_request::ClientFile, qv::CoreError> register_client_file(std::string_view, const fs::path&) override {
    return qv::Err(qv::core_error_new("BENCH", qv::ErrorCode::NotFound, "no client files here"));
  }
  qv::Result<void, qv::CoreError> commit_window_state(std::string_view, const qv::data::JsonMap&) override {
    return qv::Ok();
  }
  void raise_data_update(const std::string&, Value) override {
    {
      std::lock_guard lock(mu_);
      ++updates_;
    }
    cv_.notify_all();
  }
  std::size_t updates() {
    std::lock_guard lock(mu_);
    return updates_;
  }
  // The profiler the samples go to; none: they are dropped, as without a profiler.
  std::atomic<qv::core::ProfilerStore*> profiler{nullptr};
  void record_sample(std::string_view name, std::string_view label, std::string_view app_id, double ms,
                     std::uint64_t evaluated, std::uint64_t skipped) override {
    if (auto* p = profiler.load()) p->record_sample(name, label, app_id, "feed", ms, evaluated, skipped, "");
  }
  void record_bindings(std::string_view app_id, const std::vector<BindingTime>& bindings) override {
    if (auto* p = profiler.load())
      for (const auto& b : bindings) p->record_labeled(app_id, "feed", b.pointer, b.expression, b.evaluated, b.ms);
  }
  void wait_updates(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return updates_ >= n; });
  }

 private:
  fs::path root_;
  std::shared_ptr<const qv::def::AppDefinition> app_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, qv::runtime::HostWindow> windows_;
  std::size_t updates_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int repeat = 6;
  bool ours_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--ours-only") ours_only = true;
    else {
      std::cerr << "usage: bench_data_runtime [--repeat N] [--ours-only]\n";
      return 2;
    }
  }
  constexpr int kWindows = 20;
  fs::path dir = fs::temp_directory_path() / ("qv-bench-data-runtime-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string feed = make_feed();
  std::ofstream(dir / "feed.json", std::ios::binary) << feed;

  std::string ui = "{\"type\":\"stack\",\"direction\":\"column\",\"children\":[";
  for (std::size_t i = 0; i < std::size(kBindings); ++i) {
    ui += i ? "," : "";
    ui += "{\"type\":\"text\",\"value\":{\"expr\":";
    qv::json::write_escaped_string(ui, kBindings[i]);
    ui += "}}";
  }
  // A button whose action reads the feed into the window state: the data action measured below.
  ui += ",{\"type\":\"button\",\"label\":\"go\",\"on_click\":[{\"set_state\":\"n\",\"value\":{\"expr\":";
  qv::json::write_escaped_string(ui, kActionValue);
  ui += "}}]}]}";
  std::string definition_text =
      "{\"id\":\"feedbench\",\"name\":\"feed\",\"requires\":{\"blocks\":36},"
      "\"permissions\":[{\"module\":\"files\",\"id\":\"docs\",\"label\":\"docs\",\"access\":\"read\",\"scope\":\"folder\"}],"
      "\"state\":{\"t\":\"click\",\"k\":100,\"n\":0},"
      "\"sources\":{\"feed\":{\"kind\":\"file\",\"permission\":\"docs\",\"path\":\"feed.json\"}},\"ui\":" + ui + "}";
  auto parsed = qv::def::parse_app_definition(definition_text);
  if (!parsed) {
    std::cerr << "the definition does not read: " << parsed.error().message << "\n";
    return 1;
  }
  auto app = std::make_shared<const qv::def::AppDefinition>(std::move(*parsed));
  BenchHost host(dir, app);
  qv::runtime::DataRuntimeOptions options;
  options.ticker = false;
  qv::runtime::DataRuntime runtime(host, options);
  for (int w = 0; w < kWindows; ++w) {
    qv::data::JsonMap state;
    state["t"] = Value("click");
    state["k"] = Value(100);
    host.open("w" + std::to_string(w), std::move(state));
    auto attached = runtime.attach("w" + std::to_string(w), {});
    if (!attached) {
      std::cerr << "attach failed: " << attached.error().message << "\n";
      return 1;
    }
  }
  runtime.wait_idle();
  auto check = runtime.read("w0");
  std::size_t ready = 0;
  for (const auto& [k, v] : check->view.values) ready += v.status == qv::runtime::ViewValue::Status::Ready;
  if (ready != std::size(kBindings)) {
    std::cerr << "only " << ready << " bindings ready after the load\n";
    return 1;
  }

  // The reference: the same bindings over the same variables, one state change's worth of windows per
  // run, a run after each of our changes so that both sides see the same machine.
  std::string problem;
  fs::path reference_dir = QV_REFERENCE_DIR;
  if (ours_only) problem = "--ours-only";
  else if (std::system("node --version > /dev/null 2>&1") != 0) problem = "node is not installed";
  else if (!fs::exists(reference_dir / "node_modules/jsonata/package.json"))
    problem = "npm package jsonata is not installed in " + reference_dir.string();
  if (problem.empty()) {
    std::string w = "{\"repeat\":" + std::to_string(kWindows) + ",\"variables\":{\"state\":{\"t\":\"view\",\"k\":100},"
                    "\"data\":{\"feed\":" + feed + "},\"data_meta\":{},\"storage\":{},\"storage_meta\":{}},\"expressions\":[";
    for (std::size_t i = 0; i < std::size(kBindings); ++i) {
      if (i) w += ",";
      qv::json::write_escaped_string(w, kBindings[i]);
    }
    w += "]}";
    std::ofstream(dir / "workload.json", std::ios::binary) << w;
  }
  // The reference runs as one node process that stays warm: it compiles the bindings once, says
  // "ready", and then answers each line with one run of every binding for every window.
  std::unique_ptr<qv::bench::PeerProcess> peer;
  if (problem.empty()) {
    peer = qv::bench::PeerProcess::start(
        {"node", QV_EVALUATOR_SCRIPT, reference_dir.string(), (dir / "workload.json").string()}, {});
    auto ready = peer ? peer->ask("") : std::nullopt;
    if (!ready || *ready != "ready") problem = "reference run failed";
  }
  auto reference = [&]() -> double {
    if (!problem.empty()) return 0;
    auto t0 = Clock::now();
    auto reply = peer->ask("run");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::optional<qv::json::Value> out;
    if (reply)
      if (auto parsed = qv::json::parse(*reply)) out = std::move(*parsed);
    if (!out || !out->is_object() || !out->find("evals")) {
      problem = "reference run failed";
      return 0;
    }
    return ms;
  };

  // Without and with the profiler, change by change in turn, so both see the same machine.
  qv::core::ProfilerStore profiler;
  std::vector<double> samples, profiled, reference_samples;
  auto change = [&](int r) {
    host.set_state("t", Value(kTypes[(r + 1) % 8]));
    std::size_t want = host.updates() + kWindows;
    auto t0 = Clock::now();
    runtime.state_changed();
    host.wait_updates(want);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  for (int r = 0; r < repeat + 1; ++r) {
    host.profiler = nullptr;
    const double plain = change(2 * r);
    host.profiler = &profiler;
    const double with_profiler = change(2 * r + 1);
    const double ref = reference();
    if (r == 0) continue;  // the first round is a warm-up
    samples.push_back(plain);
    profiled.push_back(with_profiler);
    reference_samples.push_back(ref);
  }
  // A data action (the button of the first window), without and with the profiler, act by act in
  // turn so both see the same machine.
  std::string button = "/ui/children/";
  button += std::to_string(std::size(kBindings));
  button += "/on_click";
  constexpr int kActs = 50;
  double act_ms = 0, act_profiled_ms = 0;
  std::string act_problem;
  auto act = [&](qv::core::ProfilerStore* p) {
    host.profiler = p;
    auto t0 = Clock::now();
    if (auto r = runtime.act("w0", button, Value(nullptr), std::nullopt, std::nullopt); !r && act_problem.empty())
      act_problem = r.error().message;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  for (int i = 0; i < kActs * (repeat + 1); ++i) {
    const double plain = act(nullptr);
    const double with_profiler = act(&profiler);
    if (i < kActs) continue;  // the first round is a warm-up
    act_ms += plain;
    act_profiled_ms += with_profiler;
  }
  if (!act_problem.empty()) {
    std::cerr << "the data action failed: " << act_problem << "\n";
    return 1;
  }
  const double act_overhead_pct = act_ms > 0 ? (act_profiled_ms - act_ms) / act_ms * 100 : 0;

  host.profiler = nullptr;
  double ours_ms = 0, profiled_ms = 0;
  for (double s : samples) ours_ms += s;
  for (double s : profiled) profiled_ms += s;
  const double overhead_pct = ours_ms > 0 ? (profiled_ms - ours_ms) / ours_ms * 100 : 0;
  double ref_ms = 0;
  for (double s : reference_samples) ref_ms += s;

  fs::remove_all(dir);

  std::printf("bench_data_runtime: %d windows x %zu bindings over a %.2f MiB source, %d state changes\n", kWindows,
              std::size(kBindings), feed.size() / 1048576.0, repeat);
  if (peer && peer->finish() != 0 && problem.empty()) problem = "reference run failed";
  if (!problem.empty()) {
    std::printf("reference not run: %s\n", problem.c_str());
    std::printf("%-36s %12.1f\n", "state change to last update ms", ours_ms);
    std::printf("%-36s %12.1f\n", "data actions ms", act_ms);
    std::printf("profiler overhead on data actions: %.1f%% (%.1f ms with the profiler)\n", act_overhead_pct,
                act_profiled_ms);
    std::printf("profiler overhead: %.1f%% (%.1f ms with the profiler)\n", overhead_pct, profiled_ms);
    qv::bench::print_ratio(0);
    return 0;
  }
  std::printf("%-36s %12s %14s %10s\n", "workload", "ours ms", "reference ms", "ref/ours");
  std::printf("%-36s %12.1f %14.1f %10.2f\n", "state change to last data.update", ours_ms, ref_ms, ref_ms / ours_ms);
  std::printf("%-36s %12.1f\n", "data actions ms", act_ms);
  std::printf("profiler overhead on data actions: %.1f%% (%.1f ms with the profiler)\n", act_overhead_pct,
              act_profiled_ms);
  std::printf("profiler overhead: %.1f%% (%.1f ms with the profiler)\n", overhead_pct, profiled_ms);
  qv::bench::print_ratio(qv::bench::speedup(ref_ms, ours_ms));
  return 0;
}
