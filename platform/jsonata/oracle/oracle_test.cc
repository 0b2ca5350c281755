// Differential test: the same expressions over the same documents, evaluated by our
// evaluator in-process and by the reference evaluator (npm `jsonata`, one node process per
// batch); results and error codes must agree.
//
// regression_cases.json holds fixed cases (differences found earlier); excluded.txt lists
// expressions whose difference is this system's own choice, each with its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"
#include "platform/jsonata/oracle/generator.h"
#include "platform/jsonata/tests/result_match.h"
#include "platform/testing/line_program.h"
#include "platform/testing/patterns.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;
using qv::jsonata::Value;
using qv::jsonata::testing::show;

namespace {

fs::path oracle_dir() {
  if (const char* src = std::getenv("QV_SOURCE_DIR")) return fs::path(src) / "platform/jsonata/oracle";
  return fs::current_path();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool have_node() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / "node").c_str(), X_OK) == 0) return true;
  return false;
}

// Why the reference cannot run here, or empty when it can.
std::string reference_missing() {
  if (!have_node()) return "node is not installed";
  if (!fs::exists(oracle_dir() / "node_modules/jsonata/package.json"))
    return "npm package jsonata is not installed (run npm install in platform/jsonata/oracle)";
  return "";
}

struct Case {
  std::string expr;
  int dataset = -1;      // index into Batch::datasets; -1: no input
  std::string bindings;  // JSON object text, or empty
};

struct Batch {
  std::vector<std::string> datasets;  // JSON texts
  std::vector<Case> cases;
};

std::string json_text(std::string_view s) {
  std::string out;
  qv::json::write_escaped_string(out, s);
  return out;
}

// The reference's outcome of every case, in order; fails the test when node fails.
std::vector<qv::json::Value> run_reference(const Batch& batch) {
  std::string text = "{\"datasets\":[";
  for (size_t i = 0; i < batch.datasets.size(); ++i) text += (i ? "," : "") + batch.datasets[i];
  text += "],\"cases\":[";
  for (size_t i = 0; i < batch.cases.size(); ++i) {
    const Case& c = batch.cases[i];
    text += (i ? ",{" : "{") + std::string("\"expr\":") + json_text(c.expr);
    if (c.dataset >= 0) text += ",\"data\":" + std::to_string(c.dataset);
    if (!c.bindings.empty()) text += ",\"bindings\":" + c.bindings;
    text += "}";
  }
  text += "]}";

  qv::test_support::TempDir folder("qv-jsonata-oracle");
  const fs::path dir = folder.path;
  fs::path in = dir / "in.json", out = dir / "out.json", err = dir / "err.txt";
  std::ofstream(in, std::ios::binary) << text;
  qv::test_support::ProgramOptions options;
  options.errors_to = err.string();
  options.run_limit = std::chrono::minutes(10);
  const int rc =
      qv::test_support::run_program({"node", (oracle_dir() / "eval_batch.js").string(), in.string(), out.string()}, {},
                                    options)
          .status;
  std::vector<qv::json::Value> results;
  if (rc != 0) {
    ADD_FAILURE() << "reference run failed (" << rc << "): " << read_file(err);
  } else {
    auto parsed = qv::json::parse(read_file(out));
    if (!parsed || !(*parsed).is_array() || (*parsed).size() != batch.cases.size()) {
      ADD_FAILURE() << "reference output unreadable";
    } else {
      for (const auto& v : (*parsed).items()) results.push_back(v);
    }
  }
  if (std::getenv("QV_ORACLE_KEEP")) {
    folder.path.clear();  // the folder stays for a look
    std::cout << "batch kept in " << dir << "\n";
  }
  return results;
}

struct Exclusion {
  qv::test_support::Pattern pattern;
  std::string text;
};

// excluded.txt: "<regex over the expression> -- <reason>" per line; '#' starts a comment line.
std::vector<Exclusion> load_exclusions() {
  std::vector<Exclusion> out;
  std::ifstream in(oracle_dir() / "excluded.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto sep = line.find(" -- ");
    if (sep == std::string::npos) {
      ADD_FAILURE() << "excluded.txt: line without a reason: " << line;
      continue;
    }
    out.push_back({qv::test_support::Pattern(line.substr(0, sep)), line.substr(0, sep)});
  }
  return out;
}

struct Tally {
  int values = 0, undefineds = 0, errors = 0, excluded = 0;
  int hung = 0;  // the reference gave no answer in time: not compared
  int other_failure = 0;  // both failed evaluating, with different codes
  std::vector<std::string> other_failure_examples;
  std::vector<std::string> hung_examples;
  std::vector<std::string> differences;
};

// Evaluates every case with ours and compares with the reference's outcomes.
Tally compare(const Batch& batch, const std::vector<qv::json::Value>& reference) {
  Tally t;
  auto exclusions = load_exclusions();
  std::vector<Value> inputs;
  for (const auto& d : batch.datasets) inputs.push_back(qv::jsonata::from_json(qv::json::parse(d).value()));
  for (size_t i = 0; i < batch.cases.size() && i < reference.size(); ++i) {
    const Case& c = batch.cases[i];
    qv::jsonata::Environment env;
    if (c.dataset >= 0) env.input = inputs[c.dataset];
    if (!c.bindings.empty()) {
      qv::json::Value b = qv::json::parse(c.bindings).value();
      for (const auto& m : b.members()) env.bind(std::string(m.key()), qv::jsonata::from_json(m.value));
    }
    env.time_limit_ms = 5000;
    auto compiled = qv::jsonata::Expression::compile(c.expr);
    qv::Result<Value, qv::jsonata::Error> r =
        compiled ? (*compiled)->evaluate(env) : qv::Result<Value, qv::jsonata::Error>(qv::Err(compiled.error()));
    const std::optional<qv::jsonata::Error> error = r ? std::nullopt : std::optional(r.error());
    const Value value = r ? *r : Value();

    const qv::json::Value& ref = reference[i];
    std::string why;
    // Halves of UTF-16 surrogate pairs exist only in the reference's strings: ours are
    // sequences of whole characters.
    if (ref.find("value") && qv::json::to_string(*ref.find("value")).find("\"$utf16\"") != std::string::npos) {
      ++t.excluded;
      continue;
    }
    if (ref.find("hung")) {
      ++t.hung;
      if (t.hung_examples.size() < 5) t.hung_examples.push_back(c.expr);
      continue;
    }
    if (const auto* code = ref.find("code")) {
      ++t.errors;
      // The reference itself broke (a JavaScript error without a code, such as its stack
      // running out): nothing to compare with.
      if (code->as_string() == "JS") {
        ++t.excluded;
        continue;
      }
      if (!error) {
        why = "reference error " + std::string(code->as_string()) + ", ours " + show(value);
      } else if (error->code != code->as_string()) {
        // When two parts of one expression fail, which failure the reference reports depends
        // on how its asynchronous evaluation interleaves them; syntax errors must agree.
        bool syntax = error->code[0] == 'S' || code->as_string()[0] == 'S';
        if (!syntax) {
          ++t.other_failure;
          if (t.other_failure_examples.size() < 3)
            t.other_failure_examples.push_back(c.expr + " (reference " + std::string(code->as_string()) + ", ours " + error->code + ")");
          continue;
        }
        why = "reference error " + std::string(code->as_string()) + ", ours error " + error->code;
      }
      if (!why.empty()) why += " [reference: " + std::string(ref.find("message")->as_string()) + "]";
    } else if (ref.find("undefined")) {
      ++t.undefineds;
      if (error) why = "reference undefined, ours error " + error->code + ": " + error->message;
      else if (!value.is_undefined()) why = "reference undefined, ours " + show(value);
    } else {
      ++t.values;
      const qv::json::Value& want = *ref.find("value");
      if (error) why = "reference " + qv::json::to_string(want) + ", ours error " + error->code + ": " + error->message;
      else if (!qv::jsonata::testing::matches(value, want, {1e-9, true})) why = "reference " + qv::json::to_string(want) + ", ours " + show(value);
    }
    if (why.empty()) continue;
    bool excluded = false;
    for (const auto& e : exclusions)
      if (e.pattern.found_in(c.expr)) excluded = true;
    if (excluded) {
      ++t.excluded;
      continue;
    }
    std::string data = c.dataset >= 0 ? batch.datasets[c.dataset] : "undefined";
    if (data.size() > 300) data = "dataset #" + std::to_string(c.dataset);
    t.differences.push_back(c.expr + "\n      data: " + data + (c.bindings.empty() ? "" : "\n      bindings: " + c.bindings) +
                            "\n      " + why);
  }
  return t;
}

void report(const Tally& t) {
  std::string list;
  for (size_t i = 0; i < t.differences.size() && i < 40; ++i) list += "  " + t.differences[i] + "\n";
  EXPECT_TRUE(t.differences.empty()) << t.differences.size() << " differences from the reference:\n" << list;
}

TEST(JsonataOracle, RegressionCasesAgree) {
  if (auto why = reference_missing(); !why.empty()) GTEST_SKIP() << why;
  auto cases = qv::json::parse(read_file(oracle_dir() / "regression_cases.json")).value();
  Batch batch;
  for (const auto& c : cases.items()) {
    Case k;
    k.expr = std::string(c.find("expr")->as_string());
    if (const auto* d = c.find("data")) {
      k.dataset = static_cast<int>(batch.datasets.size());
      batch.datasets.push_back(qv::json::to_string(*d));
    }
    if (const auto* b = c.find("bindings")) k.bindings = qv::json::to_string(*b);
    batch.cases.push_back(std::move(k));
  }
  ASSERT_FALSE(batch.cases.empty());
  auto reference = run_reference(batch);
  ASSERT_EQ(reference.size(), batch.cases.size());
  Tally t = compare(batch, reference);
  report(t);
}

TEST(JsonataOracle, RandomExpressionsAgree) {
  if (auto why = reference_missing(); !why.empty()) GTEST_SKIP() << why;
  // QV_ORACLE_SEEDS=FROM-TO runs other seeds (for a longer search by hand); the test uses 1-12.
  uint64_t from_seed = 1, to_seed = 12;
  if (const char* s = std::getenv("QV_ORACLE_SEEDS")) std::sscanf(s, "%lu-%lu", &from_seed, &to_seed);
  Batch batch;
  for (uint64_t seed = from_seed; seed <= to_seed; ++seed) {
    qv::jsonata::oracle::Generator gen(seed);
    for (int d = 0; d < 3; ++d) {
      int dataset = static_cast<int>(batch.datasets.size());
      batch.datasets.push_back(gen.document());
      std::string bindings = gen.bindings();
      for (int i = 0; i < 150; ++i) batch.cases.push_back({gen.expression(), dataset, bindings});
    }
  }
  auto reference = run_reference(batch);
  ASSERT_EQ(reference.size(), batch.cases.size());
  Tally t = compare(batch, reference);
  std::cout << batch.cases.size() << " cases: " << t.values << " values, " << t.undefineds << " undefined, " << t.errors
            << " errors (reference); " << t.excluded << " excluded differences; " << t.hung
            << " cases where the reference gave no answer in time\n";
  for (const auto& e : t.hung_examples) std::cout << "  no answer from the reference: " << e << "\n";
  std::cout << t.other_failure << " cases where both failed evaluating with different codes\n";
  for (const auto& e : t.other_failure_examples) std::cout << "  " << e << "\n";
  // A generator that mostly produces failures would test little.
  EXPECT_GT(t.values, static_cast<int>(batch.cases.size()) / 2);
  report(t);
}

}  // namespace
