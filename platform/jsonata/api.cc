// Public interface: compile, evaluate (with limits), tokens, JSON conversion, messages.
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/jsonata/ast.h"
#include "platform/jsonata/eval.h"
#include "platform/jsonata/lexer.h"
#include "platform/jsonata/jsonata.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QV_ADDRESS_SANITIZER
#define QV_ADDRESS_SANITIZER 0
#endif

namespace qv::jsonata {

namespace detail {

int64_t eval_now_millis(EvalContext& ctx) {
  if (ctx.now_millis < 0)
    ctx.now_millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return ctx.now_millis;
}

}  // namespace detail

using detail::EvalContext;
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

bool is_builtin_function(std::string_view name) { return detail::find_builtin(name) != nullptr; }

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
  return detail::message_for(f);
}

Error to_error(const Failure& f) {
  Error e;
  e.code = f.code;
  e.message = detail::message_for(f);
  if (f.code == "U1001" && !f.detail.empty()) e.message = f.detail;
  e.position = f.position;
  e.token = f.token;
  return e;
}

}  // namespace

namespace {

// Stack the parser may need for a text of `size` bytes. Every level of nesting takes at least one
// byte of text, so the depth of the parser's and the processing pass's recursion is bounded by the
// size: the deepest shapes (nested brackets, repeated prefix minus) take about 530 bytes of stack
// per byte of text in an optimised build and 2.4 KB with the address and undefined-behaviour
// sanitizers; 8 KiB per byte leaves room for unoptimised builds. Longer texts always run on the
// large stack.
size_t parse_stack_need(size_t size) {
  constexpr size_t kFixed = size_t(256) << 10;
  constexpr size_t kPerByte = 8192;
  constexpr size_t kLongest = 4096;
  if (size > kLongest) return SIZE_MAX;
  return kFixed + size * kPerByte;
}

// Parses on a stack with room for the text: the program, or null and the error as the interface
// gives it.
std::shared_ptr<detail::Program> parse_guarded(std::string_view text, detail::ParseMode mode, Error& error) {
  struct Job {
    std::string_view text;
    detail::ParseMode mode;
    std::shared_ptr<detail::Program> out;
    Error* error;
  } job{text, mode, nullptr, &error};
  detail::run_with_stack(parse_stack_need(text.size()), [](void* p) {
    auto* j = static_cast<Job*>(p);
    try {
      j->out = detail::parse(j->text, j->mode);
    } catch (const Failure& f) {
      *j->error = to_error(f);
    } catch (const std::bad_alloc&) {
      *j->error = Error{"U1002", u1002_message(), -1, {}};
    } catch (...) {
      *j->error = Error{"S0201", "Syntax error", -1, {}};
    }
  }, &job);
  return std::move(job.out);
}

}  // namespace

qv::Result<std::shared_ptr<const Expression>, Error> Expression::compile(std::string_view text) {
  Error error;
  std::shared_ptr<detail::Program> program = parse_guarded(text, detail::ParseMode::Compile, error);
  if (!program) return qv::Err(std::move(error));
  try {
    return std::make_shared<const Expression>(std::move(program));
  } catch (const std::bad_alloc&) {
    return qv::Err(Error{"U1002", u1002_message(), -1, {}});
  }
}

const std::string& Expression::source() const { return program_->source; }

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The commonest texts of a definition's bindings, which always parse: a variable followed by plain
// steps, a field name or a whole-number index ("$state.sel", "$data.list.items[0].id"), alone or as
// the one argument of a function call ("$count($data.list.items)"). Names are ASCII letters, digits
// and "_", not starting with a digit; a field may not be one of the words the lexer reads as an
// operator or a value, nor "function"; an index is "0" or up to nine digits not starting with "0".
// The length bound keeps the steps far below the parser's nesting limit.
class PlainPathScan {
 public:
  explicit PlainPathScan(std::string_view text) : t_(text) {}

  bool whole() {
    if (t_.size() < 2 || t_.size() > kLongest) return false;
    if (!path()) return false;
    if (i_ == t_.size()) return true;
    // "$f(" + path + ")": the name read so far must be the variable alone.
    if (t_[i_] != '(' || steps_ != 0) return false;
    ++i_;
    if (!path() || i_ + 1 != t_.size() || t_[i_] != ')') return false;
    return true;
  }

 private:
  static constexpr std::size_t kLongest = 1024;

  bool name(std::string_view& out) {
    const std::size_t start = i_;
    if (i_ == t_.size() || !is_name_start(t_[i_])) return false;
    while (i_ < t_.size() && is_name_char(t_[i_])) ++i_;
    out = t_.substr(start, i_ - start);
    return true;
  }

  bool path() {
    steps_ = 0;
    std::string_view n;
    if (i_ == t_.size() || t_[i_] != '$') return false;
    ++i_;
    if (!name(n)) return false;
    while (i_ < t_.size() && (t_[i_] == '.' || t_[i_] == '[')) {
      ++steps_;
      if (t_[i_++] == '.') {
        if (!name(n) || n == "and" || n == "or" || n == "in" || n == "true" || n == "false" || n == "null" ||
            n == "function")
          return false;
        continue;
      }
      const std::size_t start = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      const std::size_t digits = i_ - start;
      if (digits == 0 || digits > 9 || (digits > 1 && t_[start] == '0')) return false;
      if (i_ == t_.size() || t_[i_] != ']') return false;
      ++i_;
    }
    return true;
  }

  std::string_view t_;
  std::size_t i_ = 0;
  std::size_t steps_ = 0;
};

bool is_plain_variable_path(std::string_view text) { return PlainPathScan(text).whole(); }

}  // namespace

Result<void, Error> check_syntax(std::string_view text) {
  if (is_plain_variable_path(text)) return Ok();
  Error error;
  if (!parse_guarded(text, detail::ParseMode::SyntaxOnly, error)) return Err(std::move(error));
  return Ok();
}

namespace {

constexpr size_t kBigStack = size_t(512) << 20;     // stack of the evaluation thread
constexpr size_t kStackReserve = size_t(256) << 10;  // kept free below the guard
constexpr int kMaxResultNesting = 1000;

// Usable stack of the calling thread: [low, low + size).
bool current_stack(char*& low, size_t& size) {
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

const StackInfo& thread_stack() {
  thread_local StackInfo info = [] {
    StackInfo i;
    i.known = current_stack(i.low, i.size);
    return i;
  }();
  return info;
}

bool nested_deeper(const Value& v, int limit) {
  if (limit < 0) return true;
  detail::check_stack(-1);
  if (v.is_array()) {
    for (const Value& x : v.as_array().items)
      if ((x.is_array() || x.is_object()) && nested_deeper(x, limit - 1)) return true;
  } else if (v.is_object()) {
    for (auto& [k, x] : v.as_object().members)
      if ((x.is_array() || x.is_object()) && nested_deeper(x, limit - 1)) return true;
  }
  return false;
}

qv::Result<Value, Error> run_evaluation(const detail::Program& prog, const Environment& env) {
  std::optional<Error> error;
  Value value;
  EvalContext ctx;
  ctx.max_depth = env.depth_limit;
  if (env.time_limit_ms > 0) {
    ctx.timed = true;
    ctx.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(env.time_limit_ms);
  }
  if (env.functions) ctx.natives = &env.functions->all();
  try {
    Value input;
    if (env.input) {
      input = *env.input;
      if (input.is_array() && !input.as_array().sequence) {
        Value w = make_sequence(input);
        w.as_array().outer_wrapper = true;
        input = w;
      }
    }
    Ref<Frame> root(new Frame());
    root->vars.reserve(env.bindings.size() + 1);
    root->vars.emplace_back("$", input);
    for (auto& [k, v] : env.bindings) root->bind(k, v);
    Value r = detail::evaluate(ctx, prog.root, input, root.get());
    if (r.is_array() && r.as_array().outer_wrapper && r.as_array().items.size() == 1) {
      r = Value(r.as_array().items[0]);
    } else if (r.is_array() && (r.as_array().sequence || r.as_array().cons || r.as_array().tuple_stream)) {
      // a top-level sequence is handed back as a plain array (it may be shared afterwards)
      Value plain = make_array(r.as_array().items);
      r = plain;
    }
    if (nested_deeper(r, kMaxResultNesting)) detail::fail_too_large(-1);
    value = std::move(r);
  } catch (const Failure& f) {
    error = to_error(f);
  } catch (const std::bad_alloc&) {
    error = Error{"U1002", u1002_message(), -1, {}};
  } catch (const std::length_error&) {
    error = Error{"U1002", u1002_message(), -1, {}};
  } catch (const std::exception& e) {
    // a native function that threw instead of returning an error
    error = Error{"D3137", e.what(), -1, {}};
  } catch (...) {
    error = Error{"D3137", "A function failed", -1, {}};
  }
  ctx.release_frames();
  if (error) return qv::Err(std::move(*error));
  return value;
}

}  // namespace

namespace detail {

thread_local const char* tls_stack_limit = nullptr;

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

thread_local BigStack tls_big;
thread_local bool tls_on_big = false;

void trampoline() { tls_big.fn(tls_big.arg); }

}  // namespace

void run_on_big_stack(void (*fn)(void*), void* arg) {
  if (tls_on_big) {
    fn(arg);
    return;
  }
  const StackInfo& st = thread_stack();
  const char* saved = tls_stack_limit;
  if (st.known && st.size >= kBigStack / 2) {
    tls_stack_limit = st.low + kStackReserve;
    fn(arg);
    tls_stack_limit = saved;
    return;
  }
#if QV_ADDRESS_SANITIZER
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
      const StackInfo& mine = thread_stack();
      tls_on_big = true;
      tls_stack_limit = mine.known ? mine.low + kStackReserve : nullptr;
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
  BigStack& big = tls_big;
  if (!big.base) {
    void* p = mmap(nullptr, kBigStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) big.base = static_cast<char*>(p);
  }
  if (!big.base || getcontext(&big.callee) != 0) {
    // no large stack: run here, guarded at this thread's own stack
    tls_stack_limit = st.known ? st.low + kStackReserve : nullptr;
    fn(arg);
    tls_stack_limit = saved;
    return;
  }
  big.fn = fn;
  big.arg = arg;
  big.callee.uc_stack.ss_sp = big.base;
  big.callee.uc_stack.ss_size = kBigStack;
  big.callee.uc_link = &big.caller;
  makecontext(&big.callee, trampoline, 0);
  tls_on_big = true;
  tls_stack_limit = big.base + kStackReserve;
  swapcontext(&big.caller, &big.callee);
  tls_on_big = false;
  tls_stack_limit = saved;
}

void run_with_stack(size_t need, void (*fn)(void*), void* arg) {
  if (!tls_on_big && need != SIZE_MAX) {
    const StackInfo& st = thread_stack();
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (st.known && here > st.low + kStackReserve && here <= st.low + st.size &&
        size_t(here - (st.low + kStackReserve)) >= need) {
      const char* saved = tls_stack_limit;
      tls_stack_limit = st.low + kStackReserve;
      fn(arg);
      tls_stack_limit = saved;
      return;
    }
  }
  run_on_big_stack(fn, arg);
}

}  // namespace detail

qv::Result<Value, Error> Expression::evaluate(const Environment& env) const {
  struct Job {
    const detail::Program* prog;
    const Environment* env;
    std::optional<qv::Result<Value, Error>> result;
  } job{program_.get(), &env, std::nullopt};
  detail::run_on_big_stack([](void* p) {
    auto* j = static_cast<Job*>(p);
    j->result.emplace(run_evaluation(*j->prog, *j->env));
  }, &job);
  return std::move(*job.result);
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
      Value a = make_array();
      auto items = v.items();
      a.as_array().items.reserve(items.size());
      for (const auto& x : items) a.as_array().items.push_back(from_json(x));
      return a;
    }
    case json::Kind::Object: {
      Value o = make_object();
      auto members = v.members();
      o.as_object().members.reserve(members.size());
      // a parsed object never repeats a key
      for (const auto& m : members) o.as_object().append(std::string(m.key()), from_json(m.value));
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
    case Value::Type::Boolean: return json::Value(v.as_bool());
    case Value::Type::Number: {
      double d = v.as_number();
      if (!std::isfinite(d)) return json::Value();
      return json::Value(d);
    }
    case Value::Type::String: return json::Value(std::string_view(v.as_string()));
    case Value::Type::Array: {
      json::Value a = json::Value::array();
      a.reserve(v.as_array().items.size());
      for (const Value& x : v.as_array().items) a.push_back(to_json(x));
      return a;
    }
    case Value::Type::Object: {
      json::Value o = json::Value::object();
      o.reserve(v.as_object().size());
      for (auto& [k, x] : v.as_object().members) {
        if (x.is_undefined()) continue;
        o.set(k, to_json(x));
      }
      return o;
    }
  }
  return json::Value();
}

}  // namespace qv::jsonata
