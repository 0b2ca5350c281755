// bench_view_bindings: one window's binding computation (`compute_window_bindings`) on an app
// definition with 300 expression bindings (10 `when` blocks, each over 29 text blocks), read and
// indexed as the data runtime does (`parse_app_definition`, `collect_definition_expressions`), over a
// ~1 MiB window state,
// against the reference evaluator (npm jsonata under node) evaluating the same 300 expressions with
// the same variables bound. Both sides compile once; the reference runs in one node process, started
// once and kept warm, and the two take turns for K timed rounds after a warm-up round (at most two in a
// smoke run), each round about two seconds of batches of N whole computations per side (one batch of the
// reference takes longer). The times shown are each side's median batch.
//
//   bench_view_bindings [--rounds K] [--repeat N] [--ours-only]
//
// The last line is "ratio: X" with X = reference time / our time (0 when the reference did not run).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/harness/harness.h"
#include "bench/harness/peer_process.h"
#include "contract/definition/definition_parse.h"
#include "data/view_bindings.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Takes a steady-clock start point and gives the elapsed milliseconds as a fraction; a later
// change of the wall clock does not affect it.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// These tables have fixed lengths that the code repeats by hand: `pick(8)` and `% 8` for the
// types, `pick(4)` and `% 4` for the statuses, `pick(10)` for the tags and both name tables. A
// table that gets shorter needs those numbers lowered too, or an index runs past its end.
const char* kTypes[] = {"click", "view", "scroll", "input", "submit", "focus", "blur", "drag"};
const char* kStatuses[] = {"open", "closed", "pending", "failed"};
const char* kTags[] = {"red", "green", "blue", "north", "south", "east", "west", "new", "old", "hot"};
const char* kFirst[] = {"Ada", "Brook", "Cyra", "Dov", "Eli", "Fern", "Gus", "Hana", "Ivo", "Juno"};
const char* kLast[] = {"Stone", "Rivers", "Vale", "Marsh", "Holt", "Reyes", "Quill", "Fox", "Lind", "Park"};

// The window state: events (10,000), users (600), settings, window; about 1 MiB of JSON.
qv::data::JsonMap make_state(std::size_t& bytes) {
  // The fixed seed gives each run of one build the same state, so timings of separate runs compare
  // like with like.
  std::mt19937 rng(7);
  // Gives 0 to n - 1, so `n` must be positive; `pick(3)` yields 0, 1 or 2.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string events = "[";
  for (int i = 0; i < 10000; ++i) {
    // `snprintf` cuts off text that does not fit, which would leave broken JSON. The longest
    // event, with three five-letter tags, is about 130 characters; check this limit when adding
    // fields.
    char buf[256];
    // One to three tags, drawn independently, so an event can carry the same tag twice but never
    // has an empty list; `tags[0]` in the expressions therefore finds something in each event.
    int n_tags = 1 + pick(3);
    std::string tags;
    for (int t = 0; t < n_tags; ++t) tags += std::string(t ? "," : "") + "\"" + kTags[pick(10)] + "\"";
    // `%03d` pads the user number, so user 7 becomes "u007". Timestamps are 60,000 ms apart: event
    // 0 has 1700000000000 and event 1 has 1700000060000.
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"type\":\"%s\",\"user\":\"u%03d\",\"amount\":%d.%02d,\"ts\":%lld,\"status\":\"%s\","
                  "\"tags\":[%s]}",
                  i ? "," : "", i, kTypes[pick(8)], pick(600), pick(1000), pick(100),
                  1700000000000LL + static_cast<long long>(i) * 60000, kStatuses[pick(4)], tags.c_str());
    events += buf;
  }
  events += "]";
  std::string users = "[";
  for (int i = 0; i < 600; ++i) {
    char buf[256];
    // Ages run from 18 to 77. A non-zero `pick(3)` makes about two users in three active, and a
    // zero from `pick(5)` makes about one in five an admin, so the filters on these fields keep a
    // part of the users.
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"first\":\"%s\",\"last\":\"%s\",\"age\":%d,\"active\":%s,\"email\":"
                  "\"user%d@example.org\",\"roles\":[\"%s\"]}",
                  i ? "," : "", i, kFirst[pick(10)], kLast[pick(10)], 18 + pick(60), pick(3) ? "true" : "false", i,
                  pick(5) ? "member" : "admin");
    users += buf;
  }
  users += "]";
  std::string settings = "{\"theme\":{\"colors\":{";
  // Keys c0 to c19, and f0 to f19 below, cover the ten variants, which ask for numbers 0 to 9. The
  // colour number lies between 100000 and 999998, so it has six digits in each entry.
  for (int i = 0; i < 20; ++i)
    settings += (i ? "," : "") + std::string("\"c") + std::to_string(i) + "\":\"#" + std::to_string(100000 + pick(899999)) + "\"";
  settings += "}},\"flags\":{";
  for (int i = 0; i < 20; ++i) settings += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\":" + (pick(2) ? "true" : "false");
  settings += "},\"limits\":{\"max\":5000,\"min\":10}}";
  std::string window = "{\"title\":\"Overview\",\"size\":{\"w\":1280,\"h\":800}}";
  // Counts the JSON text of the four parts before parsing, not the memory that the parsed values
  // take.
  bytes = events.size() + users.size() + settings.size() + window.size();
  return {{"events", qv::json::parse(events).value()},
          {"users", qv::json::parse(users).value()},
          {"settings", qv::json::parse(settings).value()},
          {"window", qv::json::parse(window).value()}};
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again. `from` must not be empty: an empty string matches at each position and the
  // loop would not end.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// 29 shapes of window bindings; {X} placeholders differ per variant.
const char* kShapes[] = {
    "$sum($state.events[type = \"{T}\" and amount > {K}].amount)",
    "$map($state.events[id < 1000], function($e) { $e.amount * {M} })",
    "$filter($state.events, function($e) { $e.status = \"{S}\" and $e.amount > {K} }).id",
    "$count($state.events[tags[0] = \"{TAG}\"])",
    "$state.users[active and age > {A}].(first & \" \" & last)",
    "$join($state.events[id >= {I} and id <= {J}].$string(id), \",\")",
    "$sort($state.events[type = \"{T}\"], function($a, $b) { $a.amount < $b.amount })[[0..9]].{\"id\": id, \"amount\": amount}",
    "($state.events[status = \"{S}\"]^(>amount))[[0..4]].id",
    "$state.events[amount > {K}]{type: $sum(amount)}",
    "{\"total\": $sum($state.events[status = \"{S}\"].amount), \"max\": $max($state.events.amount), \"n\": "
    "$count($state.events), \"avg\": $average($state.events[type = \"{T}\"].amount)}",
    "$state.settings.theme.colors.c{V}",
    "$reduce($state.events[id <= {J}], function($acc, $e) { $acc + $e.amount }, 0)",
    "$state.events[user = \"u{U}\"].{\"when\": $fromMillis(ts), \"what\": type, \"amount\": $formatNumber(amount, \"#,##0.00\")}",
    "$string($state.users[{V}])",
    "\"Hello, \" & $state.users[id = {U}].first & \" \" & $state.users[id = {U}].last & \"!\"",
    "$distinct($state.events[amount > {K}].{F})",
    "$map($state.events[id >= {I} and id <= {J}], function($e, $i) { $e.user & \":\" & $string($i) })",
    "$average($state.events[amount > {K}][status = \"{S}\"].amount)",
    "$lookup($state.settings.flags, \"f{V}\") ? \"on: \" & $state.window.title : \"off\"",
    "$filter($state.users, function($u) { $u.age > {A} and \"admin\" in $u.roles }).$uppercase(last)",
    "$state.window.title & \" (\" & $string($count($state.users[active])) & \")\"",
    "$state.settings.limits.max - $state.settings.limits.min + {V}",
    "$state.users[id = {U}].email",
    "$exists($state.settings.flags.f{V}) and $state.settings.flags.f{V}",
    "$keys($state.settings.theme.colors)[{V}]",
    "$string($state.window.size.w) & \"x\" & $string($state.window.size.h)",
    "$state.events[{I}].tags",
    "$count($state.users[\"admin\" in roles]) > {V}",
    "$encodeUrlComponent($state.users[{V}].email)",
};

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1, rounds = 5;
  bool ours_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last without its value fails the `i + 1 < argc` test and falls through to
    // the usage message. `atoi` turns text that is not a number into 0, which `max` raises to 1;
    // `repeat` must stay above 0 because the reference's counts are divided by it.
    if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--ours-only") ours_only = true;
    else {
      std::cerr << "usage: bench_view_bindings [--rounds K] [--repeat N] [--ours-only]\n";
      return 2;
    }
  }

  std::size_t state_bytes = 0;
  qv::data::JsonMap state = make_state(state_bytes);

  // The definition: a stack of 10 `when` blocks, each showing a stack of 29 text blocks whose values
  // are expressions; indexed as the data runtime indexes it.
  std::vector<std::string> expressions;
  static const char* fields[] = {"type", "user", "status", "tags"};
  std::string ui = "{\"type\":\"stack\",\"direction\":\"column\",\"children\":[";
  // Each variant adds one condition and 29 shapes to `expressions`, giving 10 * (1 + 29) = 300.
  // The later checks compare against this list's size, so whatever goes into the definition as an
  // expression must be pushed here as well.
  for (int v = 0; v < 10; ++v) {
    // The state has 600 users, so all ten conditions, from `> 0` to `> 9`, are true. The warm-up
    // check relies on this, as it wants every binding evaluated.
    std::string condition = "$count($state.users) > " + std::to_string(v);
    expressions.push_back(condition);
    std::string block = "{\"type\":\"when\",\"value\":{\"expr\":";
    // The expressions contain double quotes, so they have to be escaped to sit inside the
    // definition's JSON.
    qv::json::write_escaped_string(block, condition);
    block += "},\"child\":{\"type\":\"stack\",\"direction\":\"column\",\"children\":[";
    int j = 0;
    for (const char* shape : kShapes) {
      std::string s = shape;
      // The braces belong to the search text, so `{T}` does not match inside `{TAG}`. The tag is
      // indexed by `v` without a modulo, which holds only while there are no more variants than
      // the ten tags.
      s = replace_all(s, "{TAG}", kTags[v]);
      s = replace_all(s, "{T}", kTypes[v % 8]);
      s = replace_all(s, "{S}", kStatuses[v % 4]);
      // The numbers stay inside the generated data, so the filters have something to match. For v
      // = 9, `{K}` is 810 against amounts below 1000, `{A}` is 65 against ages up to 77, and `{I}`
      // to `{J}` is 4500 to 5499 of 10,000 events.
      s = replace_all(s, "{K}", std::to_string(v * 90));
      s = replace_all(s, "{M}", std::to_string(1 + v) + ".5");
      s = replace_all(s, "{A}", std::to_string(20 + v * 5));
      s = replace_all(s, "{I}", std::to_string(v * 500));
      s = replace_all(s, "{J}", std::to_string(v * 500 + 999));
      // Runs from 100 to 433: always three digits, so "u{U}" matches the padded user names, and
      // below 600, so the user id exists.
      s = replace_all(s, "{U}", std::to_string(100 + v * 37));
      s = replace_all(s, "{V}", std::to_string(v));
      s = replace_all(s, "{F}", fields[v % 4]);
      expressions.push_back(s);
      block += j++ ? "," : "";
      block += "{\"type\":\"text\",\"value\":{\"expr\":";
      qv::json::write_escaped_string(block, s);
      block += "}}";
    }
    block += "]}}";
    ui += (v ? "," : "") + block;
  }
  ui += "]}";
  std::string definition_text =
      "{\"id\":\"bench\",\"name\":\"bench\",\"requires\":{\"blocks\":36,\"modules\":{}},\"ui\":" + ui + "}";
  auto definition = qv::def::parse_app_definition(definition_text);
  if (!definition) {
    std::cerr << "the definition does not read: " << definition.error().message << "\n";
    return 1;
  }
  qv::data::DefinitionIndex index = qv::data::collect_definition_expressions(*definition);
  // Some shapes expand to the same text in several variants; the window size one has no
  // placeholder and occurs ten times. The count is therefore of bindings, not of distinct texts.
  if (index.expression_bindings.size() != expressions.size() || index.conditions.size() != 10) {
    std::cerr << "indexed " << index.expression_bindings.size() << " bindings, " << index.conditions.size()
              << " conditions\n";
    return 1;
  }
  // Stops before any timing, since an expression that did not compile would not do the work being
  // measured.
  for (const auto& [pointer, entry] : index.expressions) {
    if (!entry.compiled) {
      std::cerr << "expression does not compile at " << pointer << ": " << entry.parse_error << "\n";
      return 1;
    }
  }

  // The expressions read only `$state`, so the other maps stay empty, like the data and storage
  // variables written to the reference's workload.
  const qv::data::JsonMap empty;
  const qv::data::SourceStatuses statuses;
  qv::data::ViewData data{state, empty, empty, empty, empty, nullptr, statuses};
  qv::data::TimingCallback no_timing;

  // Warm-up and outcome counts.
  auto first = qv::data::compute_window_bindings(index, data, nullptr, {}, {}, no_timing);
  // `nulls` is a part of `ready`, not a third group. A failed binding is printed and counted but
  // does not end the run; a wrong number of evaluated bindings does.
  int ready = 0, failed = 0, nulls = 0;
  for (const auto& [pointer, entry] : first.values) {
    if (entry.status == qv::data::BindingViewEntry::Status::Ready) {
      ++ready;
      if (entry.value.is_null()) ++nulls;
    } else {
      ++failed;
      std::cerr << "binding fails at " << pointer << ": " << entry.message << "\n";
    }
  }
  if (first.evaluated.size() != expressions.size()) {
    std::cerr << "evaluated " << first.evaluated.size() << " of " << expressions.size() << " bindings\n";
    return 1;
  }

  // The input alone (the state converted once per computation).
  auto t0 = Clock::now();
  // Runs `repeat` times so that the total can be set beside one batch of whole computations; it is
  // a single sample, not a median.
  for (int r = 0; r < repeat; ++r) {
    auto input = qv::data::build_expr_input(state, empty, empty, empty);
    (void)input;
  }
  double input_ms = ms_since(t0);

  // Reference: one node process, started once and kept warm, taking turns with ours.
  std::string problem;
  // An empty `problem` means that the reference can still be used. The first cause found is kept,
  // and it decides whether the process starts, whether its run is measured and whether a ratio is
  // printed.
  int ref_values = 0, ref_undefined = 0, ref_errors = 0;
  fs::path reference_dir = QV_REFERENCE_DIR;
  if (ours_only) problem = "--ours-only";
  else if (std::system("node --version > /dev/null 2>&1") != 0) problem = "node is not installed";
  else if (!fs::exists(reference_dir / "node_modules/jsonata/package.json"))
    problem = "npm package jsonata is not installed in " + reference_dir.string();
  // The process id keeps simultaneous runs apart. The directory is created only when the reference
  // is to run; removing a missing one later is harmless.
  fs::path dir = fs::temp_directory_path() / ("qv-bench-view-bindings-" + std::to_string(getpid()));
  std::unique_ptr<qv::bench::PeerProcess> peer;
  if (problem.empty()) {
    fs::create_directories(dir);
    qv::json::Value state_object = qv::json::Value::object();
    for (const auto& [key, value] : state) state_object.append_member(key, value);
    std::string w = "{\"repeat\":" + std::to_string(repeat) + ",\"variables\":{\"state\":" +
                    qv::json::to_string(state_object) +
                    ",\"data\":{},\"data_meta\":{},\"storage\":{},\"storage_meta\":{}},\"expressions\":[";
    for (std::size_t i = 0; i < expressions.size(); ++i) {
      if (i) w += ",";
      qv::json::write_escaped_string(w, expressions[i]);
    }
    w += "]}";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the process that reads it starts.
    std::ofstream(dir / "workload.json", std::ios::binary) << w;
    peer = qv::bench::PeerProcess::start(
        {"node", (fs::path(QV_BENCH_DIR) / "bench.js").string(), reference_dir.string(), (dir / "workload.json").string()},
        {});
    // Waits for the process to report itself ready, which keeps its start out of the timed rounds.
    // This `ready` hides the counter of the same name inside this block only.
    auto ready = peer ? peer->ask("") : std::nullopt;
    if (!ready || *ready != "ready") problem = "reference run failed";
  }

  // Timed rounds, ours and the reference in turn, each for about two seconds a round (ours runs several
  // batches, so that its sample spans the machine's load as long as the reference's does); the
  // reference's outcomes are those of its last batch.
  std::vector<qv::bench::Run> runs = {
      {"ours",
       [&] {
         // Returns the number of bindings evaluated in the batch, 300 * `repeat`; the reference
         // returns its own count from `evals`.
         std::size_t n = 0;
         for (int r = 0; r < repeat; ++r) {
           auto computed = qv::data::compute_window_bindings(index, data, nullptr, {}, {}, no_timing);
           if (computed.evaluated.size() != expressions.size())
             qv::bench::fail("evaluated %zu of %zu bindings", computed.evaluated.size(), expressions.size());
           n += computed.evaluated.size();
         }
         return n;
       }},
      {"reference",
       [&] {
         // Matters when a round has failed midway: later rounds then return at once instead of
         // asking the process again.
         if (!problem.empty()) return std::size_t{0};
         auto reply = peer->ask("run");
         std::optional<qv::json::Value> parsed;
         if (reply)
           if (auto p = qv::json::parse(*reply)) parsed = std::move(*p);
         const auto* evals = parsed ? parsed->find("evals") : nullptr;
         if (!evals) {
           problem = "reference run failed";
           return std::size_t{0};
         }
         // The reply's counts are taken as totals over the batch, so they are divided to describe
         // one computation: with `repeat` 3, 870 values become 290.
         ref_values = static_cast<int>(parsed->find("values")->as_double()) / repeat;
         ref_undefined = static_cast<int>(parsed->find("undefined")->as_double()) / repeat;
         ref_errors = static_cast<int>(parsed->find("errors")->as_double()) / repeat;
         return static_cast<std::size_t>(evals->as_double());
       }},
  };
  // Removes the last entry, so the reference must stay last in `runs`. `t` then has one element,
  // and `t[1]` may be read only while `problem` is empty.
  if (!problem.empty()) runs.pop_back();
  std::vector<qv::bench::Timing> t = qv::bench::measure(runs, qv::bench::Rounds{rounds, 2.0});
  // `finish` is called whenever there is a process, even after a failure, and an earlier cause is
  // not overwritten. It comes before the directory with the workload file is removed.
  if (peer && peer->finish() != 0 && problem.empty()) problem = "reference run failed";
  fs::remove_all(dir);
  // Medians are in seconds and cover a whole batch, so with `repeat` above 1 the milliseconds
  // shown are for that many computations.
  const double ours_ms = t[0].median * 1000;
  const double ref_ms = problem.empty() ? t[1].median * 1000 : 0;

  std::printf("bench_view_bindings: state %.2f MiB, %zu bindings (%zu when blocks), %d computations a batch\n",
              state_bytes / 1048576.0, expressions.size(), index.conditions.size(), repeat);
  std::printf("ours: %d ready (%d null), %d failed; input build alone %.1f ms a batch\n", ready, nulls, failed,
              input_ms);
  // Repeats the cap of two rounds that a smoke run has, so that the printed number matches what
  // was measured.
  std::printf("median of %d rounds, ours and the reference (one warm node process) in turn\n",
              qv::bench::smoke() ? std::min(rounds, 2) : rounds);
  // A reference that did not run is not an error: our time is still shown, the ratio is 0 and the
  // exit code is 0.
  if (!problem.empty()) {
    std::printf("reference not run: %s\n", problem.c_str());
    std::printf("%-32s %12.1f\n", "compute_window_bindings ms", ours_ms);
    qv::bench::print_ratio(0);
    return 0;
  }
  std::printf("reference: %d values, %d undefined, %d errors\n", ref_values, ref_undefined, ref_errors);
  std::printf("%-32s %12s %14s %10s\n", "workload", "ours ms", "reference ms", "ref/ours");
  std::printf("%-32s %12.1f %14.1f %10.2f\n", "window bindings", ours_ms, ref_ms, ref_ms / ours_ms);
  // Above 1 means ours is faster: 600 ms for the reference and 200 ms for ours give 3. This must
  // remain the last line printed.
  qv::bench::print_ratio(qv::bench::speedup(ref_ms, ours_ms));
  return 0;
}
