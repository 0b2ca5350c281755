// Public interface: compile, evaluate (with limits), tokens, JSON conversion, messages.
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/json/writer.h"
#include "platform/jsonata/eval.h"
#include "platform/jsonata/jsonata.h"

namespace qv::jsonata {

namespace detail {

int64_t evalNowMillis(Ctx& ctx) {
  if (ctx.nowMillis < 0)
    ctx.nowMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return ctx.nowMillis;
}

namespace {

const char* templateFor(const std::string& code) {
  static const std::unordered_map<std::string, const char*> table = {
      {"S0101", "String literal must be terminated by a matching quote"},
      {"S0102", "Number out of range: {{token}}"},
      {"S0103", "Unsupported escape sequence: \\{{token}}"},
      {"S0104", "The escape sequence \\u must be followed by 4 hex digits"},
      {"S0105", "Quoted property name must be terminated with a backquote (`)"},
      {"S0106", "Comment has no closing tag"},
      {"S0201", "Syntax error: {{token}}"},
      {"S0202", "Expected {{value}}, got {{token}}"},
      {"S0203", "Expected {{value}} before end of expression"},
      {"S0204", "Unknown operator: {{token}}"},
      {"S0205", "Unexpected token: {{token}}"},
      {"S0206", "Unknown expression type: {{token}}"},
      {"S0207", "Unexpected end of expression"},
      {"S0208", "Parameter {{{token}}} of function definition must be a variable name (start with $)"},
      {"S0209", "A predicate cannot follow a grouping expression in a step"},
      {"S0210", "Each step can only have one grouping expression"},
      {"S0211", "The symbol {{token}} cannot be used as a unary operator"},
      {"S0212", "The left side of := must be a variable name (start with $)"},
      {"S0213", "The literal value {{value}} cannot be used as a step within a path expression"},
      {"S0214", "The right side of {{token}} must be a variable name (start with $)"},
      {"S0215", "A context variable binding must precede any predicates on a step"},
      {"S0216", "A context variable binding must precede the 'order-by' clause on a step"},
      {"S0217", "The object representing the 'parent' cannot be derived from this expression"},
      {"S0301", "Empty regular expressions are not allowed"},
      {"S0302", "No terminating / in regular expression"},
      {"S0303", "Invalid regular expression: {{value}}"},
      {"S0401", "Type parameters can only be applied to functions and arrays"},
      {"S0402", "Choice groups containing parameterized types are not supported"},
      {"T0410", "Argument {{{index}}} of function {{token}} does not match function signature"},
      {"T0411", "Context value is not a compatible type with argument {{{index}}} of function {{token}}"},
      {"T0412", "Argument {{{index}}} of function {{token}} must be an array of {{type}}"},
      {"D1001", "Number out of range: {{value}}"},
      {"D1002", "Cannot negate a non-numeric value: {{value}}"},
      {"T1003", "Key in object structure must evaluate to a string; got: {{value}}"},
      {"D1004", "Regular expression matches zero length string"},
      {"T1005", "Attempted to invoke a non-function. Did you mean ${{{token}}}?"},
      {"T1006", "Attempted to invoke a non-function"},
      {"T1007", "Attempted to partially apply a non-function. Did you mean ${{{token}}}?"},
      {"T1008", "Attempted to partially apply a non-function"},
      {"D1009", "Multiple key definitions evaluate to same key: {{value}}"},
      {"T1010", "The matcher function argument passed to function {{token}} does not return the correct object structure"},
      {"T2001", "The left side of the {{token}} operator must evaluate to a number"},
      {"T2002", "The right side of the {{token}} operator must evaluate to a number"},
      {"T2003", "The left side of the range operator (..) must evaluate to an integer"},
      {"T2004", "The right side of the range operator (..) must evaluate to an integer"},
      {"T2006", "The right side of the function application operator ~> must be a function"},
      {"T2007", "Type mismatch when comparing values {{value}} and {{value2}} in order-by clause"},
      {"T2008", "The expressions within an order-by clause must evaluate to numeric or string values"},
      {"T2009", "The values {{value}} and {{value2}} either side of operator {{token}} must be of the same data type"},
      {"T2010", "The expressions either side of operator {{token}} must evaluate to numeric or string values"},
      {"T2011", "The insert/update clause of the transform expression must evaluate to an object: {{value}}"},
      {"T2012", "The delete clause of the transform expression must evaluate to a string or array of strings: {{value}}"},
      {"D2014", "The size of the sequence allocated by the range operator (..) must not exceed 1e7.  Attempted to allocate {{value}}."},
      {"D3001", "Attempting to invoke string function on Infinity or NaN"},
      {"D3010", "Second argument of replace function cannot be an empty string"},
      {"D3011", "Fourth argument of replace function must evaluate to a positive number"},
      {"D3012", "Attempted to replace a matched string with a non-string value"},
      {"D3020", "Third argument of split function must evaluate to a positive number"},
      {"D3030", "Unable to cast value to a number: {{value}}"},
      {"D3040", "Third argument of match function must evaluate to a positive number"},
      {"D3050", "The second argument of reduce function must be a function with at least two arguments"},
      {"D3060", "The sqrt function cannot be applied to a negative number: {{value}}"},
      {"D3061", "The power function has resulted in a value that cannot be represented as a JSON number: base={{value}}, exponent={{value2}}"},
      {"D3070", "The single argument form of the sort function can only be applied to an array of strings or an array of numbers.  Use the second argument to specify a comparison function"},
      {"D3120", "Syntax error in expression passed to function eval: {{detail}}"},
      {"D3121", "Dynamic error evaluating the expression passed to function eval: {{detail}}"},
      {"D3137", "{{{detail}}}"},
      {"D3138", "The $single() function expected exactly 1 matching result.  Instead it matched more."},
      {"D3139", "The $single() function expected exactly 1 matching result.  Instead it matched 0."},
      {"D3140", "Malformed URL passed to ${{{token}}}(): {{value}}"},
      {"D3141", "{{{detail}}}"},
      {"U1002", "The evaluation exceeded the size limit of strings, sequences or nested values"},
      {"U1001", "Stack overflow error: Check for non-terminating recursive function.  Consider rewriting as tail-recursive."},
  };
  auto it = table.find(code);
  return it == table.end() ? nullptr : it->second;
}

std::string quoted(std::string_view text) {
  std::string s;
  json::write_escaped_string(s, text);
  return s;
}

std::string valueText(const Value& v) {
  if (v.isUndefined()) return "undefined";
  try {
    if (v.isString()) return quoted(v.asString());
    if (v.isNumber()) {
      double d = v.asNumber();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    }
    return stringify(v, false, -1);
  } catch (...) {
    return "?";
  }
}

}  // namespace

// A template's `{{name}}` is the part as a quoted JSON string (values as JSON text), `{{{name}}}`
// the part as it is.
std::string messageFor(const Failure& f) {
  if (f.useDetail) return f.detail;
  const char* tmpl = templateFor(f.code);
  if (!tmpl) return f.detail.empty() ? "Error " + f.code : f.detail;
  std::string_view t = tmpl;
  std::string out;
  for (size_t i = 0; i < t.size();) {
    if (t.compare(i, 2, "{{") == 0) {
      bool raw = t.compare(i, 3, "{{{") == 0;
      size_t open = raw ? 3 : 2;
      size_t e = t.find("}}", i + open);
      std::string_view key = t.substr(i + open, e - i - open);
      auto text = [&](const std::string& part) { out += raw ? part : quoted(part); };
      if (key == "token") text(f.token);
      else if (key == "value") out += f.hasValue ? valueText(f.value) : "";
      else if (key == "value2") out += valueText(f.value2);
      else if (key == "index") out += f.index;
      else if (key == "type") text(f.type);
      else if (key == "detail") text(f.detail);
      i = e + open;
    } else {
      out += t[i++];
    }
  }
  if (f.code[0] == 'D' && f.code >= "D3080" && f.code <= "D3136" && f.code != "D3120" && f.code != "D3121" &&
      !f.detail.empty())
    return f.detail;
  return out;
}

}  // namespace detail

using detail::Ctx;
using detail::Failure;
using detail::Frame;
using detail::Ref;

const char* kind_name(NativeErrorKind kind) {
  switch (kind) {
    case NativeErrorKind::TypeError: return "TypeError";
    case NativeErrorKind::ReferenceError: return "ReferenceError";
    case NativeErrorKind::EvaluationError: return "EvaluationError";
  }
  return "EvaluationError";
}

bool is_builtin_function(std::string_view name) { return detail::findBuiltin(name) != nullptr; }

bool Functions::add(std::string name, NativeFunction fn) {
  if (name.empty() || !fn || is_builtin_function(name)) return false;
  fns_[std::move(name)] = std::make_shared<const NativeFunction>(std::move(fn));
  return true;
}

bool Functions::contains(std::string_view name) const { return fns_.count(std::string(name)) > 0; }

namespace {

std::string u1002_message() {
  Failure f;
  f.code = "U1002";
  return detail::messageFor(f);
}

Error toError(const Failure& f) {
  Error e;
  e.code = f.code;
  e.message = detail::messageFor(f);
  if (f.code == "U1001" && !f.detail.empty()) e.message = f.detail;
  e.position = f.position;
  e.token = f.token;
  return e;
}

}  // namespace

std::shared_ptr<const Expression> Expression::compile(std::string_view text, Error& error) {
  struct Job {
    std::string_view text;
    std::shared_ptr<const Expression> out;
    Error* error;
  } job{text, nullptr, &error};
  detail::runOnBigStack([](void* p) {
    auto* j = static_cast<Job*>(p);
    try {
      j->out = std::make_shared<const Expression>(detail::parse(j->text));
    } catch (const Failure& f) {
      *j->error = toError(f);
    } catch (const std::bad_alloc&) {
      *j->error = Error{"U1002", u1002_message(), -1, {}};
    } catch (...) {
      *j->error = Error{"S0201", "Syntax error", -1, {}};
    }
  }, &job);
  return job.out;
}

const std::string& Expression::source() const { return program_->source; }

std::optional<Error> check_syntax(std::string_view text) {
  Error e;
  if (Expression::compile(text, e)) return std::nullopt;
  return e;
}

namespace {

constexpr size_t kBigStack = size_t(512) << 20;     // stack of the evaluation thread
constexpr size_t kStackReserve = size_t(256) << 10;  // kept free below the guard
constexpr int kMaxResultNesting = 1000;

// Usable stack of the calling thread: [low, low + size).
bool currentStack(char*& low, size_t& size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t sz = 0;
  bool ok = pthread_attr_getstack(&attr, &addr, &sz) == 0;
  pthread_attr_destroy(&attr);
  low = static_cast<char*>(addr);
  size = sz;
  return ok;
}

struct StackInfo {
  char* low = nullptr;
  size_t size = 0;
  bool known = false;
};

const StackInfo& threadStack() {
  thread_local StackInfo info = [] {
    StackInfo i;
    i.known = currentStack(i.low, i.size);
    return i;
  }();
  return info;
}

bool nestedDeeper(const Value& v, int limit) {
  if (limit < 0) return true;
  detail::checkStack(-1);
  if (v.isArray()) {
    for (const Value& x : v.asArray().items)
      if ((x.isArray() || x.isObject()) && nestedDeeper(x, limit - 1)) return true;
  } else if (v.isObject()) {
    for (auto& [k, x] : v.asObject().members)
      if ((x.isArray() || x.isObject()) && nestedDeeper(x, limit - 1)) return true;
  }
  return false;
}

EvalResult runEvaluation(const detail::Program& prog, const Environment& env) {
  EvalResult out;
  Ctx ctx;
  ctx.maxDepth = env.depth_limit;
  if (env.time_limit_ms > 0) {
    ctx.timed = true;
    ctx.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(env.time_limit_ms);
  }
  if (env.functions) ctx.natives = &env.functions->all();
  try {
    Value input;
    if (env.input) {
      input = *env.input;
      if (input.isArray() && !input.asArray().sequence) {
        Value w = makeSequence(input);
        w.asArray().outerWrapper = true;
        input = w;
      }
    }
    Ref<Frame> root(new Frame());
    root->vars.reserve(env.bindings.size() + 1);
    root->vars.emplace_back("$", input);
    for (auto& [k, v] : env.bindings) root->bind(k, v);
    Value r = detail::evaluate(ctx, prog.root, input, root.get());
    if (r.isArray() && r.asArray().outerWrapper && r.asArray().items.size() == 1) {
      r = Value(r.asArray().items[0]);
    } else if (r.isArray() && (r.asArray().sequence || r.asArray().cons || r.asArray().tupleStream)) {
      // a top-level sequence is handed back as a plain array (it may be shared afterwards)
      Value plain = makeArray(r.asArray().items);
      r = plain;
    }
    if (nestedDeeper(r, kMaxResultNesting)) detail::failTooLarge(-1);
    out.value = std::move(r);
  } catch (const Failure& f) {
    out.error = toError(f);
  } catch (const std::bad_alloc&) {
    out.error = Error{"U1002", u1002_message(), -1, {}};
  } catch (const std::length_error&) {
    out.error = Error{"U1002", u1002_message(), -1, {}};
  } catch (const std::exception& e) {
    // a native function that threw instead of returning an error
    out.error = Error{"D3137", e.what(), -1, {}};
  } catch (...) {
    out.error = Error{"D3137", "A function failed", -1, {}};
  }
  ctx.releaseFrames();
  return out;
}

}  // namespace

namespace detail {

thread_local const char* tlsStackLimit = nullptr;

namespace {

// A large stack owned by each calling thread, reserved lazily (pages are only used when
// touched) and entered with swapcontext: no thread hand-off per evaluation.
struct BigStack {
  char* base = nullptr;
  ucontext_t caller{};
  ucontext_t callee{};
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
  ~BigStack() {
    if (base) munmap(base, kBigStack);
  }
};

thread_local BigStack tlsBig;
thread_local bool tlsOnBig = false;

void trampoline() { tlsBig.fn(tlsBig.arg); }

}  // namespace

void runOnBigStack(void (*fn)(void*), void* arg) {
  if (tlsOnBig) {
    fn(arg);
    return;
  }
  const StackInfo& st = threadStack();
  const char* saved = tlsStackLimit;
  if (st.known && st.size >= kBigStack / 2) {
    tlsStackLimit = st.low + kStackReserve;
    fn(arg);
    tlsStackLimit = saved;
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  // the address sanitizer does not follow swapcontext: use a thread with a large stack
  {
    struct Job {
      void (*fn)(void*);
      void* arg;
    } job{fn, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kBigStack);
    pthread_t th;
    auto body = [](void* p) -> void* {
      auto* j = static_cast<Job*>(p);
      const StackInfo& mine = threadStack();
      tlsOnBig = true;
      tlsStackLimit = mine.known ? mine.low + kStackReserve : nullptr;
      j->fn(j->arg);
      return nullptr;
    };
    if (pthread_create(&th, &attr, body, &job) == 0) {
      pthread_attr_destroy(&attr);
      pthread_join(th, nullptr);
      return;
    }
    pthread_attr_destroy(&attr);
  }
#endif
  BigStack& big = tlsBig;
  if (!big.base) {
    void* p = mmap(nullptr, kBigStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) big.base = static_cast<char*>(p);
  }
  if (!big.base || getcontext(&big.callee) != 0) {
    // no large stack: run here, guarded at this thread's own stack
    tlsStackLimit = st.known ? st.low + kStackReserve : nullptr;
    fn(arg);
    tlsStackLimit = saved;
    return;
  }
  big.fn = fn;
  big.arg = arg;
  big.callee.uc_stack.ss_sp = big.base;
  big.callee.uc_stack.ss_size = kBigStack;
  big.callee.uc_link = &big.caller;
  makecontext(&big.callee, trampoline, 0);
  tlsOnBig = true;
  tlsStackLimit = big.base + kStackReserve;
  swapcontext(&big.caller, &big.callee);
  tlsOnBig = false;
  tlsStackLimit = saved;
}

}  // namespace detail

EvalResult Expression::evaluate(const Environment& env) const {
  struct Job {
    const detail::Program* prog;
    const Environment* env;
    EvalResult result;
  } job{program_.get(), &env, {}};
  detail::runOnBigStack([](void* p) {
    auto* j = static_cast<Job*>(p);
    j->result = runEvaluation(*j->prog, *j->env);
  }, &job);
  return std::move(job.result);
}

// ---------------------------------------------------------------- tokens

std::vector<TokenInfo> tokenize(std::string_view text, bool* complete) {
  std::vector<TokenInfo> out;
  if (complete) *complete = false;
  detail::Lexer lex(text);
  bool prefix = true;
  try {
    for (;;) {
      detail::Token t = lex.next(prefix);
      if (t.kind == detail::TokKind::End) break;
      TokenKind k = TokenKind::Operator;
      switch (t.kind) {
        case detail::TokKind::Operator: k = TokenKind::Operator; break;
        case detail::TokKind::Name: k = TokenKind::Name; break;
        case detail::TokKind::Variable: k = TokenKind::Variable; break;
        case detail::TokKind::String: k = TokenKind::String; break;
        case detail::TokKind::Number: k = TokenKind::Number; break;
        case detail::TokKind::Value: k = TokenKind::Value; break;
        case detail::TokKind::Regex: k = TokenKind::Regex; break;
        case detail::TokKind::End: break;
      }
      bool operand = t.kind != detail::TokKind::Operator || t.text == ")" || t.text == "]" || t.text == "}";
      prefix = !operand;
      out.push_back(TokenInfo{k, std::move(t.text), t.start});
    }
    if (complete) *complete = true;
  } catch (const Failure&) {
  }
  return out;
}

// ---------------------------------------------------------------- JSON

Value from_json(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return Value::null();
    case json::Kind::Bool: return Value::boolean(v.as_bool());
    case json::Kind::Uint:
    case json::Kind::Int:
    case json::Kind::Double: return Value(v.as_double());
    case json::Kind::String: return Value(std::string(v.as_string()));
    case json::Kind::Array: {
      Value a = makeArray();
      auto items = v.items();
      a.asArray().items.reserve(items.size());
      for (const auto& x : items) a.asArray().items.push_back(from_json(x));
      return a;
    }
    case json::Kind::Object: {
      Value o = makeObject();
      auto members = v.members();
      o.asObject().members.reserve(members.size());
      // a parsed object never repeats a key
      for (const auto& m : members) o.asObject().append(std::string(m.key()), from_json(m.value));
      return o;
    }
  }
  return Value();
}

json::Value to_json(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
    case Value::Type::Function:
      return json::Value();
    case Value::Type::Boolean: return json::Value(v.asBool());
    case Value::Type::Number: {
      double d = v.asNumber();
      if (!std::isfinite(d)) return json::Value();
      return json::Value(d);
    }
    case Value::Type::String: return json::Value(std::string_view(v.asString()));
    case Value::Type::Array: {
      json::Value a = json::Value::array();
      a.reserve(v.asArray().items.size());
      for (const Value& x : v.asArray().items) a.push_back(to_json(x));
      return a;
    }
    case Value::Type::Object: {
      json::Value o = json::Value::object();
      o.reserve(v.asObject().size());
      for (auto& [k, x] : v.asObject().members) {
        if (x.isUndefined()) continue;
        o.set(k, to_json(x));
      }
      return o;
    }
  }
  return json::Value();
}

}  // namespace qv::jsonata
