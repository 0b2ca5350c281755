// qv-jsonata EXPR [--input FILE] [--bindings JSON]
//
// Evaluates a JSONata expression with the system's settings (1000 ms, nesting depth 2000,
// the system's own functions registered). Prints the result as compact JSON (or
// "undefined") and exits 0, or prints the error code and message and exits 1.
#include <fstream>
#include <iostream>
#include <sstream>

#include "contract/expression/register.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"

namespace {

int usage() {
  std::cerr << "usage: qv-jsonata EXPR [--input FILE] [--bindings JSON]\n";
  return 2;
}

}  // namespace

// Arguments are read first, then the environment is filled, and only then is the expression
// compiled and evaluated. Exit 2 covers wrong arguments and unusable input or bindings, which
// leaves exit 1 to errors of the expression itself.
int main(int argc, char** argv) {
  std::string expr;
  bool have_expr = false;
  std::string input_file;
  std::string bindings;
  bool have_input = false, have_bindings = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Taking the value with ++i keeps it from being read as an option or as the expression. A
    // repeated option replaces the earlier value.
    if (a == "--input" && i + 1 < argc) {
      input_file = argv[++i];
      have_input = true;
    } else if (a == "--bindings" && i + 1 < argc) {
      bindings = argv[++i];
      have_bindings = true;
    } else if (!have_expr) {
      // The flag, not the text, records that an expression was given, so an empty one still counts
      // and a second one ends in the usage message.
      expr = a;
      have_expr = true;
    } else {
      return usage();
    }
  }
  if (!have_expr) return usage();

  qv::jsonata::Environment env;
  env.time_limit_ms = 1000;
  env.depth_limit = 2000;
  // The environment holds only a pointer to these functions, so they must stay alive until
  // evaluate has returned.
  qv::jsonata::Functions functions;
  qv::expression::register_url_functions(functions);
  env.functions = &functions;

  if (have_input) {
    std::ifstream in(input_file, std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << input_file << "\n";
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto parsed = qv::json::parse(ss.str());
    if (!parsed) {
      std::cerr << input_file << ": " << parsed.error().what() << "\n";
      return 2;
    }
    env.input = qv::jsonata::from_json(*parsed);
  }
  if (have_bindings) {
    auto parsed = qv::json::parse(bindings);
    if (!parsed || !parsed->is_object()) {
      std::cerr << "--bindings must be a JSON object\n";
      return 2;
    }
    // Keys are bound without the dollar sign: {"x":"p"} is read as $x in the expression.
    for (const auto& m : parsed->members()) env.bind(std::string(m.key()), qv::jsonata::from_json(m.value));
  }

  auto compiled = qv::jsonata::Expression::compile(expr);
  // A compile error is wrapped in the result type of evaluate, so the one check below reports both
  // kinds of failure.
  qv::Result<qv::jsonata::Value, qv::jsonata::Error> result =
      compiled ? (*compiled)->evaluate(env) : qv::Result<qv::jsonata::Value, qv::jsonata::Error>(qv::Err(compiled.error()));
  if (!result) {
    std::cerr << result.error().code << ": " << result.error().message << "\n";
    return 1;
  }
  // Undefined has no JSON form and is printed bare, while a string with that text would come out
  // in quotes.
  if (result->is_undefined()) {
    std::cout << "undefined\n";
  } else {
    std::cout << qv::json::to_string(qv::jsonata::to_json(*result)) << "\n";
  }
  return 0;
}
