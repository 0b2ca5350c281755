// Runs the JSONata conformance cases of a folder (default: the shared suite beside the checkout), with
// the system's own URL functions registered as the system does, and prints "N passed, M failed" and,
// for each failure, the case and why. Each case's expression is also given to the syntax check alone,
// which must agree with the compile (valid, or the same error).
//
//   jsonata_conformance [FOLDER] [--exceptions FILE] [--verbose]
//
// With --exceptions, failures of cases listed in FILE ("group/case.json[#index] reason")
// are reported but do not make the exit status non-zero.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "contract/expression/register.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"
#include "platform/jsonata/tests/result_match.h"


namespace fs = std::filesystem;
using qv::jsonata::Value;
using qv::jsonata::testing::show;

namespace {

// A file that cannot be opened gives an empty text and no error here; it is left to the JSON
// parser to refuse it.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The syntax check alone must give the compile's answer: valid, or the same error. Empty when it does.
std::string syntax_check_disagreement(const std::string& expr,
                                      const qv::Result<std::shared_ptr<const qv::jsonata::Expression>, qv::jsonata::Error>& compiled) {
  auto checked = qv::jsonata::check_syntax(expr);
  // Validity is compared first, so past the next check both sides are known to have failed and
  // both errors can be read.
  if (checked.ok() != compiled.ok())
    return std::string("the syntax check says ") + (checked ? "valid" : checked.error().code) + ", the compile " +
           (compiled ? "valid" : compiled.error().code);
  if (checked) return {};
  const qv::jsonata::Error& a = checked.error();
  const qv::jsonata::Error& b = compiled.error();
  if (a.code == b.code && a.message == b.message && a.position == b.position && a.token == b.token) return {};
  return "the syntax check's error differs from the compile's: " + a.code + " at " + std::to_string(a.position) + " (" +
         a.message + ") against " + b.code + " at " + std::to_string(b.position) + " (" + b.message + ")";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root = "../shared/conformance/jsonata";
  fs::path exceptions_file;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--exceptions" && i + 1 < argc) exceptions_file = argv[++i];
    else if (a == "--verbose") verbose = true;
    else root = a;
  }
  // Accepts either a whole suite or a single group. For "suite/groups/x", which has no "groups"
  // inside, the cases come from that folder itself and the datasets from two levels up,
  // "suite/datasets".
  fs::path groups = fs::exists(root / "groups") ? root / "groups" : root;
  fs::path datasets = fs::exists(root / "datasets") ? root / "datasets" : root.parent_path().parent_path() / "datasets";
  if (!fs::exists(groups)) {
    std::cerr << "no conformance cases at " << root << "\n";
    // Test harnesses such as Automake's read exit status 77 as "skipped", so a checkout without
    // the suite does not count as a failure.
    return 77;  // skipped
  }
  std::set<std::string> exceptions;
  if (!exceptions_file.empty()) {
    std::ifstream in(exceptions_file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // Keeps the text up to the first space or tab and drops the reason. A line with no reason is
      // kept whole.
      exceptions.insert(line.substr(0, line.find_first_of(" \t")));
    }
  }

  // Shared by every case: each environment holds only a pointer to it, so it must outlive the
  // whole loop.
  qv::jsonata::Functions functions;
  qv::expression::register_url_functions(functions);

  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(groups))
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes the output of two runs comparable.
  std::sort(files.begin(), files.end());

  // Several cases can use the same dataset, so each is read and converted once, then found by
  // name.
  std::map<std::string, Value> dataset_cache;
  int passed = 0, failed = 0, excepted = 0;
  for (const auto& file : files) {
    std::string rel = fs::relative(file, groups).string();
    qv::json::Value doc;
    std::string unreadable;
    // A parse error and a thrown exception both end up in `unreadable`, so one bad file is
    // reported and the run goes on.
    try {
      auto parsed = qv::json::parse(read_file(file));
      if (parsed) doc = std::move(*parsed);
      else unreadable = parsed.error().what();
    } catch (const std::exception& e) {
      unreadable = e.what();
    }
    if (!unreadable.empty()) {
      // No case index exists for a file that cannot be read, so an exception for it must name the
      // file alone. The whole file counts as one failure.
      bool listed = exceptions.count(rel) > 0;
      std::cout << (listed ? "EXCEPTED " : "FAIL ") << rel << ": unreadable case: " << unreadable << "\n";
      ++failed;
      if (listed) ++excepted;
      continue;
    }
    // Points into `doc`, which must stay unchanged until the cases are done. A file with a single
    // object is treated as a list of one.
    std::vector<const qv::json::Value*> cases;
    if (doc.is_array())
      for (const auto& c : doc.items()) cases.push_back(&c);
    else
      cases.push_back(&doc);
    for (size_t ci = 0; ci < cases.size(); ++ci) {
      const qv::json::Value& c = *cases[ci];
      // The index is the position in the file's array, counting entries without "expr" that are
      // skipped below. "x/case.json#3" is therefore the fourth entry, and exceptions must be
      // listed under that number.
      std::string name = rel + (doc.is_array() ? "#" + std::to_string(ci) : "");
      const qv::json::Value* expr_v = c.find("expr");
      // An entry without an expression counts neither as passed nor as failed.
      if (!expr_v) continue;
      std::string expr(expr_v->as_string());
      qv::jsonata::Environment env;
      env.functions = &functions;
      // Data written in the case wins over a named dataset.
      if (const auto* d = c.find("data")) {
        env.input = qv::jsonata::from_json(*d);
      } else if (const auto* ds = c.find("dataset"); ds && ds->is_string()) {
        std::string dn(ds->as_string());
        auto it = dataset_cache.find(dn);
        if (it == dataset_cache.end()) {
          Value v = qv::jsonata::from_json(qv::json::parse(read_file(datasets / (dn + ".json"))).value());
          it = dataset_cache.emplace(dn, v).first;
        }
        env.input = it->second;
      }
      if (const auto* b = c.find("bindings"); b && b->is_object())
        for (const auto& m : b->members()) env.bind(std::string(m.key()), qv::jsonata::from_json(m.value));
      // Ten seconds unless the case sets its own limit. The depth limit keeps the environment's
      // own default when the case gives none.
      env.time_limit_ms = 10000;
      if (const auto* t = c.find("timelimit"); t && t->is_number()) env.time_limit_ms = static_cast<int>(t->as_double());
      if (const auto* d = c.find("depth"); d && d->is_number()) env.depth_limit = static_cast<int>(d->as_double());

      // The expected code may stand at the top level or inside "error"; when both are there, the
      // one inside "error" wins.
      std::string want_code;
      if (const auto* code = c.find("code"); code && code->is_string()) want_code = code->as_string();
      if (const auto* err = c.find("error"); err && err->is_object())
        if (const auto* code = err->find("code"); code && code->is_string()) want_code = code->as_string();

      auto compiled = qv::jsonata::Expression::compile(expr);
      // A compile error takes the place of the evaluation's result, so the checks below need not
      // know at which stage an expected error arose.
      qv::Result<Value, qv::jsonata::Error> r =
          compiled ? (*compiled)->evaluate(env) : qv::Result<Value, qv::jsonata::Error>(qv::Err(compiled.error()));
      const std::optional<qv::jsonata::Error> error = r ? std::nullopt : std::optional(r.error());
      const Value value = r ? *r : Value();

      // Stays empty as long as nothing is wrong. The order matters: an expected error is settled
      // first, then any other error is a failure, and only after that is the value compared.
      std::string why;
      if (!want_code.empty()) {
        if (!error) why = "expected error " + want_code + ", got " + show(value);
        else if (error->code != want_code) why = "expected error " + want_code + ", got " + error->code + " (" + error->message + ")";
      } else if (error) {
        why = "unexpected error " + error->code + ": " + error->message;
      } else if (const auto* res = c.find("result")) {
        if (!qv::jsonata::testing::matches(value, *res, {})) why = "expected " + qv::json::to_string(*res) + ", got " + show(value);
      } else if (const auto* u = c.find("undefinedResult"); u && u->is_bool() && u->as_bool()) {
        if (!value.is_undefined()) why = "expected undefined, got " + show(value);
      } else if (!value.is_undefined()) {
        why = "expected undefined, got " + show(value);
      }
      // Runs only when the outcome was right, so it never hides the first reason. For a case that
      // expects an error during evaluation, the compile succeeds and the syntax check must say
      // valid.
      if (why.empty()) why = syntax_check_disagreement(expr, compiled);
      if (why.empty()) {
        ++passed;
        if (verbose) std::cout << "ok   " << name << "\n";
      } else {
        ++failed;
        // The list is looked up only for failures; a listed case that passes counts as an ordinary
        // pass.
        bool listed = exceptions.count(name) > 0;
        if (listed) ++excepted;
        std::cout << (listed ? "EXCEPTED " : "FAIL ") << name << ": " << why << "\n    expr: " << expr << "\n";
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  if (excepted) std::cout << excepted << " of the failures are listed exceptions\n";
  // Excepted failures are included in `failed`, so they are taken off here: 5 failures with 5
  // excepted give status 0, with 4 excepted status 1.
  return failed - excepted == 0 ? 0 : 1;
}
