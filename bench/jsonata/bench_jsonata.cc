// bench_jsonata: our JSONata evaluator and the reference evaluator (npm jsonata under node),
// the same workloads side by side in one run:
//   (a) every conformance case's expression compiled once and evaluated repeatedly;
//   (b) 200 window-like bindings over a generated ~1 MiB state, compiled once, each evaluated
//       N times.
// Prints per-workload times for both; the last line is "ratio: X" with X = reference time /
// our time on (b).
//
//   bench_jsonata [--repeat N] [--conformance-repeat R] [--conformance DIR] [--top K] [--ours-only]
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
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"

namespace fs = std::filesystem;
using qv::jsonata::Value;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string jsonString(std::string_view s) {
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

std::vector<ConformanceCase> loadConformance(const fs::path& root, std::map<std::string, std::string>& datasets) {
  std::vector<ConformanceCase> out;
  fs::path groups = root / "groups";
  if (!fs::exists(groups)) return out;
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(groups))
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto parsed = qv::json::parse(readFile(f));
    if (!parsed) continue;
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
      if (const auto* d = c->find("data")) {
        k.data = qv::json::to_string(*d);
      } else if (const auto* ds = c->find("dataset"); ds && ds->is_string()) {
        k.dataset = std::string(ds->as_string());
        if (!datasets.count(k.dataset)) {
          auto text = readFile(root / "datasets" / (k.dataset + ".json"));
          if (!qv::json::parse(text)) continue;
          datasets[k.dataset] = text;
        }
      }
      if (const auto* b = c->find("bindings"); b && b->is_object()) k.bindings = qv::json::to_string(*b);
      out.push_back(std::move(k));
    }
  }
  return out;
}

// ------------------------------------------------------------------ (b) window bindings

const char* kTypes[] = {"click", "view", "scroll", "input", "submit", "focus", "blur", "drag"};
const char* kStatuses[] = {"open", "closed", "pending", "failed"};
const char* kTags[] = {"red", "green", "blue", "north", "south", "east", "west", "new", "old", "hot"};
const char* kFirst[] = {"Ada", "Brook", "Cyra", "Dov", "Eli", "Fern", "Gus", "Hana", "Ivo", "Juno"};
const char* kLast[] = {"Stone", "Rivers", "Vale", "Marsh", "Holt", "Reyes", "Quill", "Fox", "Lind", "Park"};

// A deterministic state of about 1 MiB: 10,000 events, 600 users, settings.
std::string makeState() {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s = "{\"events\":[";
  for (int i = 0; i < 10000; ++i) {
    char buf[256];
    int nTags = 1 + pick(3);
    std::string tags;
    for (int t = 0; t < nTags; ++t) tags += std::string(t ? "," : "") + "\"" + kTags[pick(10)] + "\"";
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"type\":\"%s\",\"user\":\"u%03d\",\"amount\":%d.%02d,\"ts\":%lld,\"status\":\"%s\",\"tags\":[%s]}",
                  i ? "," : "", i, kTypes[pick(8)], pick(600), pick(1000), pick(100),
                  1700000000000LL + static_cast<long long>(i) * 60000, kStatuses[pick(4)], tags.c_str());
    s += buf;
  }
  s += "],\"users\":[";
  for (int i = 0; i < 600; ++i) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":%d,\"first\":\"%s\",\"last\":\"%s\",\"age\":%d,\"active\":%s,\"email\":\"user%d@example.org\",\"roles\":[\"%s\"]}",
                  i ? "," : "", i, kFirst[pick(10)], kLast[pick(10)], 18 + pick(60), pick(3) ? "true" : "false", i,
                  pick(5) ? "member" : "admin");
    s += buf;
  }
  s += "],\"settings\":{\"theme\":{\"colors\":{";
  for (int i = 0; i < 20; ++i) s += (i ? "," : "") + std::string("\"c") + std::to_string(i) + "\":\"#" + std::to_string(100000 + pick(899999)) + "\"";
  s += "}},\"flags\":{";
  for (int i = 0; i < 20; ++i) s += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\":" + (pick(2) ? "true" : "false");
  s += "},\"limits\":{\"max\":5000,\"min\":10}},\"window\":{\"title\":\"Overview\",\"size\":{\"w\":1280,\"h\":800}}}";
  return s;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// 20 shapes x 10 variants.
std::vector<std::string> makeBindings() {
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
      s = replaceAll(s, "{TAG}", kTags[v]);
      s = replaceAll(s, "{T}", kTypes[v % 8]);
      s = replaceAll(s, "{S}", kStatuses[v % 4]);
      s = replaceAll(s, "{K}", std::to_string(v * 90));
      s = replaceAll(s, "{M}", std::to_string(1 + v) + ".5");
      s = replaceAll(s, "{A}", std::to_string(20 + v * 5));
      s = replaceAll(s, "{I}", std::to_string(v * 500));
      s = replaceAll(s, "{J}", std::to_string(v * 500 + 999));
      s = replaceAll(s, "{U}", std::to_string(100 + v * 37));
      s = replaceAll(s, "{V}", std::to_string(v));
      s = replaceAll(s, "{F}", fields[v % 4]);
      out.push_back(s);
    }
  }
  return out;
}

// ------------------------------------------------------------------ reference run

bool haveNode() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / "node").c_str(), X_OK) == 0) return true;
  return false;
}

struct Kinds {
  int values = 0, undefineds = 0, errors = 0;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path conformanceDir = QV_CONFORMANCE_DIR;
  fs::path benchDir = QV_BENCH_DIR;
  int repeat = 3, conformanceRepeat = 10, top = 8;
  bool oursOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--conformance-repeat") conformanceRepeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--conformance") conformanceDir = next();
    else if (a == "--top") top = std::max(0, std::atoi(next().c_str()));
    else if (a == "--ours-only") oursOnly = true;
    else {
      std::cerr << "usage: bench_jsonata [--repeat N] [--conformance-repeat R] [--conformance DIR] [--top K] [--ours-only]\n";
      return 2;
    }
  }

  // ---- workloads
  std::map<std::string, std::string> datasets;
  std::vector<ConformanceCase> conf = loadConformance(conformanceDir, datasets);
  std::string stateText = makeState();
  std::vector<std::string> bindings = makeBindings();

  std::map<std::string, Value> datasetValues;
  for (const auto& [name, text] : datasets) datasetValues[name] = qv::jsonata::from_json(qv::json::parse(text).value());
  Value state = qv::jsonata::from_json(qv::json::parse(stateText).value());

  // ---- ours: (a)
  struct Prepared {
    std::shared_ptr<const qv::jsonata::Expression> expr;
    qv::jsonata::Environment env;
  };
  std::vector<Prepared> confPrepared;
  std::vector<const ConformanceCase*> confUsed;
  for (const auto& c : conf) {
    auto e = qv::jsonata::Expression::compile(c.expr);
    if (!e) continue;
    Prepared p{*e, {}};
    if (!c.data.empty()) p.env.input = qv::jsonata::from_json(qv::json::parse(c.data).value());
    else if (!c.dataset.empty()) p.env.input = datasetValues[c.dataset];
    if (!c.bindings.empty()) {
      qv::json::Value b = qv::json::parse(c.bindings).value();
      for (const auto& m : b.members()) p.env.bind(std::string(m.key()), qv::jsonata::from_json(m.value));
    }
    if (!p.expr->evaluate(p.env).ok()) continue;  // warm-up; cases failing here measure errors, not evaluation
    confPrepared.push_back(std::move(p));
    confUsed.push_back(&c);
  }
  int confErrors = 0;
  auto t0 = Clock::now();
  for (const auto& p : confPrepared)
    for (int r = 0; r < conformanceRepeat; ++r)
      if (!p.expr->evaluate(p.env).ok()) ++confErrors;
  double oursConfMs = msSince(t0);

  // ---- ours: (b)
  std::vector<std::shared_ptr<const qv::jsonata::Expression>> compiled;
  for (const auto& b : bindings) {
    auto e = qv::jsonata::Expression::compile(b);
    if (!e) {
      std::cerr << "binding does not compile: " << b << ": " << e.error().code << " " << e.error().message << "\n";
      return 1;
    }
    compiled.push_back(*e);
  }
  qv::jsonata::Environment windowEnv;
  windowEnv.input = state;
  Kinds ours;
  for (size_t i = 0; i < compiled.size(); ++i) {
    auto r = compiled[i]->evaluate(windowEnv);
    if (!r.ok()) {
      ++ours.errors;
      std::cerr << "binding fails: " << bindings[i] << ": " << r.error().code << " " << r.error().message << "\n";
    } else if (r->isUndefined()) {
      ++ours.undefineds;
    } else {
      ++ours.values;
    }
  }
  std::vector<double> oursPer(compiled.size(), 0);
  t0 = Clock::now();
  for (int r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < compiled.size(); ++i) {
      auto s = Clock::now();
      auto res = compiled[i]->evaluate(windowEnv);
      oursPer[i] += msSince(s);
    }
  }
  double oursWindowMs = msSince(t0);

  // ---- reference
  double refConfMs = 0, refWindowMs = 0;
  int refConfErrors = 0, refWindowErrors = 0, refWindowUndefined = 0;
  std::vector<double> refPer;
  std::string refProblem;
  if (oursOnly) refProblem = "--ours-only";
  else if (!haveNode()) refProblem = "node is not installed";
  else if (!fs::exists(benchDir / "node_modules/jsonata/package.json"))
    refProblem = "npm package jsonata is not installed in " + benchDir.string();
  if (refProblem.empty()) {
    fs::path dir = fs::temp_directory_path() / ("qv-bench-jsonata-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string w = "{\"datasets\":{";
    bool first = true;
    for (const auto& [name, text] : datasets) {
      w += (first ? "" : ",") + jsonString(name) + ":" + text;
      first = false;
    }
    w += "},\"conformance\":{\"repeat\":" + std::to_string(conformanceRepeat) + ",\"cases\":[";
    for (size_t i = 0; i < confUsed.size(); ++i) {
      const auto& c = *confUsed[i];
      w += (i ? ",{" : "{") + std::string("\"expr\":") + jsonString(c.expr);
      if (!c.data.empty()) w += ",\"data\":" + c.data;
      if (!c.dataset.empty()) w += ",\"dataset\":" + jsonString(c.dataset);
      if (!c.bindings.empty()) w += ",\"bindings\":" + c.bindings;
      w += "}";
    }
    w += "]},\"window\":{\"repeat\":" + std::to_string(repeat) + ",\"state\":" + stateText + ",\"bindings\":[";
    for (size_t i = 0; i < bindings.size(); ++i) w += (i ? "," : "") + jsonString(bindings[i]);
    w += "]}}";
    std::ofstream(dir / "workload.json", std::ios::binary) << w;
    std::string cmd = "cd '" + benchDir.string() + "' && node bench.js '" + (dir / "workload.json").string() + "' > '" +
                      (dir / "out.json").string() + "'";
    int rc = std::system(cmd.c_str());
    auto parsed = qv::json::parse(readFile(dir / "out.json"));
    fs::remove_all(dir);
    if (rc != 0 || !parsed) {
      refProblem = "reference run failed";
    } else {
      const auto& o = (*parsed);
      refConfMs = o.find("conformance")->find("ms")->as_double();
      refConfErrors = static_cast<int>(o.find("conformance")->find("errors")->as_double());
      const auto* win = o.find("window");
      refWindowMs = win->find("ms")->as_double();
      refWindowErrors = static_cast<int>(win->find("errors")->as_double());
      refWindowUndefined = static_cast<int>(win->find("undefined")->as_double());
      for (const auto& v : win->find("perBinding")->items()) refPer.push_back(v.as_double());
    }
  }

  // ---- report
  std::printf("bench_jsonata: state %.2f MiB (10,000 events), %zu bindings x %d; %zu conformance cases x %d\n",
              stateText.size() / 1048576.0, bindings.size(), repeat, confPrepared.size(), conformanceRepeat);
  if (!refProblem.empty()) std::printf("reference not run: %s\n", refProblem.c_str());
  std::printf("%-40s %12s %14s %10s\n", "workload", "ours ms", "reference ms", "ref/ours");
  auto row = [&](const char* name, double o, double r) {
    if (refProblem.empty()) std::printf("%-40s %12.1f %14.1f %10.2f\n", name, o, r, o > 0 ? r / o : 0.0);
    else std::printf("%-40s %12.1f %14s %10s\n", name, o, "-", "-");
  };
  row("(a) conformance cases", oursConfMs, refConfMs);
  row("(b) window bindings", oursWindowMs, refWindowMs);
  if (refProblem.empty()) {
    if (refConfErrors) std::printf("note: %d conformance evaluations failed in the reference\n", refConfErrors);
    if (confErrors) std::printf("note: %d conformance evaluations failed in ours\n", confErrors);
    if (refWindowErrors / repeat != ours.errors || refWindowUndefined / repeat != ours.undefineds)
      std::printf("note: window outcomes differ: ours %d errors %d undefined, reference %d errors %d undefined\n",
                  ours.errors, ours.undefineds, refWindowErrors / repeat, refWindowUndefined / repeat);
    if (top > 0 && refPer.size() == oursPer.size()) {
      std::vector<size_t> order(oursPer.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return oursPer[a] > oursPer[b]; });
      std::printf("slowest bindings (ours), per evaluation:\n");
      for (int k = 0; k < top && k < static_cast<int>(order.size()); ++k) {
        size_t i = order[k];
        std::string text = bindings[i].size() > 70 ? bindings[i].substr(0, 67) + "..." : bindings[i];
        std::printf("  %8.3f ms  ref %8.3f ms  %s\n", oursPer[i] / repeat, refPer[i] / repeat, text.c_str());
      }
    }
  }
  double ratio = refProblem.empty() && oursWindowMs > 0 ? refWindowMs / oursWindowMs : 0;
  std::printf("ratio: %.2f\n", ratio);
  return 0;
}
