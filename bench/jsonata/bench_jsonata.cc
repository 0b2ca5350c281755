// bench_jsonata: our JSONata evaluator and the reference evaluator (npm jsonata under node),
// the same workloads side by side in one run:
//   (a) every conformance case's expression compiled once and evaluated repeatedly;
//   (b) 200 window-like bindings over a generated ~1 MiB state, compiled once, each evaluated
//       N times.
// The reference runs in one node process, started once and kept warm. (a) is timed once per side, ours
// and then the reference. On (b) the two sides take turns for K timed rounds after a warm-up round (at
// most two in a smoke run), each round about two seconds of passes of N evaluations per side (one pass
// of the reference takes longer), so that a change in the machine's load hits both alike, and each side's
// median pass is shown. The last line is "ratio: X" with X = reference
// time / our time on (b).
//
//   bench_jsonata [--rounds K] [--repeat N] [--conformance-repeat R] [--conformance DIR] [--top K] [--ours-only]
//
// --ours-only skips the reference (for profiling ours); the ratio is then 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/harness/harness.h"
#include "bench/harness/peer_process.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"

namespace fs = std::filesystem;
using qv::jsonata::Value;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Callers splice the result directly into JSON as a key or a value, so it has to be a complete
// string literal.
std::string json_string(std::string_view s) {
  std::string out;
  qv::json::write_escaped_string(out, s);
  return out;
}

// ------------------------------------------------------------------ (a) conformance cases

struct ConformanceCase {
  std::string expr;
  std::string data;     // JSON text, or empty
  std::string dataset;  // dataset name, or empty
  std::string bindings; // JSON object text, or empty
};

// Collects the cases under groups/, where a file holds either one case object or an array of them.
// Files that do not parse are skipped, and a missing groups directory gives an empty list.
// `datasets` is filled with the text of each dataset that a case names, once per name.
std::vector<ConformanceCase> load_conformance(const fs::path& root, std::map<std::string, std::string>& datasets) {
  std::vector<ConformanceCase> out;
  fs::path groups = root / "groups";
  if (!fs::exists(groups)) return out;
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(groups))
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  // Directory iteration has no defined order; sorting gives the cases the same order on each run.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto parsed = qv::json::parse(read_file(f));
    if (!parsed) continue;
    // These point into `parsed`, so they are valid only within this turn of the loop; what is kept
    // is copied into the ConformanceCase below.
    std::vector<const qv::json::Value*> cases;
    if ((*parsed).is_array())
      for (const auto& c : (*parsed).items()) cases.push_back(&c);
    else
      cases.push_back(&(*parsed));
    for (const auto* c : cases) {
      const auto* expr = c->find("expr");
      // expected failures, time-boxed and depth-limited cases measure something else
      if (!expr || !expr->is_string() || c->find("code") || c->find("error") || c->find("timelimit") || c->find("depth"))
        continue;
      ConformanceCase k;
      k.expr = std::string(expr->as_string());
      // Inline data wins: a case that has both fields never looks at its dataset.
      if (const auto* d = c->find("data")) {
        k.data = qv::json::to_string(*d);
      } else if (const auto* ds = c->find("dataset"); ds && ds->is_string()) {
        k.dataset = std::string(ds->as_string());
        if (!datasets.count(k.dataset)) {
          auto text = read_file(root / "datasets" / (k.dataset + ".json"));
          // A dataset that does not parse drops the case and is not stored, so main can later call
          // value() on the parse of each stored text.
          if (!qv::json::parse(text)) continue;
          datasets[k.dataset] = text;
        }
      }
      // Bindings that are not an object are left out, but the case itself is kept.
      if (const auto* b = c->find("bindings"); b && b->is_object()) k.bindings = qv::json::to_string(*b);
      out.push_back(std::move(k));
    }
  }
  return out;
}

// ------------------------------------------------------------------ (b) window bindings

const char* kTypes[] = {"click", "view", "scroll", "input", "submit", "focus", "blur", "drag"};
// make_state and make_bindings both index this table modulo 4, so its length and those numbers
// have to change together.
const char* kStatuses[] = {"open", "closed", "pending", "failed"};
// make_bindings indexes this table directly with the variant number 0 to 9, and make_state draws
// from it with pick(10), so it needs at least ten entries.
const char* kTags[] = {"red", "green", "blue", "north", "south", "east", "west", "new", "old", "hot"};
const char* kFirst[] = {"Ada", "Brook", "Cyra", "Dov", "Eli", "Fern", "Gus", "Hana", "Ivo", "Juno"};
const char* kLast[] = {"Stone", "Rivers", "Vale", "Marsh", "Holt", "Reyes", "Quill", "Fox", "Lind", "Park"};

// A deterministic state of about 1 MiB: 10,000 events, 600 users, settings.
std::string make_state() {
  // The fixed seed gives the same sequence of draws on each run.
  std::mt19937 rng(7);
  // Returns 0 to n - 1; n must be positive, since it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s = "{\"events\":[";
  for (int i = 0; i < 10000; ++i) {
    // The longest event takes about 130 characters, so it fits; snprintf would cut a longer one
    // short and leave the state as invalid JSON.
    char buf[256];
    int n_tags = 1 + pick(3);
    std::string tags;
    for (int t = 0; t < n_tags; ++t) tags += std::string(t ? "," : "") + "\"" + kTags[pick(10)] + "\"";
    // Timestamps step by one minute, so event 1 gets 1700000060000. An amount joins two draws, 7
    // and 5 giving 7.05, and lies between 0.00 and 999.99. Users are written with three digits,
    // u000 to u599, the form that the user filter in make_bindings compares with.
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"type\":\"%s\",\"user\":\"u%03d\",\"amount\":%d.%02d,\"ts\":%lld,\"status\":\"%s\",\"tags\":[%s]}",
                  i ? "," : "", i, kTypes[pick(8)], pick(600), pick(1000), pick(100),
                  1700000000000LL + static_cast<long long>(i) * 60000, kStatuses[pick(4)], tags.c_str());
    s += buf;
  }
  s += "],\"users\":[";
  for (int i = 0; i < 600; ++i) {
    char buf[256];
    // Ages run from 18 to 77, about two users in three are active, and about one in five is an
    // admin; the age and role filters of the bindings select on these.
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"first\":\"%s\",\"last\":\"%s\",\"age\":%d,\"active\":%s,\"email\":\"user%d@example.org\",\"roles\":[\"%s\"]}",
                  i ? "," : "", i, kFirst[pick(10)], kLast[pick(10)], 18 + pick(60), pick(3) ? "true" : "false", i,
                  pick(5) ? "member" : "admin");
    s += buf;
  }
  s += "],\"settings\":{\"theme\":{\"colors\":{";
  // The offset keeps each colour at six digits, 100000 to 999998. The keys c0 to c19 cover the
  // c{V} lookups, which use c0 to c9.
  for (int i = 0; i < 20; ++i) s += (i ? "," : "") + std::string("\"c") + std::to_string(i) + "\":\"#" + std::to_string(100000 + pick(899999)) + "\"";
  s += "}},\"flags\":{";
  for (int i = 0; i < 20; ++i) s += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\":" + (pick(2) ? "true" : "false");
  s += "},\"limits\":{\"max\":5000,\"min\":10}},\"window\":{\"title\":\"Overview\",\"size\":{\"w\":1280,\"h\":800}}}";
  return s;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, as an empty string is found at each position.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// 20 shapes x 10 variants.
std::vector<std::string> make_bindings() {
  // Only the exact tokens such as {K} are placeholders; the other braces belong to JSONata's
  // object constructors and function bodies and pass through unchanged. A shape that lacks a token
  // is left alone by that token's replacement.
  static const char* shapes[] = {
      "$sum(events[type = \"{T}\" and amount > {K}].amount)",
      "$map(events, function($e) { $e.amount * {M} })",
      "$filter(events, function($e) { $e.status = \"{S}\" and $e.amount > {K} }).id",
      "$count(events[tags[0] = \"{TAG}\"])",
      "users[active and age > {A}].(first & \" \" & last)",
      "$join(events[id >= {I} and id <= {J}].$string(id), \",\")",
      "$sort(events[type = \"{T}\"], function($a, $b) { $a.amount < $b.amount })[[0..9]].{\"id\": id, \"amount\": amount}",
      "(events[status = \"{S}\"]^(>amount))[[0..4]].id",
      "events[amount > {K}]{type: $sum(amount)}",
      "{\"total\": $sum(events[status = \"{S}\"].amount), \"max\": $max(events.amount), \"n\": $count(events), "
      "\"avg\": $average(events[type = \"{T}\"].amount)}",
      "settings.theme.colors.c{V}",
      "$reduce(events[id <= {J}], function($acc, $e) { $acc + $e.amount }, 0)",
      "events[user = \"u{U}\"].{\"when\": $fromMillis(ts), \"what\": type, \"amount\": $formatNumber(amount, \"#,##0.00\")}",
      "$string(users[{V}])",
      "\"Hello, \" & users[id = {U}].first & \" \" & users[id = {U}].last & \"!\"",
      "$distinct(events[amount > {K}].{F})",
      "$map(events[id >= {I} and id <= {J}], function($e, $i) { $e.user & \":\" & $string($i) })",
      "$average(events[amount > {K}][status = \"{S}\"].amount)",
      "$lookup(settings.flags, \"f{V}\") ? \"on: \" & window.title : \"off\"",
      "$filter(users, function($u) { $u.age > {A} and \"admin\" in $u.roles }).$uppercase(last)",
  };
  static const char* fields[] = {"type", "user", "status", "tags"};
  std::vector<std::string> out;
  for (const char* shape : shapes) {
    for (int v = 0; v < 10; ++v) {
      std::string s = shape;
      // The closing brace is part of the token, so {T} does not match inside {TAG}, and no
      // replacement text contains a brace. The replacements can therefore run in any order.
      s = replace_all(s, "{TAG}", kTags[v]);
      s = replace_all(s, "{T}", kTypes[v % 8]);
      s = replace_all(s, "{S}", kStatuses[v % 4]);
      // The threshold goes from 0 to 810 against amounts below 1000, so the variants range from
      // keeping nearly all events to keeping about a fifth.
      s = replace_all(s, "{K}", std::to_string(v * 90));
      s = replace_all(s, "{M}", std::to_string(1 + v) + ".5");
      s = replace_all(s, "{A}", std::to_string(20 + v * 5));
      s = replace_all(s, "{I}", std::to_string(v * 500));
      // With {I} this spans 1000 ids: variant 3 covers 1500 to 2499. The $reduce shape uses {J}
      // alone, so its fold grows from 1000 events at variant 0 to 5500 at variant 9.
      s = replace_all(s, "{J}", std::to_string(v * 500 + 999));
      // Gives 100 to 433: three digits, so "u{U}" has the same form as the users in the events,
      // and below 600, so users[id = {U}] finds one user.
      s = replace_all(s, "{U}", std::to_string(100 + v * 37));
      s = replace_all(s, "{V}", std::to_string(v));
      s = replace_all(s, "{F}", fields[v % 4]);
      out.push_back(s);
    }
  }
  return out;
}

// ------------------------------------------------------------------ reference run

bool have_node() {
  // Walks the PATH entries and looks for an executable node without starting a process. Empty
  // entries are skipped, and an unset PATH counts as no node.
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / "node").c_str(), X_OK) == 0) return true;
  return false;
}

// How our evaluations of the window bindings came out, one evaluation per binding. The report
// compares these counts with the reference's and prints a note when they differ.
struct Kinds {
  int values = 0, undefineds = 0, errors = 0;
};

}  // namespace

// Builds both workloads, compiles and warms up our side, starts the reference process, times (a)
// and then (b), and prints the report. Problems with the reference do not end the run: the first
// one is kept in ref_problem, our figures are still printed, and the ratio becomes 0. A bad option
// or a window binding that does not compile does end it, with 2 or 1.
int main(int argc, char** argv) {
  fs::path conformance_dir = QV_CONFORMANCE_DIR;
  fs::path bench_dir = QV_BENCH_DIR;
  int repeat = 1, conformance_repeat = 10, top = 8, rounds = 5;
  bool ours_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value by advancing the loop's own index, so the loop does not see that
    // value as an option; exits with 2 when there is none.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // atoi gives 0 for text that is not a number, so "--repeat abc" runs as 1. The count must stay
    // at least 1 because the report divides by it.
    if (a == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--conformance-repeat") conformance_repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--conformance") conformance_dir = next();
    else if (a == "--rounds") rounds = std::max(1, std::atoi(next().c_str()));
    else if (a == "--top") top = std::max(0, std::atoi(next().c_str()));
    else if (a == "--ours-only") ours_only = true;
    else {
      std::cerr << "usage: bench_jsonata [--rounds K] [--repeat N] [--conformance-repeat R] [--conformance DIR] [--top K] [--ours-only]\n";
      return 2;
    }
  }

  // ---- workloads
  std::map<std::string, std::string> datasets;
  // conf_used below points into this vector, so it must not be changed or resized after that.
  std::vector<ConformanceCase> conf = load_conformance(conformance_dir, datasets);
  std::string state_text = make_state();
  std::vector<std::string> bindings = make_bindings();

  // Each dataset is converted once here, however many cases name it, and outside the timed part.
  // value() holds because load_conformance kept only texts that parse.
  std::map<std::string, Value> dataset_values;
  for (const auto& [name, text] : datasets) dataset_values[name] = qv::jsonata::from_json(qv::json::parse(text).value());
  Value state = qv::jsonata::from_json(qv::json::parse(state_text).value());

  // ---- ours: (a)
  struct Prepared {
    std::shared_ptr<const qv::jsonata::Expression> expr;
    qv::jsonata::Environment env;
  };
  // These two grow together, entry i of one belonging to entry i of the other. The reference's
  // workload is written from conf_used, so it is given exactly the cases that ours runs.
  std::vector<Prepared> conf_prepared;
  std::vector<const ConformanceCase*> conf_used;
  for (const auto& c : conf) {
    auto e = qv::jsonata::Expression::compile(c.expr);
    // An expression that we cannot compile is dropped from both sides, so it does not count for
    // either.
    if (!e) continue;
    Prepared p{*e, {}};
    if (!c.data.empty()) p.env.input = qv::jsonata::from_json(qv::json::parse(c.data).value());
    else if (!c.dataset.empty()) p.env.input = dataset_values[c.dataset];
    if (!c.bindings.empty()) {
      qv::json::Value b = qv::json::parse(c.bindings).value();
      for (const auto& m : b.members()) p.env.bind(std::string(m.key()), qv::jsonata::from_json(m.value));
    }
    if (!p.expr->evaluate(p.env).ok()) continue;  // warm-up; cases failing here measure errors, not evaluation
    conf_prepared.push_back(std::move(p));
    conf_used.push_back(&c);
  }
  // ---- ours: (b)
  std::vector<std::shared_ptr<const qv::jsonata::Expression>> compiled;
  for (const auto& b : bindings) {
    auto e = qv::jsonata::Expression::compile(b);
    // A window binding, unlike a conformance case, may not be dropped: `bindings`, `compiled`,
    // ours_per and the reference's per-binding times are all read with the same index.
    if (!e) {
      std::cerr << "binding does not compile: " << b << ": " << e.error().code << " " << e.error().message << "\n";
      return 1;
    }
    compiled.push_back(*e);
  }
  qv::jsonata::Environment window_env;
  window_env.input = state;
  Kinds ours;
  // This untimed pass sorts the outcomes and also evaluates each binding once before any timing. A
  // failing binding is reported but stays in the workload, so it is timed too.
  for (size_t i = 0; i < compiled.size(); ++i) {
    auto r = compiled[i]->evaluate(window_env);
    if (!r.ok()) {
      ++ours.errors;
      std::cerr << "binding fails: " << bindings[i] << ": " << r.error().code << " " << r.error().message << "\n";
    } else if (r->is_undefined()) {
      ++ours.undefineds;
    } else {
      ++ours.values;
    }
  }

  // ---- reference: one node process, started once and kept warm, taking turns with ours
  std::string ref_problem;
  // A non-empty ref_problem is both the message shown and the switch that turns the reference off.
  // The later uses of `peer` are guarded by it or by a test of the pointer itself.
  if (ours_only) ref_problem = "--ours-only";
  else if (!have_node()) ref_problem = "node is not installed";
  else if (!fs::exists(bench_dir / "node_modules/jsonata/package.json"))
    ref_problem = "npm package jsonata is not installed in " + bench_dir.string();
  // The process id keeps the directories of two runs at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("qv-bench-jsonata-" + std::to_string(getpid()));
  std::unique_ptr<qv::bench::PeerProcess> peer;
  if (ref_problem.empty()) {
    fs::create_directories(dir);
    // Datasets, state, case data and case bindings are already JSON text and are spliced in
    // unquoted; names and expressions are plain strings and go through json_string.
    std::string w = "{\"datasets\":{";
    bool first = true;
    for (const auto& [name, text] : datasets) {
      w += (first ? "" : ",") + json_string(name) + ":" + text;
      first = false;
    }
    w += "},\"conformance\":{\"repeat\":" + std::to_string(conformance_repeat) + ",\"cases\":[";
    for (size_t i = 0; i < conf_used.size(); ++i) {
      const auto& c = *conf_used[i];
      // The std::string is needed because the conditional yields a plain pointer, and two
      // character pointers cannot be added.
      w += (i ? ",{" : "{") + std::string("\"expr\":") + json_string(c.expr);
      if (!c.data.empty()) w += ",\"data\":" + c.data;
      if (!c.dataset.empty()) w += ",\"dataset\":" + json_string(c.dataset);
      if (!c.bindings.empty()) w += ",\"bindings\":" + c.bindings;
      w += "}";
    }
    w += "]},\"window\":{\"repeat\":" + std::to_string(repeat) + ",\"state\":" + state_text + ",\"bindings\":[";
    for (size_t i = 0; i < bindings.size(); ++i) w += (i ? "," : "") + json_string(bindings[i]);
    w += "]}}";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the process that gets its path is started.
    std::ofstream(dir / "workload.json", std::ios::binary) << w;
    peer = qv::bench::PeerProcess::start({"node", "bench.js", (dir / "workload.json").string()}, bench_dir);
    // The first exchange has to bring back "ready". A process that did not start, a missing reply
    // and any other reply all switch the reference off.
    auto ready = peer ? peer->ask("") : std::nullopt;
    if (!ready || *ready != "ready") ref_problem = "reference run failed";
  }
  // The reference's outcomes of its last pass of each workload; a failed exchange stops the rest.
  int ref_conf_errors = 0, ref_window_errors = 0, ref_window_undefined = 0;
  // Sends one command and returns the reply's evaluation count, which measure receives as it
  // receives `n` from our side. The first reply that is missing, does not parse or lacks "errors"
  // sets ref_problem, and from then on calls return 0 without asking.
  auto ask_peer = [&](const char* what) -> std::size_t {
    if (!ref_problem.empty()) return 0;
    auto reply = peer->ask(what);
    std::optional<qv::json::Value> parsed;
    if (reply)
      if (auto p = qv::json::parse(*reply)) parsed = std::move(*p);
    const auto* errors = parsed ? parsed->find("errors") : nullptr;
    if (!errors) {
      ref_problem = "reference run failed";
      return 0;
    }
    // The first letter tells the workloads apart: "a" updates only the conformance errors, while
    // the other command also reads "undefined". Each pass overwrites the counts of the one before.
    if (what[0] == 'a') {
      ref_conf_errors = static_cast<int>(errors->as_double());
    } else {
      ref_window_errors = static_cast<int>(errors->as_double());
      ref_window_undefined = static_cast<int>(parsed->find("undefined")->as_double());
    }
    return static_cast<std::size_t>(parsed->find("evals")->as_double());
  };

  // ---- (a): one timed pass each, ours (warmed up above) and then the reference (after one evaluation of
  // each case); the ratio does not depend on it, and a reference pass takes about 20 s
  int conf_errors = 0;
  auto t0 = Clock::now();
  for (const auto& p : conf_prepared)
    for (int r = 0; r < conformance_repeat; ++r)
      if (!p.expr->evaluate(p.env).ok()) ++conf_errors;
  const double ours_conf_ms = ms_since(t0);
  double ref_conf_ms = 0;
  // The warm-up is answered before the clock starts, so ref_conf_ms covers only the timed pass and
  // its one exchange.
  if (ref_problem.empty() && peer->ask("warm-a")) {
    t0 = Clock::now();
    ask_peer("a");
    ref_conf_ms = ms_since(t0);
  }

  // ---- (b): timed rounds, ours and the reference in turn, each for about two seconds a round (ours runs
  // several passes, so that its sample spans the machine's load as long as the reference's does)
  std::vector<double> ours_per(compiled.size(), 0);
  int ours_passes = 0;
  std::vector<qv::bench::Run> runs = {
      {"(b) ours",
       [&] {
         std::size_t n = 0;
         for (int r = 0; r < repeat; ++r) {
           for (size_t i = 0; i < compiled.size(); ++i) {
             auto s = Clock::now();
             auto res = compiled[i]->evaluate(window_env);
             ours_per[i] += ms_since(s);
             // Only evaluations without an error are counted; an undefined result counts as a
             // success.
             n += res.ok();
           }
         }
         ours_passes += repeat;
         return n;
       }},
      {"(b) reference", [&] { return ask_peer("b"); }},
  };
  // Without a reference only our run is measured, and `t` then has no second entry.
  if (!ref_problem.empty()) runs.pop_back();
  std::vector<qv::bench::Timing> t = qv::bench::measure(runs, qv::bench::Rounds{rounds, 2.0});
  std::vector<double> ref_per;
  // Tested again because an exchange may have failed during the rounds. The per-binding times are
  // fetched only now, after the timing.
  if (ref_problem.empty()) {
    auto reply = peer->ask("report");
    std::optional<qv::json::Value> parsed;
    if (reply)
      if (auto p = qv::json::parse(*reply)) parsed = std::move(*p);
    const auto* per = parsed ? parsed->find("perBinding") : nullptr;
    if (per)
      for (const auto& v : per->items()) ref_per.push_back(v.as_double());
    else
      ref_problem = "reference run failed";
  }
  // finish stands before the test of ref_problem, so a started peer is finished even after an
  // earlier failure, and the first message is not overwritten.
  if (peer && peer->finish() != 0 && ref_problem.empty()) ref_problem = "reference run failed";
  // Comes after finish, so the workload file stays in place while the peer runs. When no reference
  // was started the directory does not exist, which remove_all accepts.
  fs::remove_all(dir);
  const bool ref_ran = ref_problem.empty();
  const double ours_window_ms = t[0].median * 1000;
  // ref_ran has to be tested before t[1] is read, because that entry is missing when the reference
  // was dropped above.
  const double ref_window_ms = ref_ran ? t[1].median * 1000 : 0;
  // A reference that failed during (b) also loses its time for (a), so the report shows either
  // both of its figures or neither.
  if (!ref_ran) ref_conf_ms = 0;
  for (auto& ms : ours_per) ms /= std::max(1, ours_passes);

  // ---- report
  std::printf("bench_jsonata: state %.2f MiB (10,000 events), %zu bindings x %d; %zu conformance cases x %d\n",
              state_text.size() / 1048576.0, bindings.size(), repeat, conf_prepared.size(), conformance_repeat);
  std::printf("(b): median of %d rounds, ours and the reference (one warm node process) in turn\n",
              qv::bench::smoke() ? std::min(rounds, 2) : rounds);
  if (!ref_problem.empty()) std::printf("reference not run: %s\n", ref_problem.c_str());
  std::printf("%-40s %12s %14s %10s\n", "workload", "ours ms", "reference ms", "ref/ours");
  auto row = [&](const char* name, double o, double r) {
    if (ref_problem.empty()) std::printf("%-40s %12.1f %14.1f %10.2f\n", name, o, r, o > 0 ? r / o : 0.0);
    else std::printf("%-40s %12.1f %14s %10s\n", name, o, "-", "-");
  };
  row("(a) conformance cases", ours_conf_ms, ref_conf_ms);
  row("(b) window bindings", ours_window_ms, ref_window_ms);
  if (ref_problem.empty()) {
    if (ref_conf_errors) std::printf("note: %d conformance evaluations failed in the reference\n", ref_conf_errors);
    if (conf_errors) std::printf("note: %d conformance evaluations failed in ours\n", conf_errors);
    // The reference counts over a whole pass, which evaluates each binding `repeat` times, while
    // ours were counted over one evaluation each. With --repeat 3, two failing bindings give 6
    // errors there, and 6 / 3 = 2 matches ours.
    if (ref_window_errors / repeat != ours.errors || ref_window_undefined / repeat != ours.undefineds)
      std::printf("note: window outcomes differ: ours %d errors %d undefined, reference %d errors %d undefined\n",
                  ours.errors, ours.undefineds, ref_window_errors / repeat, ref_window_undefined / repeat);
    // The table reads both vectors with the same index, so it is left out unless the reference
    // reported a time for each binding.
    if (top > 0 && ref_per.size() == ours_per.size()) {
      std::vector<size_t> order(ours_per.size());
      // Sorting positions instead of times keeps the index that finds the same binding in
      // ours_per, ref_per and `bindings`.
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ours_per[a] > ours_per[b]; });
      std::printf("slowest bindings (ours), per evaluation:\n");
      for (int k = 0; k < top && k < static_cast<int>(order.size()); ++k) {
        size_t i = order[k];
        // Keeps the column at 70 characters: a text of 71 is cut to its first 67 plus the three
        // dots.
        std::string text = bindings[i].size() > 70 ? bindings[i].substr(0, 67) + "..." : bindings[i];
        std::printf("  %8.3f ms  ref %8.3f ms  %s\n", ours_per[i], ref_per[i], text.c_str());
      }
    }
  }
  // Reference time over our time, so 200 ms against 50 ms gives 4, and above 1 ours is faster. It
  // is 0 when the reference did not complete or our time is 0.
  double ratio = ref_problem.empty() && ours_window_ms > 0 ? ref_window_ms / ours_window_ms : 0;
  qv::bench::print_ratio(ratio);
  return 0;
}
