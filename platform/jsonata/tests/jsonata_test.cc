// Tests of the evaluator's interface: compiling, evaluating with an environment, native
// functions, limits on hostile expressions, syntax checks, tokens and JSON conversion.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"

namespace qv::jsonata {
namespace {

std::shared_ptr<const Expression> compile_ok(const std::string& text) {
  auto e = Expression::compile(text);
  EXPECT_TRUE(e) << text << ": " << e.error().code << " " << e.error().message;
  return e ? *e : nullptr;
}

// Evaluates with the system's limits; returns compact JSON of the converted result, or
// "undefined", or "error CODE".
std::string run(const std::string& text, const std::string& input = "", const Functions* fns = nullptr,
                std::vector<std::pair<std::string, std::string>> bindings = {}, std::uint64_t time_limit_ms = 1000) {
  auto e = Expression::compile(text);
  if (!e) return "error " + e.error().code;
  Environment env;
  env.time_limit_ms = time_limit_ms;
  env.depth_limit = 2000;
  env.functions = fns;
  if (!input.empty()) env.input = from_json(json::parse(input).value());
  for (auto& [k, v] : bindings) env.bind(k, from_json(json::parse(v).value()));
  auto r = (*e)->evaluate(env);
  if (!r) return "error " + r.error().code;
  if (r->is_undefined()) return "undefined";
  return json::to_string(to_json(*r));
}

TEST(JsonataEvaluate, InputAndBindings) {
  EXPECT_EQ(run("a.b", R"({"a":{"b":[1,2]}})"), "[1.0,2.0]");
  EXPECT_EQ(run("$x.y & $z", "", nullptr, {{"x", R"({"y":"p"})"}, {"z", R"("q")"}}), R"("pq")");
  // no input: `$` and paths give nothing, unbound variables give nothing
  EXPECT_EQ(run("$"), "undefined");
  EXPECT_EQ(run("a.b"), "undefined");
  EXPECT_EQ(run("$apps"), "undefined");
  // an array input is one value, not a sequence
  EXPECT_EQ(run("$count($)", "[1,2,3]"), "3.0");
  // the transform operator changes its own copy only, never the input or bound values
  EXPECT_EQ(run("($x := a; $y := $ ~> |$x|{'c': 2}|; [$x, $y, $])", R"({"a":{"b":1}})"),
            R"([{"b":1.0},{"a":{"b":1.0}},{"a":{"b":1.0}}])");
  EXPECT_EQ(run("$ ~> |a|{'c': 2}, ['b']|", R"({"a":{"b":1}})"), R"({"a":{"c":2.0}})");
  // an update that holds the matched object itself gets a copy, never a cycle
  EXPECT_EQ(run("($ ~> |$|{'z': $}|).**.b", R"({"a":{"b":1}})"), "[1.0,1.0]");
  // a path whose first step is an array constructor filtered down to one item steps on from that item
  EXPECT_EQ(run("[1.2][0.5].x"), "undefined");
  EXPECT_EQ(run("[{'x': 3}, {'x': 4}][1].x"), "4.0");
}

TEST(JsonataEvaluate, PredicatesOverLargeArrays) {
  std::string input = "{\"e\":[";
  for (int i = 0; i < 10000; ++i) input += (i ? "," : "") + std::to_string(i);
  input += "]}";
  const std::vector<std::pair<std::string, std::string>> bindings = {{"a", "9997"}, {"b", "20000"}};
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"$count(e[[0..4999]])", "5000.0"},
      {"e[[0..4999]][-1]", "4999.0"},
      {"e[[9999, 0, -1, 0]]", "[0.0,0.0,9999.0,9999.0]"},
      {"e[[$a..$b]]", "[9997.0,9998.0,9999.0]"},
      {"$count(e[$a > 1])", "10000.0"},
      {"e[$a * 0 + 3]", "3.0"},
      {"e[[$b]]", "undefined"},
      // the item's own index variable changes from item to item
      {"$count(e#$i[[$i]])", "10000.0"},
      {"$count(e[[$ * 2]])", "1.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expr, input, nullptr, bindings), c.want) << c.expr;
}

TEST(JsonataEvaluate, SignatureErrorsNameTheFunction) {
  struct Case {
    const char* expr;
    const char* message;
  } cases[] = {
      {"$substring(5, 0, 2)", "Argument 3 of function \"substring\" does not match function signature"},
      // a partial application called without a name of its own is named by the function it applies
      {"$substring(?, 0, 2)(5)", "Argument 3 of function \"substring\" does not match function signature"},
      {"5 ~> $substring(?, 0, 2)", "Argument 3 of function \"substring\" does not match function signature"},
      {"($f := function($x, $y)<nn:n>{$x}; $f(?, 1)('a'))",
       "Argument 1 of function \"f\" does not match function signature"},
      // a call through a name keeps that name
      {"($g := $uppercase(?); $g(5))", "Argument 1 of function \"g\" does not match function signature"},
      {"$map([5], $uppercase(?))", "Argument 1 of function \"map\" does not match function signature"},
  };
  for (const Case& c : cases) {
    auto e = compile_ok(c.expr);
    ASSERT_TRUE(e);
    auto r = e->evaluate(Environment{});
    ASSERT_FALSE(r.ok()) << c.expr;
    EXPECT_EQ(r.error().code, "T0410") << c.expr;
    EXPECT_EQ(r.error().message, c.message) << c.expr;
  }
}

TEST(JsonataEvaluate, FieldLookupsAfterMembersChange) {
  // keys with the same length and the same first and last characters, objects that grow past
  // and shrink below the size where lookups switch to an index
  const std::string input = R"({"axb":1,"ayb":2,"azb":3,"k":4,"":5,"k4":6,"k5":7,"k6":8,"k7":9})";
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"[axb, ayb, azb, k, $lookup($, ''), k7, aqb]", "[1.0,2.0,3.0,4.0,5.0,9.0]"},
      {"($ ~> |$|{}, ['axb', 'k4']|).[axb, ayb, azb, k, $lookup($, ''), k5, k6, k7, k4]",
       "[2.0,3.0,4.0,5.0,7.0,8.0,9.0]"},
      {"($ ~> |$|{}, ['ayb']|).[axb, ayb, azb, k7]", "[1.0,3.0,9.0]"},
      {"($ ~> |$|{'ayb': 20, 'new': 10}, ['axb', 'azb', 'k', 'k4', 'k5']|).[ayb, k6, new, axb]",
       "[20.0,8.0,10.0]"},
      {"{'p': 1, 'q': 2}.[p, q, r]", "[1.0,2.0]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expr, input), c.want) << c.expr;
}

TEST(JsonataEvaluate, ResultConversion) {
  EXPECT_EQ(run("3"), "3.0");
  EXPECT_EQ(run("1/0 > 0 ? undefined : 1"), "undefined");
  EXPECT_EQ(run("{'z': 1, 'a': 2, 'm': {'y': true, 'b': null}}"),
            R"({"z":1.0,"a":2.0,"m":{"y":true,"b":null}})");
  EXPECT_EQ(run("function($x){$x}"), "null");
  EXPECT_EQ(run("[1, function($x){$x}, 'a']"), R"([1.0,null,"a"])");

  auto e = compile_ok("$x / 0");
  Environment env;
  env.bind("x", Value(1.0));
  auto r = e->evaluate(env);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(to_json(*r).is_null());  // infinity becomes null
  EXPECT_TRUE(to_json(Value()).is_null());
}

// Numbers become text with 15 significant digits; a number exactly halfway at the 16th digit
// rounds away from zero, whichever the 15th digit is.
TEST(JsonataEvaluate, NumberTextRoundsHalfwayAwayFromZero) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"$string(562949953421312.5)", R"("562949953421313")"},
      {"$string(-562949953421312.5)", R"("-562949953421313")"},
      {"140737488355328.25 & ''", R"("140737488355328")"},
      {"$string(0.1000213623046875)", R"("0.100021362304688")"},
      {"$string([1.5, 0.25, -12.75, 0.0001220703125])", R"("[1.5,0.25,-12.75,0.0001220703125]")"},
      {"$string(0.1 + 0.2)", R"("0.3")"},
      {"$string(98765.4321)", R"("98765.4321")"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.want) << c.text;
}

TEST(JsonataEvaluate, CompiledOnceEvaluatedFromManyThreads) {
  auto e = compile_ok("$sum($map([1..$n], function($v){ $v * $k })) & '/' & $string($count(items[odd]))");
  auto input = from_json(json::parse(R"({"items":[{"odd":true},{"odd":false},{"odd":true}]})").value());
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        Environment env;
        env.input = input;
        env.bind("n", Value(i + 1));
        env.bind("k", Value(t));
        env.time_limit_ms = 1000;
        env.depth_limit = 2000;
        auto r = e->evaluate(env);
        int n = i + 1;
        std::string want = std::to_string(t * n * (n + 1) / 2) + "/2";
        if (!r.ok() || !r->is_string() || r->as_string() != want) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(JsonataNative, CalledWithArgumentsAndResults) {
  Functions fns;
  std::vector<std::string> seen;
  ASSERT_TRUE(fns.add("describe", [&](std::span<const Value> args) -> NativeResult {
    std::string s = std::to_string(args.size());
    for (const Value& a : args) s += ":" + std::string(a.is_undefined() ? "u" : a.is_string() ? a.as_string() : "?");
    seen.push_back(s);
    if (args.empty()) return Value();  // undefined
    return Value(s);
  }));
  EXPECT_EQ(run("$describe('a', nothing)", "", &fns), R"("2:a:u")");
  EXPECT_EQ(run("$describe()", "", &fns), "undefined");
  EXPECT_EQ(run("['x','y'].$describe($)", "", &fns), R"(["1:x","1:y"])");
  EXPECT_EQ(seen.size(), 4u);
  // absent functions are not callable
  EXPECT_EQ(run("$describe('a')"), "error T1006");
}

TEST(JsonataNative, ErrorKindsBecomeEvaluationErrors) {
  struct Case {
    NativeErrorKind kind;
    std::string message;
    std::string code;
    std::string text;
  } cases[] = {
      {NativeErrorKind::TypeError, "T0410: Argument 1 must be String", "T0410", "Argument 1 must be String"},
      {NativeErrorKind::TypeError, "not a text", "T0410", "not a text"},
      {NativeErrorKind::ReferenceError, "no such thing", "T1005", "no such thing"},
      {NativeErrorKind::EvaluationError, "$fail needs an argument", "D3137", "$fail needs an argument"},
  };
  for (const auto& c : cases) {
    Functions fns;
    fns.add("fail", [&](std::span<const Value>) -> NativeResult { return qv::Err(NativeError{c.kind, c.message}); });
    auto e = compile_ok("1 + $fail()");
    Environment env;
    env.functions = &fns;
    auto r = e->evaluate(env);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code) << c.message;
    EXPECT_EQ(r.error().message, c.text);
    EXPECT_EQ(r.error().token, "fail");
  }
  EXPECT_STREQ(kind_name(NativeErrorKind::ReferenceError), "ReferenceError");

  // a function that throws fails the evaluation instead of ending the program
  Functions fns;
  fns.add("boom", [](std::span<const Value>) -> NativeResult { throw std::runtime_error("kaputt"); });
  EXPECT_EQ(run("$boom()", "", &fns), "error D3137");
}

TEST(JsonataNative, BuiltinNamesAreRefused) {
  Functions fns;
  auto fn = [](std::span<const Value>) -> NativeResult { return Value(1.0); };
  EXPECT_FALSE(fns.add("sum", fn));
  EXPECT_FALSE(fns.add("string", fn));
  EXPECT_FALSE(fns.add("", fn));
  EXPECT_TRUE(fns.add("encodeUrl", fn));
  EXPECT_TRUE(fns.add("encodeUrlComponent", fn));
  EXPECT_FALSE(fns.contains("sum"));
  EXPECT_EQ(run("$sum([1,2])", "", &fns), "3.0");
}

TEST(JsonataLimits, HostileExpressionsFailCleanly) {
  struct Case {
    std::string expr;
    std::string want;
    std::uint64_t time_limit_ms = 1000;
  } cases[] = {
      // runaway recursion, with and without tail calls
      {"($f := function($n){ $n + $f($n + 1) }; $f(1))", "error U1001"},
      {"($f := function(){ $f() }; $f())", "error U1001"},
      // deep tail recursion finishes; its time limit leaves room for a busy machine
      {"($f := function($n){ $n > 0 ? $f($n - 1) : 'done' }; $f(100000))", R"("done")", 60000},
      // endless loops, huge ranges and sizes
      {"($loop := function($x){ $loop($x) }; $loop(1))", "error U1001"},
      {"[1..1e8]", "error D2014"},
      {"[1..10000000].[1..10000000]", "error U1001"},
      {"$pad('x', 1e12)", "error U1002"},
      // the size limit stops these; their time limits leave room for a busy machine so that it is the size
      {"($f := function($s){ $f($s & $s) }; $f('ab'))", "error U1002", 60000},
      {"$reduce([1..5000], function($a, $v){ {'a': $a} }, {})", "error U1002", 60000},
      // regular expressions that would backtrack for ever
      {"$match('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab', /(a+)+$/)", "error U1002"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.expr, "", nullptr, {}, c.time_limit_ms), c.want) << c.expr;
  }
}

TEST(JsonataLimits, DeeplyNestedTextIsAnErrorNotACrash) {
  std::string deep = std::string(200000, '(') + "1" + std::string(200000, ')');
  auto compiled = Expression::compile(deep);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().code, "U1001");

  std::string arrays = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(Expression::compile(arrays));

  std::string chain200k = "1";
  for (int i = 0; i < 200000; ++i) chain200k += "+1";
  compiled = Expression::compile(chain200k);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().code, "U1001");

  // the syntax check alone refuses them the same way
  for (const std::string* text : {&deep, &chain200k}) {
    auto checked = check_syntax(*text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, "U1001");
  }

  // a long flat chain is fine to parse; its evaluation nests and hits the depth limit
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";
  EXPECT_EQ(run(chain), "error U1001");
  Environment env;
  auto e = compile_ok(chain);
  auto r = e->evaluate(env);  // no depth limit: the stack guard still holds
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_number(), 5001);
}

// A text is parsed on the caller's own stack only when that stack has room for the text's nesting.
// On a thread with a small stack, nested texts still parse and nesting past the limit still fails
// cleanly; texts nested a few thousand deep parse on any thread.
TEST(JsonataLimits, NestedTextsOnAThreadWithASmallStack) {
  const std::string parens = std::string(2000, '(') + "1" + std::string(2000, ')');
  const std::string minus = std::string(1000, '-') + "1";
  const std::string arrays = "a" + std::string(1000, '[') + std::string(1000, ']');
  const std::string too_deep = std::string(20000, '(') + "1" + std::string(20000, ')');
  struct Job {
    std::vector<std::string> texts;
    std::vector<std::string> compiled, checked;
  } job{{"a.b", parens, minus, arrays, too_deep}, {}, {}};
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    for (const std::string& t : j->texts) {
      auto c = Expression::compile(t);
      j->compiled.push_back(c ? "ok" : c.error().code);
      auto s = check_syntax(t);
      j->checked.push_back(s ? "ok" : s.error().code);
    }
    return nullptr;
  };
  const std::vector<std::string> want = {"ok", "ok", "ok", "ok", "U1001"};
  for (size_t stack : {size_t(64) << 10, size_t(1) << 20, size_t(8) << 20}) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t th;
    job.compiled.clear();
    job.checked.clear();
    ASSERT_EQ(pthread_create(&th, &attr, body, &job), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.compiled, want) << "stack of " << stack << " bytes";
    EXPECT_EQ(job.checked, want) << "stack of " << stack << " bytes";
  }
  // and on this thread
  for (size_t i = 0; i < job.texts.size(); ++i) {
    auto s = check_syntax(job.texts[i]);
    EXPECT_EQ(s ? "ok" : s.error().code, want[i]) << i;
  }
}

// The syntax check answers as compiling does for texts made of variables, names, dots, indexes and
// calls: every short text over those characters, the words the lexer reads as operators or values in
// each place of a path, numbers of each shape as indexes, and paths of many steps.
TEST(JsonataSyntax, CheckAgreesWithCompileOnPathsOfNames) {
  std::vector<std::string> texts;
  const std::string alphabet = "$a._0()[]";
  std::vector<std::string> level{""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> next;
    for (const std::string& t : level)
      for (char c : alphabet) next.push_back(t + c);
    texts.insert(texts.end(), next.begin(), next.end());
    level = std::move(next);
  }
  for (const char* word : {"and", "or", "in", "true", "false", "null", "function", "$", "A", "x_1", "1", "\xCE\xBB"}) {
    const std::string w = word;
    for (const std::string& t : {"$" + w, "$a." + w, "$a." + w + ".b", "$" + w + ".a", w + ".a", "$a." + w + "(1)",
                                 "$f($a." + w + ")", "$" + w + "($a)", "$a[0]." + w})
      texts.push_back(t);
  }
  for (const char* index : {"0", "1", "01", "00", "10", "123456789", "1234567890", "999999999", "1e3", "1.5", "-1", " 1", "1 "})
    for (const char* shape : {"$a[#]", "$a.b[#].c", "$f($a[#])", "$a[#][#]"}) {
      std::string t;
      for (const char* c = shape; *c != 0; ++c) t += *c == '#' ? std::string(index) : std::string(1, *c);
      texts.push_back(t);
    }
  for (const char* t : {"$count($data.list3.items)", "$not($data.det3)", "$data.list3.items[0].id", "$f($a)($b)",
                        "$f($a,$b)", "$f(a)", "$f()", "$f(($a))", "$f($a)[0]", "$f($a).b", "$f($g($a))", "$a.b($c)",
                        "$a[0]($b)", "$f ($a)", "$f( $a)", "$f($a )", "$a .b", "$a. b", "$a[0 ]"})
    texts.push_back(t);
  for (int steps : {500, 511, 512, 600, 6000}) {
    std::string path = "$data";
    for (int i = 0; i < steps; ++i) path += i % 2 ? ".b" : "[1]";
    texts.push_back(path);
    texts.push_back("$f(" + path + ")");
  }
  for (const std::string& t : texts) {
    auto compiled = Expression::compile(t);
    auto checked = check_syntax(t);
    ASSERT_EQ(static_cast<bool>(checked), static_cast<bool>(compiled)) << '"' << t << '"';
    if (!compiled) {
      EXPECT_EQ(checked.error().code, compiled.error().code) << '"' << t << '"';
    }
  }
}

TEST(JsonataSyntax, ParseOnlyErrors) {
  struct Case {
    std::string text;
    std::string code;
    int position;
  } cases[] = {
      {"foo(", "S0203", 4},
      {"'abc", "S0101", 4},
      {"a ! b", "S0204", 3},
      {"[1,2", "S0203", 4},
      {"$x := ", "S0207", 6},
      {"1 := 2", "S0212", 4},
      {"/* open", "S0106", 7},
      {"a.b.", "S0207", 4},
  };
  for (const auto& c : cases) {
    auto checked = check_syntax(c.text);
    ASSERT_FALSE(checked) << c.text;
    const Error& err = checked.error();
    EXPECT_EQ(err.code, c.code) << c.text;
    EXPECT_EQ(err.position, c.position) << c.text;
    EXPECT_FALSE(err.message.empty());
  }
  EXPECT_TRUE(check_syntax("$sum(items[price > 1].price) /* ok */"));
  auto e = check_syntax("a b");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, "S0201");
  EXPECT_EQ(e.error().message, "Syntax error: \"b\"");
}

// `%` must be answered by a step of its own path: at the top, inside a block or an array, as an
// operand, or with more `%` than steps before them, the expression is refused when compiled.
TEST(JsonataSyntax, ParentWithoutAStepToAnswerIt) {
  const char* refused[] = {
      "%", "(%)", "[%]", "{'x': %}", "1 + %", "-%", "$.%", "%.a", "f(%)", "$f(%)", "$x := %",
      "library.loans.%.%.%", "library.%%%", "a.b.%.%.%", "a.(b.%.%.%)", "a ? % : 1",
  };
  for (const char* text : refused) {
    auto checked = check_syntax(text);
    ASSERT_FALSE(checked) << text;
    EXPECT_EQ(checked.error().code, "S0217") << text;
    EXPECT_EQ(checked.error().message, "The object representing the 'parent' cannot be derived from this expression");
  }
  const char* accepted[] = {"a.%", "a.(%)", "a.b.%.%", "a[%]", "a.{'x': %}", "a.(b.%.%)", "a.$f(%)",
                            "a.b[%.c]", "a.($x := %; $x)", "a.(true ? % : 1)", "a.(b ? % : 1)"};
  for (const char* text : accepted) EXPECT_TRUE(check_syntax(text)) << text;
  const std::string doc = R"({"library":{"loans":[{"b":1}],"name":"n"}})";
  EXPECT_EQ(run("library.loans.%.name", doc), R"("n")");
  EXPECT_EQ(run("library.loans.b.%.%.name", doc), R"("n")");
}

// A keep-array `[]` on either side of a function-application chain keeps a one-item result an
// array, as it does on a plain call; a single value that is not a sequence stays a value.
TEST(JsonataEvaluate, KeepArrayAcrossAChain) {
  const std::string doc = R"({"a":[1],"b":[{"c":1}]})";
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"a ~> $map(function($x){$x * $x})[]", "[1.0]"},
      {"a ~> $map(function($x){$x * $x})", "1.0"},
      {"[[1]] ~> $map(function($x){$x})[]", "[[1.0]]"},
      {"a ~> $filter(function($x){true})[]", "[1.0]"},
      {"a ~> ($map(?, function($x){$x}))[]", "[1.0]"},
      {"a[] ~> $map(function($x){$x})", "[1.0]"},
      {"a[] ~> function($x){$x}", "[1.0]"},
      {"a ~> $map(function($x){$x})[] ~> $map(function($x){$x})", "[1.0]"},
      {"a ~> $map(function($x){$x}) ~> $map(function($x){$x})[]", "[1.0]"},
      {"b.c[] ~> $map(function($x){$x})", "1.0"},  // the `[]` belongs to the last step, not the chain
      {"(a ~> $map(function($x){$x}))[]", "1.0"},
      {"\"a\" ~> $uppercase()[]", R"("A")"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text, doc), c.want) << c.text;
}

// A range `from..to` is an item of an array constructor and nothing else: anywhere else the
// parser stops before `..`, so it is the next token that is refused.
TEST(JsonataSyntax, RangeOnlyInsideAnArrayConstructor) {
  struct Case {
    const char* text;
    const char* code;
    const char* message;  // empty: not checked
  } cases[] = {
      {"1..3", "S0201", "Syntax error: \"..\""},
      {"$x := 1..3", "S0201", ""},
      {"x ? 1..3 : 2", "S0201", ""},
      {"1..", "S0201", ""},
      {"(1..3)", "S0202", "Expected \")\", got \"..\""},
      {"[(1..3)]", "S0202", ""},
      {"$sum(1..3)", "S0202", ""},
      {"a[1..3]", "S0202", "Expected \"]\", got \"..\""},
      {"{\"a\": 1..3}", "S0202", "Expected \"}\", got \"..\""},
      {"[1..2..3]", "S0202", ""},
      {"[x ? 1..3 : 2]", "S0202", "Expected \"]\", got \":\""},
      {"[..2]", "S0211", "The symbol \"..\" cannot be used as a unary operator"},
  };
  for (const auto& c : cases) {
    auto checked = check_syntax(c.text);
    ASSERT_FALSE(checked) << c.text;
    EXPECT_EQ(checked.error().code, c.code) << c.text;
    if (*c.message) {
      EXPECT_EQ(checked.error().message, c.message) << c.text;
    }
  }
  // inside a constructor each side of `..` is a whole expression
  EXPECT_EQ(run("[0, 1..3, 5]"), "[0.0,1.0,2.0,3.0,5.0]");
  EXPECT_EQ(run("[1+1..3]"), "[2.0,3.0]");
  EXPECT_EQ(run("[$x := 1..3]"), "[1.0,2.0,3.0]");
  EXPECT_EQ(run("[1..2 ? 3 : 4]"), "[1.0,2.0,3.0]");
  EXPECT_EQ(run("[1..2 = 1]"), "error T2004");
  EXPECT_EQ(run("a[[1..2]]", R"({"a":[5,6,7]})"), "[6.0,7.0]");
}

// Calling a regex gives {match, start, end, groups, next}; next() gives the match after this one's
// end (the same one each time it is called), undefined after the last, and D1004 for an empty one.
TEST(JsonataEvaluate, RegexMatchResultAndItsNext) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"/a/('xaxa') ~> $keys()", R"(["match","start","end","groups","next"])"},
      {"/a(b)?/('xaxab').next()", R"({"match":"ab","start":3.0,"end":5.0,"groups":["b"],"next":null})"},
      {"/a/('xaxa').next().next()", "undefined"},
      {"/a/('xax').next()", "undefined"},
      {"($r := /a/('aaa'); [$r.start, $r.next().start, $r.next().next().start, $r.next().next().next()])",
       "[0.0,1.0,2.0]"},
      {"($n := /a/('xaxa').next; [$n().start, $n().start])", "[3.0,3.0]"},
      {"$type(/a/('xa').next)", R"("function")"},
      {"/é/('aéaé').next().start", "3.0"},
      {"/a/i('xAxa').next().match", R"("a")"},
      {"/a*/('aab').next()", "error D1004"},
      {"/x*/('a').next()", "error D1004"},
      // a lambda returning a regex call is a matcher: its next() walks the text, counting characters
      {"$match('éaéa', function($s){/a/($s)}).index", "[1.0,3.0]"},
      {"$replace('éaéa', function($s){/a/($s)}, 'b')", R"("ébéb")"},
      {"$split('éaéa', function($s){/a/($s)})", R"(["é","é",""])"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.want) << c.text;
}

// Tokens, names of functions and operators, and nested messages are quoted as JSON strings in
// messages; argument numbers and the names a message suggests ("Did you mean $sum?") are not.
TEST(JsonataEvaluate, MessagesQuoteTokens) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1e999", "Number out of range: \"1e999\""},
      {"'\\q'", "Unsupported escape sequence: \\\"q\""},
      {"a ! b", "Unknown operator: \"!\""},
      {"a@1", "The right side of \"@\" must be a variable name (start with $)"},
      {"$count(1, 2)", "Argument 2 of function \"count\" does not match function signature"},
      {"$substring(1)", "Context value is not a compatible type with argument 1 of function \"substring\""},
      {"$sum(['a'])", "Argument 1 of function \"sum\" must be an array of \"numbers\""},
      {"'a' + 1", "The left side of the \"+\" operator must evaluate to a number"},
      {"'a\"b' < 1", "The values \"a\\\"b\" and 1 either side of operator \"<\" must be of the same data type"},
      {"{} < 1", "The expressions either side of operator \"<\" must evaluate to numeric or string values"},
      {"[1, 'a']^($)", "Type mismatch when comparing values 1 and \"a\" in order-by clause"},
      {"$match('a', function($s){1})",
       "The matcher function argument passed to function \"match\" does not return the correct object structure"},
      {"$eval('(')", "Syntax error in expression passed to function eval: \"Expected \\\")\\\" before end of expression\""},
      {"$eval('1 + \"a\"')",
       "Dynamic error evaluating the expression passed to function eval: \"The right side of the \\\"+\\\" operator must evaluate to a number\""},
      {"sum(1)", "Attempted to invoke a non-function. Did you mean $sum?"},
      {"function($a, b){1}", "Parameter 2 of function definition must be a variable name (start with $)"},
      // a lambda called in place has no name
      {"function($a)<n>{$a}('x')", "Argument 1 of function undefined does not match function signature"},
      // numbers in messages keep every digit
      {"$power(-2, 1/3)",
       "The power function has resulted in a value that cannot be represented as a JSON number: base=-2, "
       "exponent=0.3333333333333333"},
      {"$formatNumber(20, '#0.0e0,0')",
       "The exponent part of the sub-picture must comprise only of one or more characters that are members of "
       "the 'decimal digit family'"},
  };
  for (const auto& c : cases) {
    auto e = Expression::compile(c.text);
    std::string message = e ? "" : e.error().message;
    if (e) {
      Environment env;
      env.input = from_json(json::parse(R"({"a":1})").value());
      auto r = (*e)->evaluate(env);
      ASSERT_FALSE(r.ok()) << c.text;
      message = r.error().message;
    }
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(JsonataTokens, StreamOfTokens) {
  auto toks = tokenize("$state.count + $apps[0] /* $data */ & \"$item\" ~> $f(/a\\/b/i, `$event`)");
  std::vector<std::string> vars, names, strings, regexes;
  for (const auto& t : toks) {
    if (t.kind == TokenKind::Variable) vars.push_back(t.text);
    if (t.kind == TokenKind::Name) names.push_back(t.text);
    if (t.kind == TokenKind::String) strings.push_back(t.text);
    if (t.kind == TokenKind::Regex) regexes.push_back(t.text);
  }
  EXPECT_EQ(vars, (std::vector<std::string>{"state", "apps", "f"}));
  EXPECT_EQ(names, (std::vector<std::string>{"count", "$event"}));
  EXPECT_EQ(strings, (std::vector<std::string>{"$item"}));
  EXPECT_EQ(regexes, (std::vector<std::string>{"a\\/b"}));
  EXPECT_EQ(toks[0].position, 0);
  EXPECT_EQ(toks[1].text, ".");

  // a division is not a regex; reading stops quietly where the text cannot be read
  auto div = tokenize("$a / $b / 2");
  EXPECT_EQ(div.size(), 5u);
  bool complete = true;
  auto stop = tokenize("$state.x & 'unterminated $data", &complete);
  EXPECT_FALSE(complete);
  ASSERT_EQ(stop.size(), 4u);
  EXPECT_EQ(stop[0].text, "state");
  EXPECT_EQ(stop[3].text, "&");
  EXPECT_TRUE(tokenize("", &complete).empty());
  EXPECT_TRUE(complete);
}

TEST(JsonataJson, RoundTrip) {
  auto doc = json::parse(R"({"b":[1,-2,2.5,"x",true,null,{}],"a":{"c":[]}})").value();
  json::Value back = to_json(from_json(doc));
  EXPECT_EQ(json::to_string(back), R"({"b":[1.0,-2.0,2.5,"x",true,null,{}],"a":{"c":[]}})");
}

}  // namespace
}  // namespace qv::jsonata
